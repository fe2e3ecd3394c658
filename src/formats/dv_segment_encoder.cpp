// DV intra coding of one video segment: 8x8 DCT, weighting, per-macroblock quantization chosen to
// fit the segment, AC codes spread over the segment's blocks as decoders gather them back.
#include "formats/dv_segment_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "formats/dv_ac_codes.h"
#include "formats/dv_video_segments.h"

namespace kelvane {
namespace {

constexpr int kBlocksPerMacroblock = 6;  // Y0 to Y3, Cr, Cb
constexpr int kLumaBlockBits = 14 * 8;
constexpr int kChromaBlockBits = 10 * 8;
constexpr int kBlockHeaderBits = 12;  // DC, DCT mode, class
constexpr int kMacroblockHeaderBytes = 4;  // ID, then status and quantization number
constexpr int kSegmentAcBits =
    kMacroblocksPerSegment * (4 * (kLumaBlockBits - kBlockHeaderBits) + 2 * (kChromaBlockBits - kBlockHeaderBits));
constexpr int kLargestQuantizationNumber = 15;

// Quantization steps (powers of two) of the four areas of a block, by quantization number plus
// the class's offset; class 3 halves once more.
constexpr std::array<std::array<std::uint8_t, 4>, 22> kAreaShifts{{
    {3, 3, 4, 4}, {3, 3, 4, 4}, {2, 3, 3, 4}, {2, 3, 3, 4}, {2, 2, 3, 3}, {2, 2, 3, 3}, {1, 2, 2, 3}, {1, 2, 2, 3},
    {1, 1, 2, 2}, {1, 1, 2, 2}, {0, 1, 1, 2}, {0, 1, 1, 2}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 0},
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
}};
constexpr std::array<int, 4> kClassOffset{6, 3, 0, 1};
constexpr int kLumaClass = 0;    // luma finer than chroma at the same quantization number
constexpr int kChromaClass = 2;
constexpr int kLargeCoefficientClass = 3;

constexpr int AreaOf(int position) { return position < 6 ? 0 : position < 21 ? 1 : position < 43 ? 2 : 3; }

struct Tables {
  std::array<int, 64> zigzag{};         // natural index (row * 8 + column) of each scan position
  std::array<std::array<double, 8>, 8> basis{};  // orthonormal DCT: basis[frequency][sample]
  std::array<double, 64> weight{};      // by scan position
};

Tables BuildTables() {
  Tables tables;
  int position = 0;
  for (int diagonal = 0; diagonal < 15; ++diagonal) {
    const int first = std::max(0, diagonal - 7);
    const int last = std::min(diagonal, 7);
    for (int step = 0; step <= last - first; ++step) {
      const int row = diagonal % 2 == 0 ? last - step : first + step;
      tables.zigzag[static_cast<std::size_t>(position++)] = row * 8 + diagonal - row;
    }
  }
  const double pi = std::numbers::pi;
  for (int frequency = 0; frequency < 8; ++frequency)
    for (int sample = 0; sample < 8; ++sample)
      tables.basis[static_cast<std::size_t>(frequency)][static_cast<std::size_t>(sample)] =
          (frequency == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * sample + 1) * frequency * pi / 16);
  // The weighting of the coefficients before quantization, per frequency along each side.
  auto cs = [pi](int m) { return std::cos(m * pi / 16); };
  const std::array<double, 8> sideWeight{1.0,
                                         cs(4) / (4 * cs(7) * cs(2)),
                                         cs(4) / (2 * cs(6)),
                                         1 / (2 * cs(5)),
                                         7.0 / 8,
                                         cs(4) / cs(3),
                                         cs(4) / cs(2),
                                         cs(4) / cs(1)};
  for (std::size_t scan = 0; scan < 64; ++scan) {
    const int natural = tables.zigzag[scan];
    tables.weight[scan] =
        sideWeight[static_cast<std::size_t>(natural / 8)] * sideWeight[static_cast<std::size_t>(natural % 8)] / 2;
  }
  return tables;
}

const Tables& SharedTables() {
  static const Tables tables = BuildTables();
  return tables;
}

using Samples = std::array<double, 64>;

// One block transformed: its DC and its weighted AC coefficients in scan order.
struct TransformedBlock {
  int dc = 0;
  std::array<double, 64> weighted{};
};

TransformedBlock Transform(const Samples& samples) {
  const Tables& tables = SharedTables();
  std::array<double, 64> rows{};  // each row transformed along its columns
  for (int row = 0; row < 8; ++row)
    for (int u = 0; u < 8; ++u) {
      double sum = 0;
      for (int x = 0; x < 8; ++x)
        sum += tables.basis[static_cast<std::size_t>(u)][static_cast<std::size_t>(x)] *
               samples[static_cast<std::size_t>(row * 8 + x)];
      rows[static_cast<std::size_t>(row * 8 + u)] = sum;
    }
  std::array<double, 64> coefficients{};
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v) {
      double sum = 0;
      for (int y = 0; y < 8; ++y)
        sum += tables.basis[static_cast<std::size_t>(v)][static_cast<std::size_t>(y)] *
               rows[static_cast<std::size_t>(y * 8 + u)];
      coefficients[static_cast<std::size_t>(v * 8 + u)] = sum;
    }
  TransformedBlock block;
  // The DC is coded as (8 x mean - 1024) / 4, on 9 bits.
  block.dc = std::clamp(static_cast<int>(std::lround((coefficients[0] - 1024) / 4)), -256, 255);
  for (std::size_t scan = 1; scan < 64; ++scan)
    block.weighted[scan] = coefficients[static_cast<std::size_t>(tables.zigzag[scan])] * tables.weight[scan];
  return block;
}

// A block quantized: its class and its levels in scan order.
struct QuantizedBlock {
  int blockClass = kChromaClass;
  std::array<int, 64> levels{};
  int bits = 0;  // of its AC codes, end of block included
};

int CountBits(const std::array<int, 64>& levels) {
  int bits = kDvEndOfBlock.length;
  int zeros = 0;
  for (std::size_t scan = 1; scan < 64; ++scan) {
    if (levels[scan] == 0) {
      ++zeros;
      continue;
    }
    bits += DvCoefficientCode(zeros, std::abs(levels[scan]), levels[scan] < 0).length;
    zeros = 0;
  }
  return bits;
}

QuantizedBlock Quantize(const TransformedBlock& block, int quantizationNumber, bool luma) {
  QuantizedBlock quantized;
  auto quantizeAs = [&](int blockClass) {
    const int row = quantizationNumber + kClassOffset[static_cast<std::size_t>(blockClass)];
    const auto& shifts = kAreaShifts[static_cast<std::size_t>(row)];
    const int extra = blockClass == kLargeCoefficientClass ? 1 : 0;
    bool fits = true;
    for (std::size_t scan = 1; scan < 64; ++scan) {
      const double step = std::ldexp(1.0, shifts[static_cast<std::size_t>(AreaOf(static_cast<int>(scan)))] + extra);
      int level = static_cast<int>(std::lround(std::abs(block.weighted[scan]) / step));
      if (level > kDvLargestAmplitude) {
        fits = false;
        level = kDvLargestAmplitude;
      }
      quantized.levels[scan] = block.weighted[scan] < 0 ? -level : level;
    }
    quantized.blockClass = blockClass;
    return fits;
  };
  if (!quantizeAs(luma ? kLumaClass : kChromaClass)) quantizeAs(kLargeCoefficientClass);
  quantized.bits = CountBits(quantized.levels);
  return quantized;
}

// Bits written most significant first into a byte buffer.
class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* bytes) : bytes_(bytes) {}
  void Put(std::size_t position, int bit) {
    const auto mask = static_cast<std::uint8_t>(0x80u >> (position % 8));
    if (bit != 0)
      bytes_[position / 8] |= mask;
    else
      bytes_[position / 8] &= static_cast<std::uint8_t>(~mask);
  }
  void Put(std::size_t position, std::uint32_t bits, int length) {
    for (int i = 0; i < length; ++i)
      Put(position + static_cast<std::size_t>(i), static_cast<int>((bits >> (length - 1 - i)) & 1u));
  }

 private:
  std::uint8_t* bytes_;
};

// A block's AC codes as single bits, and how many of them are written.
struct BlockStream {
  std::vector<std::uint8_t> bits;
  std::size_t written = 0;
  bool finished() const { return written == bits.size(); }
};

void Append(std::vector<std::uint8_t>& bits, DvAcCode code) {
  for (int i = code.length - 1; i >= 0; --i) bits.push_back(static_cast<std::uint8_t>((code.bits >> i) & 1u));
}

BlockStream StreamOf(const QuantizedBlock& block) {
  BlockStream stream;
  stream.bits.reserve(static_cast<std::size_t>(block.bits));
  int zeros = 0;
  for (std::size_t scan = 1; scan < 64; ++scan) {
    if (block.levels[scan] == 0) {
      ++zeros;
      continue;
    }
    Append(stream.bits, DvCoefficientCode(zeros, std::abs(block.levels[scan]), block.levels[scan] < 0));
    zeros = 0;
  }
  Append(stream.bits, kDvEndOfBlock);
  return stream;
}

// Free bits of the segment, in the order they are filled.
struct Span {
  std::size_t start = 0;
  std::size_t length = 0;
};

// Writes what is left of `stream` into the spans from the front, consuming them.
void Fill(BitWriter& writer, BlockStream& stream, std::vector<Span>& spans, std::size_t& firstSpan) {
  while (!stream.finished() && firstSpan < spans.size()) {
    Span& span = spans[firstSpan];
    const std::size_t count = std::min(span.length, stream.bits.size() - stream.written);
    for (std::size_t i = 0; i < count; ++i) writer.Put(span.start + i, stream.bits[stream.written + i]);
    stream.written += count;
    span.start += count;
    span.length -= count;
    if (span.length == 0) ++firstSpan;
  }
}

// The samples of block `index` of a macroblock.
Samples GatherBlock(const ConstYuvPlanes& planes, DvSystem system, const DvMacroblock& macroblock, int index) {
  Samples samples{};
  auto sample = [&](int plane, int x, int y) {
    return static_cast<double>(planes.planes[plane][planes.strides[plane] * y + x]);
  };
  if (index < 4) {
    // Luma: 2x2 blocks in square macroblocks, four side by side in the wide ones.
    const bool square = macroblock.width == 16;
    const int left = macroblock.x + (square ? (index % 2) * 8 : index * 8);
    const int top = macroblock.y + (square ? (index / 2) * 8 : 0);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) samples[static_cast<std::size_t>(y * 8 + x)] = sample(0, left + x, top + y);
    return samples;
  }
  const int plane = index == 4 ? 2 : 1;  // Cr, then Cb
  if (system == DvSystem::System625_50) {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        samples[static_cast<std::size_t>(y * 8 + x)] = sample(plane, macroblock.x / 2 + x, macroblock.y / 2 + y);
  } else if (macroblock.width == 32) {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        samples[static_cast<std::size_t>(y * 8 + x)] = sample(plane, macroblock.x / 4 + x, macroblock.y + y);
  } else {
    // The right column's chroma, 4 wide and 16 high: its upper half on the left of the block.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        samples[static_cast<std::size_t>(y * 8 + x)] =
            sample(plane, macroblock.x / 4 + x % 4, macroblock.y + y + (x < 4 ? 0 : 8));
  }
  return samples;
}

// Removes the last coefficient of the block with the most bits; false when no block has one.
bool DropOneCoefficient(std::array<std::array<QuantizedBlock, kBlocksPerMacroblock>, kMacroblocksPerSegment>& blocks) {
  QuantizedBlock* largest = nullptr;
  for (auto& macroblock : blocks)
    for (QuantizedBlock& block : macroblock)
      if (block.bits > kDvEndOfBlock.length && (!largest || block.bits > largest->bits)) largest = &block;
  if (!largest) return false;
  for (std::size_t scan = 63; scan >= 1; --scan) {
    if (largest->levels[scan] != 0) {
      largest->levels[scan] = 0;
      break;
    }
  }
  largest->bits = CountBits(largest->levels);
  return true;
}

}  // namespace

void EncodeVideoSegment(const ConstYuvPlanes& planes, DvSystem system, int sequence, int segment,
                        std::uint8_t* blocks) {
  std::array<std::array<TransformedBlock, kBlocksPerMacroblock>, kMacroblocksPerSegment> transformed;
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    const DvMacroblock macroblock = MacroblockOf(system, sequence, segment, m);
    for (int b = 0; b < kBlocksPerMacroblock; ++b)
      transformed[static_cast<std::size_t>(m)][static_cast<std::size_t>(b)] =
          Transform(GatherBlock(planes, system, macroblock, b));
  }

  // The finest quantization that fits: the macroblock spending most goes one step coarser at a time.
  std::array<int, kMacroblocksPerSegment> quantization{};
  std::array<std::array<QuantizedBlock, kBlocksPerMacroblock>, kMacroblocksPerSegment> quantized;
  std::array<int, kMacroblocksPerSegment> macroblockBits{};
  auto quantizeMacroblock = [&](std::size_t m) {
    macroblockBits[m] = 0;
    for (std::size_t b = 0; b < kBlocksPerMacroblock; ++b) {
      quantized[m][b] = Quantize(transformed[m][b], quantization[m], b < 4);
      macroblockBits[m] += quantized[m][b].bits;
    }
  };
  for (std::size_t m = 0; m < kMacroblocksPerSegment; ++m) {
    quantization[m] = kLargestQuantizationNumber;
    quantizeMacroblock(m);
  }
  auto totalBits = [&] {
    int total = 0;
    for (const int bits : macroblockBits) total += bits;
    return total;
  };
  while (totalBits() > kSegmentAcBits) {
    std::size_t coarsened = kMacroblocksPerSegment;
    for (std::size_t m = 0; m < kMacroblocksPerSegment; ++m)
      if (quantization[m] > 0 && (coarsened == kMacroblocksPerSegment || macroblockBits[m] > macroblockBits[coarsened]))
        coarsened = m;
    if (coarsened == kMacroblocksPerSegment) break;
    --quantization[coarsened];
    quantizeMacroblock(coarsened);
  }
  // Still too much at the coarsest: the last coefficients of the largest blocks go.
  for (;;) {
    int total = 0;
    for (const auto& macroblock : quantized)
      for (const QuantizedBlock& block : macroblock) total += block.bits;
    if (total <= kSegmentAcBits || !DropOneCoefficient(quantized)) break;
  }

  // Headers, then each block's codes in its own area; what does not fit goes first into the
  // space its macroblock's other blocks leave, then into what the segment's macroblocks leave.
  BitWriter writer(blocks);
  std::array<std::array<BlockStream, kBlocksPerMacroblock>, kMacroblocksPerSegment> streams;
  std::array<std::vector<Span>, kMacroblocksPerSegment> macroblockSpace;
  for (std::size_t m = 0; m < kMacroblocksPerSegment; ++m) {
    std::uint8_t* dif = blocks + m * kDifBlockSize;
    std::memset(dif + kMacroblockHeaderBytes - 1, 0, kDifBlockSize - kMacroblockHeaderBytes + 1);
    dif[kMacroblockHeaderBytes - 1] = static_cast<std::uint8_t>(quantization[m]);  // status 0: no error
    std::size_t areaStart = (m * kDifBlockSize + kMacroblockHeaderBytes) * 8;
    for (std::size_t b = 0; b < kBlocksPerMacroblock; ++b) {
      const std::size_t areaBits = b < 4 ? kLumaBlockBits : kChromaBlockBits;
      const QuantizedBlock& block = quantized[m][b];
      writer.Put(areaStart, static_cast<std::uint32_t>(transformed[m][b].dc) & 0x1ffu, 9);
      writer.Put(areaStart + 9, 0u, 1);  // 8x8 DCT
      writer.Put(areaStart + 10, static_cast<std::uint32_t>(block.blockClass), 2);
      streams[m][b] = StreamOf(block);
      std::vector<Span> own{{areaStart + kBlockHeaderBits, areaBits - kBlockHeaderBits}};
      std::size_t first = 0;
      Fill(writer, streams[m][b], own, first);
      if (streams[m][b].finished() && own[0].length > 0) macroblockSpace[m].push_back(own[0]);
      areaStart += areaBits;
    }
  }
  std::vector<Span> segmentSpace;
  for (std::size_t m = 0; m < kMacroblocksPerSegment; ++m) {
    std::vector<Span>& spaces = macroblockSpace[m];
    std::size_t first = 0;
    bool allFinished = true;
    for (BlockStream& stream : streams[m]) {
      Fill(writer, stream, spaces, first);
      allFinished = allFinished && stream.finished();
    }
    if (allFinished)
      for (std::size_t i = first; i < spaces.size(); ++i)
        if (spaces[i].length > 0) segmentSpace.push_back(spaces[i]);
  }
  std::size_t first = 0;
  for (auto& macroblock : streams)
    for (BlockStream& stream : macroblock) Fill(writer, stream, segmentSpace, first);
}

}  // namespace kelvane
