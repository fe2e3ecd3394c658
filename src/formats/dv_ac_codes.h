// The variable-length codes of a DV block's AC coefficients: runs of zeros, amplitudes, end of block.
#pragma once

#include <array>
#include <cstdint>

namespace kelvane {

// A code right-aligned in `bits`, `length` bits long (at most 29).
struct DvAcCode {
  std::uint32_t bits = 0;
  int length = 0;
};

inline constexpr DvAcCode kDvEndOfBlock{0b0110, 4};
inline constexpr int kDvLargestAmplitude = 255;

// The shortest code for `zeros` (0 to 62) zero coefficients followed by one of `amplitude` (1 to
// 255) with its sign: a code of the table, or a run of zeros then the amplitude when the table
// has no code for the pair.
DvAcCode DvCoefficientCode(int zeros, int amplitude, bool negative);

// The lengths of those codes, sign included, by zeros then amplitude: for counting bits quickly.
using DvAcCodeLengths = std::array<std::array<std::uint8_t, kDvLargestAmplitude + 1>, 63>;
const DvAcCodeLengths& DvCoefficientCodeLengths();

}  // namespace kelvane
