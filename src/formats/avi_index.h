// The AVI demuxing index: an AVI file's streams and where every chunk of every stream lies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "byte_source.h"
#include "le_bytes.h"

namespace kelvane {

// The main AVI header (avih).
struct AviMainHeader {
  std::uint32_t microSecPerFrame = 0;
  std::uint32_t maxBytesPerSec = 0;
  std::uint32_t flags = 0;
  std::uint32_t totalFrames = 0;  // frames of the first RIFF only in files with extension forms
  std::uint32_t initialFrames = 0;
  std::uint32_t streams = 0;
  std::uint32_t suggestedBufferSize = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// One stream as its stream list (strl) describes it: the stream header (strh), the whole format
// chunk (strf) and the stream name (strn). Fields a short header lacks stay zero.
struct AviStreamDescription {
  FourCC type = 0;  // vids, auds, iavs, txts...
  FourCC handler = 0;
  std::uint32_t flags = 0;
  std::uint32_t initialFrames = 0;
  std::uint32_t scale = 0;
  std::uint32_t rate = 0;
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  std::uint32_t suggestedBufferSize = 0;
  std::uint32_t quality = 0;
  std::uint32_t sampleSize = 0;
  std::array<std::int16_t, 4> frame{};  // rcFrame: left, top, right, bottom
  std::vector<std::uint8_t> format;     // the strf body (at most kMaxAviFormatSize bytes of it)
  std::string name;                     // the strn text up to its first NUL; empty when absent
};

// Format chunks above this size keep only their first bytes (real ones are a few hundred bytes).
inline constexpr std::size_t kMaxAviFormatSize = 1u << 20;

// Where one chunk of a stream lies.
struct AviChunkLocation {
  std::uint64_t offset = 0;  // of the chunk's data, 8 bytes after its header
  std::uint32_t size = 0;    // may be 0: such a chunk carries nothing and is to be skipped
  bool keyFrame = true;      // chunks found by walking the movi lists all count as key frames

  friend bool operator==(const AviChunkLocation&, const AviChunkLocation&) = default;
};

// Bytes of a movi list that could not be read as chunks (a damaged header, garbage written over
// the data) and were skipped until the next chunk header that made sense.
struct AviDamage {
  std::uint64_t offset = 0;   // where the unreadable bytes start
  std::uint64_t length = 0;   // how many were skipped
  std::uint32_t framesLost = 0;  // frames of the main stream that fit in them (0: only sound was lost)

  friend bool operator==(const AviDamage&, const AviDamage&) = default;
};

// Where the chunk list came from.
enum class AviIndexSource {
  None,      // nothing could be read (not an AVI, interrupted)
  OpenDml,   // the streams' indx super or standard indexes
  Idx1,      // the old idx1 index of the first RIFF
  MoviWalk,  // no usable index: every movi list was walked
};

// Everything the splitter needs to play an AVI file, read from its bytes alone.
struct AviFileIndex {
  AviMainHeader mainHeader;
  bool hasMainHeader = false;
  std::vector<AviStreamDescription> streams;            // in strl order (at most 100: ids have two digits)
  std::vector<std::vector<AviChunkLocation>> chunks;    // chunks[s]: stream s's chunks in stream order

  AviIndexSource indexSource = AviIndexSource::None;
  // Chunks after the index's last entry were found by walking the movi lists: done after idx1
  // when extension forms follow (idx1 covers the first RIFF only) and after any index when the
  // file is truncated (an index written at the end may not list what a cut file still holds).
  bool tailWalked = false;
  bool openDmlIndexRejected = false;  // indx chunks were there but one stream lacked one, one was
                                      // inconsistent, or together they listed nothing still in the file
  bool idx1Rejected = false;          // there was an idx1, found inconsistent or empty
  // What the walk of the movi lists had to skip, in file order (empty when an index was used
  // for the whole file, or when nothing was damaged).
  std::vector<AviDamage> damage;

  bool hasOpenDmlHeader = false;
  std::uint32_t openDmlTotalFrames = 0;  // dmlh: frames of the whole file
  int extensionForms = 0;                // RIFF AVIX forms after the first RIFF

  // The file ends before what its structure or its index announces, or holds more than its
  // lengths say: a capture cut short, or one that never wrote its final lengths. What is there
  // is still listed.
  bool truncated = false;
  // Set on a fatal error (not an AVI file, or "interrompu"); the chunk lists are then empty.
  std::string error;

  bool ok() const { return error.empty(); }

  // Reads the file's headers and chunk list. An index is used only when it agrees with the file:
  // each chunk inside a movi list, a stream's chunks in file order, no chunk listed twice, its
  // first, middle and last chunks where it says; otherwise the movi lists are walked. `keepGoing`
  // is asked now and then during long walks; when it returns false the read stops with the error
  // "interrompu".
  static AviFileIndex Read(ByteSource& source, const std::function<bool()>& keepGoing = {});
};

// The stream number of a "##xx" chunk id (two decimal digits), or -1 for any other id and for
// palette changes ("##pc"), which are not stream data.
int AviChunkStreamNumber(FourCC id);

// One chunk of a stream in the merged, file-ordered list.
struct AviInterleavedEntry {
  int stream = 0;
  std::size_t sequence = 0;  // position in the stream's own chunk list
  AviChunkLocation location;
};

// The chunks of the given streams merged by file offset, each stream keeping its own order.
// Stream numbers that do not exist, and repeated ones, are ignored.
std::vector<AviInterleavedEntry> ChunksInFileOrder(const AviFileIndex& index, std::span<const int> streams);

}  // namespace kelvane
