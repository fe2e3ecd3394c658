// Views of 24-bit pictures in buffers the caller owns, seen from the top row down.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvane {

// A 24-bit picture (blue, green, red bytes), row 0 at the top. `stride` is the distance from one
// row to the next and may be negative, so a bottom-up buffer is seen as a top-down picture by
// pointing at its last row.
struct PictureView {
  std::uint8_t* rows = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;
  std::uint8_t* row(int y) const { return rows + static_cast<std::ptrdiff_t>(y) * stride; }
};

struct ConstPictureView {
  const std::uint8_t* rows = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;
  const std::uint8_t* row(int y) const { return rows + static_cast<std::ptrdiff_t>(y) * stride; }
};

}  // namespace kelvane
