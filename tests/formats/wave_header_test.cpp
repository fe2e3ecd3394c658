// The WAV header layout for the format block sizes the writer meets.
#include "formats/wave_header.h"

#include <gtest/gtest.h>

#include "formats/le_bytes.h"

namespace kelvane {
namespace {

// The header is 28 bytes plus the format block: the RIFF tag and size, the WAVE tag, the fmt tag
// and size, the block copied from byte 20, then the data tag and data length. The RIFF size leaves
// out its own tag and size field, so it is data length plus header size minus 8.
TEST(WaveHeader, LayoutForEighteenAndSixteenByteFormats) {
  struct Case {
    std::size_t formatSize;
    std::uint32_t headerSize;
  };
  for (const Case c : {Case{18, 46}, Case{16, 44}}) {
    std::vector<std::uint8_t> format(c.formatSize, 0xAB);
    const auto header = BuildWaveHeader(format, 1000);
    ASSERT_EQ(header.size(), c.headerSize);
    EXPECT_EQ(WaveHeaderSize(c.formatSize), c.headerSize);
    EXPECT_EQ(FourCCToText(ReadLE32(header, 0)), "RIFF");
    EXPECT_EQ(ReadLE32(header, 4), 1000 + c.headerSize - 8);
    EXPECT_EQ(FourCCToText(ReadLE32(header, 8)), "WAVE");
    EXPECT_EQ(FourCCToText(ReadLE32(header, 12)), "fmt ");
    EXPECT_EQ(ReadLE32(header, 16), c.formatSize);
    EXPECT_EQ(header[20], 0xAB);
    EXPECT_EQ(header[20 + c.formatSize - 1], 0xAB);
    EXPECT_EQ(FourCCToText(ReadLE32(header, 20 + c.formatSize)), "data");
    EXPECT_EQ(ReadLE32(header, 24 + c.formatSize), 1000u);
  }
  // With no data, an 18-byte format gives 46 - 8 = 38.
  EXPECT_EQ(ReadLE32(BuildWaveHeader(std::vector<std::uint8_t>(18), 0), 4), 38u);
}

}  // namespace
}  // namespace kelvane
