// The DV AC code table, built once from the symbols of each code length (a canonical code: each
// length's codes follow the last code of the length before).
#include "formats/dv_ac_codes.h"

#include <array>
#include <string_view>

namespace kelvane {
namespace {

constexpr int kLongestRun = 62;
static_assert(std::tuple_size_v<DvAcCodeLengths> == kLongestRun + 1);

// For each length from 2 to 12 bits, its symbols in code order: "run/amplitude" (an amplitude of
// 0 stands for run + 1 zeros and no coefficient) or "E", the end of block.
constexpr std::array<std::string_view, 11> kSymbolsByLength{
    "0/1",
    "0/2",
    "E 1/1 0/3 0/4",
    "2/1 1/2 0/5 0/6",
    "3/1 4/1 0/7 0/8",
    "5/1 6/1 2/2 1/3 1/4 0/9 0/10 0/11",
    "7/1 8/1 9/1 10/1 3/2 4/2 2/3 1/5 1/6 1/7 0/12 0/13 0/14 0/15 0/16 0/17",
    "11/1 12/1 13/1 14/1 5/2 6/2 3/3 4/3 2/4 2/5 1/8 0/18 0/19 0/20 0/21 0/22",
    "5/3 3/4 3/5 2/6 1/9 1/10 1/11",
    "0/0 1/0 6/3 4/4 3/6 1/12 1/13 1/14",
    "2/0 3/0 4/0 5/0 7/2 8/2 9/2 10/2 7/3 8/3 4/5 3/7 2/7 2/8 2/9 2/10 2/11 1/15 1/16 1/17",
};
// After them: 13-bit codes for runs of 1 to 64 zeros, then 15-bit codes for every amplitude without zeros before.
constexpr int kZeroRunLength = 13;
constexpr int kZeroRunCodes = 64;
constexpr int kEscapeLength = 15;

// The codes of the table itself, without the sign bit; length 0 where the table has no code.
struct TableCodes {
  std::array<std::array<DvAcCode, kDvLargestAmplitude + 1>, kLongestRun + 1> pairs{};
  std::array<DvAcCode, kLongestRun + 1> zeroRuns{};  // for n zeros, n >= 1
};

// What coding looks up: the shortest code of each pair, with the sign bit, and its length alone.
struct CodeTable {
  std::array<std::array<DvAcCode, kDvLargestAmplitude + 1>, kLongestRun + 1> shortest{};
  DvAcCodeLengths lengths{};
};

int ReadNumber(std::string_view text, std::size_t& at) {
  int value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') value = value * 10 + (text[at++] - '0');
  return value;
}

void Keep(DvAcCode& slot, DvAcCode code) {
  if (slot.length == 0 || code.length < slot.length) slot = code;
}

DvAcCode Joined(DvAcCode first, DvAcCode second) {
  return {(first.bits << second.length) | second.bits, first.length + second.length};
}

TableCodes ReadTableCodes() {
  TableCodes table;
  std::uint32_t next = 0;  // the next code, at the current length
  int length = 2;
  auto symbol = [&](int run, int amplitude) {
    const DvAcCode code{next++, length};
    if (amplitude == 0) {
      if (run + 1 <= kLongestRun) Keep(table.zeroRuns[static_cast<std::size_t>(run + 1)], code);
    } else if (run <= kLongestRun) {
      Keep(table.pairs[static_cast<std::size_t>(run)][static_cast<std::size_t>(amplitude)], code);
    }
  };
  for (const std::string_view symbols : kSymbolsByLength) {
    for (std::size_t at = 0; at < symbols.size();) {
      if (symbols[at] == ' ') {
        ++at;
      } else if (symbols[at] == 'E') {
        ++next;  // the end of block
        ++at;
      } else {
        const int run = ReadNumber(symbols, at);
        ++at;  // '/'
        symbol(run, ReadNumber(symbols, at));
      }
    }
    next <<= 1;
    ++length;
  }
  for (int run = 0; run < kZeroRunCodes; ++run) symbol(run, 0);
  next <<= kEscapeLength - kZeroRunLength;
  length = kEscapeLength;
  for (int amplitude = 0; amplitude <= kDvLargestAmplitude; ++amplitude) symbol(0, amplitude);
  return table;
}

CodeTable BuildTable() {
  const TableCodes codes = ReadTableCodes();
  CodeTable table;
  for (int zeros = 0; zeros <= kLongestRun; ++zeros) {
    for (int amplitude = 1; amplitude <= kDvLargestAmplitude; ++amplitude) {
      DvAcCode best = codes.pairs[static_cast<std::size_t>(zeros)][static_cast<std::size_t>(amplitude)];
      if (zeros > 0) {
        DvAcCode split = Joined(codes.zeroRuns[static_cast<std::size_t>(zeros)],
                                codes.pairs[0][static_cast<std::size_t>(amplitude)]);
        if (best.length == 0 || split.length < best.length) best = split;
      }
      best.bits <<= 1;  // the sign, 0 for positive
      ++best.length;
      table.shortest[static_cast<std::size_t>(zeros)][static_cast<std::size_t>(amplitude)] = best;
      table.lengths[static_cast<std::size_t>(zeros)][static_cast<std::size_t>(amplitude)] =
          static_cast<std::uint8_t>(best.length);
    }
  }
  return table;
}

const CodeTable& Table() {
  static const CodeTable table = BuildTable();
  return table;
}

}  // namespace

DvAcCode DvCoefficientCode(int zeros, int amplitude, bool negative) {
  DvAcCode code = Table().shortest[static_cast<std::size_t>(zeros)][static_cast<std::size_t>(amplitude)];
  if (negative) code.bits |= 1;
  return code;
}

const DvAcCodeLengths& DvCoefficientCodeLengths() { return Table().lengths; }

}  // namespace kelvane
