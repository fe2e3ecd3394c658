// Times both forms of DeinterlaceFrame on a 720x576 picture with moving stripes (teeth on every other
// row in half the picture): into a second picture, and in place as the conversion graphs use it.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/deinterlace.h"

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 576;
constexpr int kRuns = 500;

template <typename Run>
void Time(const char* form, Run&& run) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRuns; ++i) run();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / kRuns;
  std::printf("DeinterlaceFrame 720x576, %s: %.3f ms per picture, %.0f pictures/s on one core\n", form, ms, 1000.0 / ms);
}

}  // namespace

int main() {
  std::vector<std::uint8_t> source(static_cast<std::size_t>(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool moving = x < kWidth / 2 && y % 2;
      const auto value = static_cast<std::uint8_t>(moving ? 230 : (x + y) % 200);
      for (int c = 0; c < 3; ++c) source[(static_cast<std::size_t>(y) * kWidth + x) * 3 + c] = value;
    }
  std::vector<std::uint8_t> result(source.size());
  std::vector<std::uint8_t> work1(kelvane::DeinterlaceWorkSize(kWidth, kHeight));
  std::vector<std::uint8_t> work2(work1.size());
  const kelvane::ConstPictureView in{source.data(), kWidth, kHeight, kWidth * 3};
  const kelvane::PictureView out{result.data(), kWidth, kHeight, kWidth * 3};
  Time("into a second picture", [&] { kelvane::DeinterlaceFrame(in, out, work1, work2); });
  // In place, each run on a fresh copy of the source, as the filter gets a new picture each time.
  std::vector<std::uint8_t> rows(2 * kWidth);
  Time("in place", [&] {
    std::memcpy(result.data(), source.data(), source.size());
    kelvane::DeinterlaceFrameInPlace(out, rows);
  });
  return 0;
}
