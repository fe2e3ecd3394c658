// The file writer's choice between direct writes and the page cache, buffer by buffer.
#include "dshow/filters/write_path_choice.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvane::dshow {
namespace {

using Path = WritePathChoice::Path;
using std::chrono::milliseconds;
constexpr std::size_t kBuffer = 4u << 20;

// The ways of `count` buffers, each written at the rate given for its way, the run waiting for each.
std::string WaysOf(WritePathChoice& choice, int count, milliseconds directTook, milliseconds cachedTook) {
  std::string ways;
  for (int i = 0; i < count; ++i) {
    const Path path = choice.Next();
    ways += path == Path::Direct ? 'D' : 'C';
    choice.Written(path, kBuffer, path == Path::Direct ? directTook : cachedTook, true);
  }
  return ways;
}

TEST(WritePathChoice, DirectWhileTheDiskKeepsUpThenTheFasterWayWithProbes) {
  {  // The run never waits: direct, however fast the cache would be.
    WritePathChoice choice;
    for (int i = 0; i < 100; ++i) {
      ASSERT_EQ(choice.Next(), Path::Direct);
      choice.Written(Path::Direct, kBuffer, milliseconds(3), false);
    }
  }
  const std::string probeDirect = std::string(WritePathChoice::kProbeEvery - 1, 'C') + 'D';
  const std::string probeCached = std::string(WritePathChoice::kProbeEvery - 1, 'D') + 'C';
  {  // The cache is faster: it takes over, the disk tried again every so often.
    WritePathChoice choice;
    EXPECT_EQ(WaysOf(choice, 1, milliseconds(3), milliseconds(1)), "D");
    EXPECT_EQ(WaysOf(choice, 2 * WritePathChoice::kProbeEvery, milliseconds(3), milliseconds(1)),
              probeDirect + probeDirect);
  }
  {  // The cache turns out slower than the disk: back to direct writes, the cache tried again now and then.
    WritePathChoice choice;
    EXPECT_EQ(WaysOf(choice, 2, milliseconds(3), milliseconds(9)), "DC");
    EXPECT_EQ(WaysOf(choice, WritePathChoice::kProbeEvery - 1, milliseconds(3), milliseconds(9)),
              std::string(WritePathChoice::kProbeEvery - 2, 'D') + 'C');
    EXPECT_EQ(WaysOf(choice, WritePathChoice::kProbeEvery - 1, milliseconds(3), milliseconds(9)),
              std::string(WritePathChoice::kProbeEvery - 1, 'D'));
    // The cache is fast again at the next probe: it takes over.
    EXPECT_EQ(WaysOf(choice, 3, milliseconds(3), milliseconds(1)), "CCC");
  }
  {  // A buffer written in no measurable time counts as very fast, not as a division by zero.
    WritePathChoice choice;
    choice.Written(Path::Direct, kBuffer, milliseconds(3), true);
    EXPECT_EQ(choice.Next(), Path::Cached);
    choice.Written(Path::Cached, kBuffer, milliseconds(0), true);
    EXPECT_EQ(choice.Next(), Path::Cached);
  }
}

}  // namespace
}  // namespace kelvane::dshow
