// The cached file reader gives exactly what the file holds, whatever the offsets and sizes asked.
#include "list/head_cached_source.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/test_paths.h"

namespace kelvane {
namespace {

TEST(HeadCachedSource, EveryReadEqualsTheFileReadDirectly) {
  const test::ScratchFolder folder;
  std::mt19937 random(7);
  const struct {
    std::size_t fileSize;
    std::size_t headSize;
  } cases[] = {
      {200'003, HeadCachedByteSource::kDefaultHeadSize},  // head, middle and tail blocks
      {40'000, 1'000},                                    // a file smaller than a head of default size
      {9'000, 100},                                       // smaller than one nearby block
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileSize);
    std::vector<std::uint8_t> bytes(c.fileSize);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    const auto path = folder / "video.avi";
    test::WriteWholeFile(path, bytes);
    HeadCachedByteSource cached(path.string(), c.headSize);
    FileByteSource direct(path.string());
    ASSERT_EQ(cached.size(), c.fileSize);

    const std::size_t sizes[] = {0, 1, 8, 800, 4'096, 4'097, 20'000};
    std::vector<std::uint64_t> offsets = {0, c.headSize - 4, c.headSize, c.fileSize - 8, c.fileSize - 1, c.fileSize,
                                          c.fileSize + 50};
    for (int i = 0; i < 300; ++i) offsets.push_back(random() % (c.fileSize + 100));
    for (const std::uint64_t offset : offsets) {
      for (const std::size_t size : sizes) {
        std::vector<std::uint8_t> expected(size, 0xEE);
        std::vector<std::uint8_t> got(size, 0xEE);
        const std::size_t expectedCount = direct.readAt(offset, expected);
        ASSERT_EQ(cached.readAt(offset, got), expectedCount) << "offset " << offset << " size " << size;
        ASSERT_EQ(got, expected) << "offset " << offset << " size " << size;
      }
    }
  }
}

}  // namespace
}  // namespace kelvane
