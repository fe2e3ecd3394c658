// The RIFF list walk: one header at a time, never past the list's end, never deeper than the nesting limit.
#include "riff_list_walk.h"

namespace kelvane {

std::optional<RiffChunkHeader> RiffListWalk::next() {
  if (stop_ != RiffWalkStop::None) return std::nullopt;
  if (!hasMore()) {
    stop_ = RiffWalkStop::End;
    return std::nullopt;
  }
  const auto chunk = ReadRiffChunkHeader(*source_, position_);
  if (!chunk) {
    stop_ = RiffWalkStop::Unreadable;
    return std::nullopt;
  }
  if (chunk->headerStart >= end_) {
    stop_ = RiffWalkStop::End;
    return std::nullopt;
  }
  position_ = chunk->next();
  return chunk;
}

std::optional<RiffListWalk> RiffListWalk::enter(const RiffChunkHeader& list, std::uint64_t listEnd) const {
  if (level_ + 1 >= kMaxRiffNesting) return std::nullopt;
  return RiffListWalk(*source_, list.bodyStart + 4, listEnd, level_ + 1);
}

}  // namespace kelvane
