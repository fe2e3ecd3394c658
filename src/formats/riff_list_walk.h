// Stepping through the chunks of one RIFF list body, each header checked against the bytes the list has left.
#pragma once

#include <cstdint>
#include <optional>

#include "byte_source.h"
#include "riff_chunk.h"

namespace kelvane {

// Why a walk gave no further chunk.
enum class RiffWalkStop {
  None,        // not stopped yet
  End,         // fewer than a header's 8 bytes are left in the list
  Unreadable,  // the header's bytes could not be read (the file ends first)
};

// The chunks of the body [start, end) of a RIFF form or list, in order: each header is read at the
// next even offset and handed on only when it starts inside the list; the walk then moves past the
// chunk's padded body. What a reader makes of a chunk whose body runs past the list (refuse the
// file, cut the body, stop) is its own decision, helped by fitsWithin and bodyEndWithin. The level
// is the list's depth in the file (0 for a top-level form), so that a walk into nested lists stops
// at kMaxRiffNesting.
class RiffListWalk {
 public:
  RiffListWalk(ByteSource& source, std::uint64_t start, std::uint64_t end, int level = 0)
      : source_(&source), position_(start), end_(end), level_(level) {}

  // Whether another header's 8 bytes may still lie in the list.
  bool hasMore() const { return position_ < end_ && end_ - position_ >= kHeaderSize; }
  // The next chunk, or nothing when the list is done (stop() tells why).
  std::optional<RiffChunkHeader> next();
  RiffWalkStop stop() const { return stop_; }

  ByteSource& source() const { return *source_; }
  std::uint64_t end() const { return end_; }
  int level() const { return level_; }

  // Whether the chunk's whole header lies inside the list.
  bool headerWithin(const RiffChunkHeader& chunk) const { return end_ - chunk.headerStart >= kHeaderSize; }
  // Whether the chunk's header and declared body (without the pad byte) lie inside the list.
  bool fitsWithin(const RiffChunkHeader& chunk) const {
    return end_ - chunk.headerStart >= std::uint64_t{chunk.length} + kHeaderSize;
  }
  // Where the chunk's body ends, cut at the list's end.
  std::uint64_t bodyEndWithin(const RiffChunkHeader& chunk) const { return chunk.bodyEnd() < end_ ? chunk.bodyEnd() : end_; }

  // The type of a LIST or RIFF chunk (its body's first 4 bytes), or nothing when they cannot be read.
  std::optional<FourCC> listType(const RiffChunkHeader& list) const { return ReadFourCCAt(*source_, list.bodyStart); }
  // The walk of a list's sub-chunks, from after its type to `listEnd` (its body's end as the
  // reader takes it); nothing when the list lies kMaxRiffNesting levels deep.
  std::optional<RiffListWalk> enter(const RiffChunkHeader& list, std::uint64_t listEnd) const;

  static constexpr std::uint64_t kHeaderSize = 8;

 private:
  ByteSource* source_;
  std::uint64_t position_;
  std::uint64_t end_;
  int level_;
  RiffWalkStop stop_ = RiffWalkStop::None;
};

}  // namespace kelvane
