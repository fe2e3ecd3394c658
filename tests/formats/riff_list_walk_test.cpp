// The RIFF list walk: chunks in order over pads, why it stops, bodies that overrun their list, the nesting limit.
#include "formats/riff_list_walk.h"

#include <gtest/gtest.h>

#include <vector>

#include "formats/avi_riff.h"
#include "support/riff_builder.h"

namespace kelvane {
namespace {

using namespace kelvane::test;

std::vector<std::string> Ids(RiffListWalk& walk) {
  std::vector<std::string> ids;
  while (const auto chunk = walk.next()) ids.push_back(FourCCToText(chunk->id));
  return ids;
}

TEST(RiffListWalk, StepsOverOddBodiesAndTheirPadBytes) {
  const Bytes bytes = Concat({Chunk("aaaa", Bytes(3, 1)), Chunk("bbbb", Bytes(4, 2)), Chunk("cccc", {})});
  MemoryByteSource source(bytes);
  RiffListWalk walk(source, 0, bytes.size());
  EXPECT_EQ(Ids(walk), (std::vector<std::string>{"aaaa", "bbbb", "cccc"}));
  EXPECT_EQ(walk.stop(), RiffWalkStop::End);
}

TEST(RiffListWalk, TellsAnUnreadableHeaderFromTheListsEnd) {
  // The list claims 40 bytes but the file holds only one chunk and 4 bytes of the next header.
  Bytes bytes = Concat({Chunk("aaaa", Bytes(4, 1)), Bytes{'b', 'b', 'b', 'b'}});
  MemoryByteSource source(bytes);
  RiffListWalk walk(source, 0, 40);
  EXPECT_EQ(Ids(walk), std::vector<std::string>{"aaaa"});
  EXPECT_EQ(walk.stop(), RiffWalkStop::Unreadable);

  RiffListWalk within(source, 0, bytes.size());
  EXPECT_EQ(Ids(within), std::vector<std::string>{"aaaa"});
  EXPECT_EQ(within.stop(), RiffWalkStop::End);
}

TEST(RiffListWalk, MeasuresABodyAgainstTheBytesTheListHasLeft) {
  const Bytes bytes = Concat({ChunkWithLength("long", 100, Bytes(8, 0)), Chunk("next", {})});
  MemoryByteSource source(bytes);
  RiffListWalk walk(source, 0, 16);
  const auto chunk = walk.next();
  ASSERT_TRUE(chunk);
  EXPECT_TRUE(walk.headerWithin(*chunk));
  EXPECT_FALSE(walk.fitsWithin(*chunk));
  EXPECT_EQ(walk.bodyEndWithin(*chunk), 16u);
  EXPECT_FALSE(walk.next());  // the overrunning body takes the rest of the list
  EXPECT_EQ(walk.stop(), RiffWalkStop::End);
}

TEST(RiffListWalk, EntersListsUpToTheNestingLimit) {
  const Bytes bytes = NestedLists(kMaxRiffNesting + 4, Chunk("deep", {}));
  MemoryByteSource source(bytes);
  std::optional<RiffListWalk> walk(std::in_place, source, 0, bytes.size());
  int levels = 0;
  while (walk) {
    const auto chunk = walk->next();
    if (!chunk || (chunk->id != RiffId::List && chunk->id != RiffId::Riff)) break;
    ASSERT_EQ(walk->listType(*chunk), MakeFourCC(levels == 0 ? "AVI " : "nest"));
    walk = walk->enter(*chunk, walk->bodyEndWithin(*chunk));
    if (walk) ++levels;
  }
  EXPECT_EQ(levels, kMaxRiffNesting - 1);
}

}  // namespace
}  // namespace kelvane
