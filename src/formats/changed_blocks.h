// Back to YUV for a picture decoded from YUV and maybe drawn on since: only what changed is converted.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "formats/picture_view.h"
#include "formats/rgb_to_yuv.h"
#include "formats/yuv_to_rgb.h"

namespace kelvane {

// Pixels side by side compared and taken together: a multiple of every chroma block's width.
inline constexpr int kChangedTileWidth = 16;

// Which tiles of a picture were converted, row by row of tiles.
struct ChangedTiles {
  int tileHeight = 0;  // rows: one chroma block
  int pictureWidth = 0;  // in pixels (its last tile may be narrower)
  int columns = 0;
  int rows = 0;
  std::vector<bool> changed;
  // The rows of tiles from the first to the last with a changed tile, so that most questions are
  // answered without looking at a tile: [firstChangedRow, endChangedRow), empty when none changed.
  int firstChangedRow = 0;
  int endChangedRow = 0;

  // Whether any tile over the rectangle (in pixels) changed.
  bool AnyIn(int x, int y, int width, int height) const;
};

// What becomes of the tiles still as decoded: their decoded samples are copied into the target,
// or they are left for CopyUnchangedTiles to copy where they are needed.
enum class UnchangedTiles { Copied, LeftAsTheyAre };

// Writes `target` as ConvertBgrToYuv(picture) would, except where the picture is still the one
// decoded: every tile of kChangedTileWidth pixels by one chroma block of rows whose bytes equal
// those of `original` (the picture as converted from `decoded`) takes the samples of `decoded`
// instead. Those are what the picture was made from, before the rounding of two colour
// conversions, and a DV encoder spends less on them and loses nothing more. `decoded` is in the
// layout of `subsampling`. Returns how many pixels were converted (the others came from
// `decoded`), or nothing (nothing written) when the pictures differ in size, are empty or do not
// divide into whole chroma blocks, or when unchanged tiles are to be left without `changes`.
// `changes`, when given, is told which tiles were converted.
std::optional<std::size_t> ConvertChangedBgrToYuv(ConstPictureView picture, ConstPictureView original,
                                                  const ConstYuvPlanes& decoded, const YuvPlanes& target,
                                                  ChromaSubsampling subsampling,
                                                  RowLoops loops = RowLoops::Fastest, ChangedTiles* changes = nullptr,
                                                  UnchangedTiles unchanged = UnchangedTiles::Copied);

// Copies the samples of `decoded` into `target` for every tile that meets the rectangle (in
// pixels) and that `changes` (of a conversion in `subsampling`) does not tell as converted.
void CopyUnchangedTiles(const ConstYuvPlanes& decoded, const YuvPlanes& target, ChromaSubsampling subsampling,
                        const ChangedTiles& changes, int x, int y, int width, int height);

}  // namespace kelvane
