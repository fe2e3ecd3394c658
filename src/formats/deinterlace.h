// Comb removal for interlaced 24-bit pictures: odd rows that form teeth with their neighbours are interpolated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/picture_view.h"

namespace kelvane {

// A bottom-up buffer of `width` x `height` 24-bit pixels (rows of width x 3 bytes) as a picture.
PictureView BottomUpPicture(std::span<std::uint8_t> buffer, int width, int height);
ConstPictureView BottomUpPicture(std::span<const std::uint8_t> buffer, int width, int height);

// The size both work planes need for a picture (one byte per pixel).
std::size_t DeinterlaceWorkSize(int width, int height);

// result := source with the comb teeth of moving parts interpolated from the rows above and below.
// Source and result have the same size and must not overlap; the work planes hold
// DeinterlaceWorkSize bytes each. False (nothing written) when a size does not fit.
bool DeinterlaceFrame(ConstPictureView source, PictureView result, std::span<std::uint8_t> work1,
                      std::span<std::uint8_t> work2);

// The same algorithm on one picture, changed in place, without copies: `rowWork` holds two rows of
// one byte per pixel (2 x width bytes). The result is the one of the form above.
bool DeinterlaceFrameInPlace(PictureView picture, std::span<std::uint8_t> rowWork);

// The two-picture form with work planes owned by this unit, resized as needed. One call at a time:
// callers on different threads (the preview's streaming thread and its window) wait for each other.
bool DeinterlaceFrame(ConstPictureView source, PictureView result);

}  // namespace kelvane
