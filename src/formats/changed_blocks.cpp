// Tiles still as decoded take the decoded YUV back; the others go through the RGB to YUV conversion.
#include "formats/changed_blocks.h"

#include <algorithm>
#include <cstring>

namespace kelvane {
namespace {

// Whether `width` pixels from `x` on each of `rows` rows from `y` are the same in both pictures.
bool SameTile(const ConstPictureView& picture, const ConstPictureView& original, int x, int y, int width, int rows) {
  // Pixels take 3 bytes each, so a tile starts 3 × x bytes into each row and spans 3 × width
  // bytes.
  const auto offset = static_cast<std::size_t>(x) * 3;
  const auto bytes = static_cast<std::size_t>(width) * 3;
  for (int row = y; row < y + rows; ++row)
    if (std::memcmp(picture.row(row) + offset, original.row(row) + offset, bytes) != 0) return false;
  return true;
}

// Copies the samples of `width` pixels from `x`, on the band of rows from `y`, from `decoded` to `target`.
void CopyDecoded(const ConstYuvPlanes& decoded, const YuvPlanes& target, ChromaBlock block, int x, int y, int width) {
  // A band is block.height luma rows but a single chroma row, y / block.height, with width /
  // block.width samples. This is exact only when x, y and width fall on block boundaries.
  for (int row = y; row < y + block.height; ++row)
    std::memcpy(target.planes[0] + target.strides[0] * row + x, decoded.planes[0] + decoded.strides[0] * row + x,
                static_cast<std::size_t>(width));
  const int chromaRow = y / block.height;
  for (int plane = 1; plane < 3; ++plane)
    std::memcpy(target.planes[plane] + target.strides[plane] * chromaRow + x / block.width,
                decoded.planes[plane] + decoded.strides[plane] * chromaRow + x / block.width,
                static_cast<std::size_t>(width / block.width));
}

// The planes from the pixel (x, y) on.
YuvPlanes PlanesFrom(const YuvPlanes& target, ChromaBlock block, int x, int y) {
  // Moves each plane pointer to pixel (x, y); chroma planes move by subsampled rows and columns.
  YuvPlanes from = target;
  from.planes[0] += target.strides[0] * y + x;
  for (int plane = 1; plane < 3; ++plane)
    from.planes[plane] += target.strides[plane] * (y / block.height) + x / block.width;
  return from;
}

}  // namespace

bool ChangedTiles::AnyIn(int x, int y, int width, int height) const {
  // A map never filled, with tileHeight 0, or an empty area holds no changed tile.
  if (tileHeight <= 0 || width <= 0 || height <= 0) return false;
  const int firstColumn = std::max(0, x / kChangedTileWidth);
  const int lastColumn = std::min(columns - 1, (x + width - 1) / kChangedTileWidth);
  // Rows outside firstChangedRow to endChangedRow have no changed tile, so the scan is clamped to
  // them as well as to the grid.
  const int firstRow = std::max(firstChangedRow, y / tileHeight);
  const int lastRow = std::min({rows - 1, endChangedRow - 1, (y + height - 1) / tileHeight});
  for (int row = firstRow; row <= lastRow; ++row)
    for (int column = firstColumn; column <= lastColumn; ++column)
      if (changed[static_cast<std::size_t>(row * columns + column)]) return true;
  return false;
}

std::optional<std::size_t> ConvertChangedBgrToYuv(ConstPictureView picture, ConstPictureView original,
                                                  const ConstYuvPlanes& decoded, const YuvPlanes& target,
                                                  ChromaSubsampling subsampling, RowLoops loops,
                                                  ChangedTiles* changes, UnchangedTiles unchanged) {
  const ChromaBlock block = BlockOf(subsampling);
  // Refused: 4:4:4, empty or mismatched pictures, sizes not a multiple of the chroma block, and
  // leaving unchanged tiles as they are with no map to record which they are.
  if (subsampling == ChromaSubsampling::Yuv444 || picture.width <= 0 || picture.height <= 0 ||
      picture.width != original.width || picture.height != original.height || picture.width % block.width != 0 ||
      picture.height % block.height != 0 || (unchanged == UnchangedTiles::LeftAsTheyAre && !changes))
    return std::nullopt;
  const bool copiesUnchanged = unchanged == UnchangedTiles::Copied;
  if (changes) {
    // Each tile row matches one chroma row. Columns round up: tiles 32 wide would give a 100-pixel
    // row 4 columns, the last only 4 pixels wide.
    changes->tileHeight = block.height;
    changes->pictureWidth = picture.width;
    changes->columns = (picture.width + kChangedTileWidth - 1) / kChangedTileWidth;
    changes->rows = picture.height / block.height;
    changes->changed.assign(static_cast<std::size_t>(changes->columns) * static_cast<std::size_t>(changes->rows),
                            false);
    changes->firstChangedRow = 0;
    // An endChangedRow of 0 means no tile has changed yet.
    changes->endChangedRow = 0;
  }
  std::size_t converted = 0;
  for (int y = 0; y < picture.height; y += block.height) {
    // Most bands are not drawn on at all: one comparison of whole rows settles them.
    if (SameTile(picture, original, 0, y, picture.width, block.height)) {
      if (copiesUnchanged) CopyDecoded(decoded, target, block, 0, y, picture.width);
      continue;
    }
    // Runs of tiles alike (all unchanged, or all changed) go in one copy or one conversion.
    int runStart = 0;
    // The run starts as an empty unchanged one, so a changed first tile closes it with nothing
    // done.
    bool runSame = true;
    auto finishRun = [&](int end) {
      if (end == runStart) return true;
      if (runSame) {
        if (copiesUnchanged) CopyDecoded(decoded, target, block, runStart, y, end - runStart);
        return true;
      }
      // The run's pixels form a picture of their own, starting 3 × runStart bytes into row y, with
      // the target planes moved to the same spot.
      const ConstPictureView band{picture.row(y) + static_cast<std::ptrdiff_t>(runStart) * 3, end - runStart,
                                  block.height, picture.stride};
      // Counts pixels: a run of 40 columns in a band 2 rows tall adds 80.
      converted += static_cast<std::size_t>(end - runStart) * static_cast<std::size_t>(block.height);
      return ConvertBgrToYuv(band, PlanesFrom(target, block, runStart, y), subsampling, loops);
    };
    for (int x = 0; x < picture.width; x += kChangedTileWidth) {
      const int width = std::min(kChangedTileWidth, picture.width - x);
      const bool same = SameTile(picture, original, x, y, width, block.height);
      if (changes && !same) {
        const int tileRow = y / block.height;
        changes->changed[static_cast<std::size_t>(tileRow * changes->columns + x / kChangedTileWidth)] = true;
        // Tiles are visited in row order. The first changed tile sets firstChangedRow once, and
        // each later one moves endChangedRow to one past its row.
        if (changes->endChangedRow == 0) changes->firstChangedRow = tileRow;
        changes->endChangedRow = tileRow + 1;
      }
      // A run closes only when a tile switches between changed and unchanged.
      if (same == runSame) continue;
      if (!finishRun(x)) return std::nullopt;
      runStart = x;
      runSame = same;
    }
    // The last run ends at the picture's edge, which need not be a tile boundary.
    if (!finishRun(picture.width)) return std::nullopt;
  }
  return converted;
}

void CopyUnchangedTiles(const ConstYuvPlanes& decoded, const YuvPlanes& target, ChromaSubsampling subsampling,
                        const ChangedTiles& changes, int x, int y, int width, int height) {
  const ChromaBlock block = BlockOf(subsampling);
  // A map made for another chroma block, a map of the wrong size or an empty area makes this do
  // nothing.
  if (changes.tileHeight != block.height || subsampling == ChromaSubsampling::Yuv444 || width <= 0 || height <= 0 ||
      changes.changed.size() != static_cast<std::size_t>(changes.columns) * static_cast<std::size_t>(changes.rows))
    return;
  const int firstColumn = std::max(0, x / kChangedTileWidth);
  // Ends are exclusive: with tiles 32 wide, x 10 and width 50 give (59 / 32) + 1 = 2, so columns 0
  // and 1 are used.
  const int endColumn = std::min(changes.columns, (x + width - 1) / kChangedTileWidth + 1);
  const int firstRow = std::max(0, y / block.height);
  const int endRow = std::min(changes.rows, (y + height - 1) / block.height + 1);
  auto changed = [&](int row, int column) {
    return changes.changed[static_cast<std::size_t>(row) * static_cast<std::size_t>(changes.columns) +
                           static_cast<std::size_t>(column)];
  };
  for (int row = firstRow; row < endRow; ++row) {
    // Rows outside the changed range are copied without looking at the map.
    const bool anyChanged = row >= changes.firstChangedRow && row < changes.endChangedRow;
    // Runs of unchanged tiles go in one copy.
    for (int column = firstColumn; column < endColumn;) {
      if (anyChanged && changed(row, column)) {
        ++column;
        continue;
      }
      int end = column + 1;
      while (end < endColumn && !(anyChanged && changed(row, end))) ++end;
      const int from = column * kChangedTileWidth;
      // Whole tiles are copied, so a copy can start before x and end after x + width. The last
      // column is clamped because it may be narrower than a tile.
      const int to = std::min(end * kChangedTileWidth, changes.pictureWidth);
      CopyDecoded(decoded, target, block, from, row * block.height, to - from);
      column = end;
    }
  }
}

}  // namespace kelvane
