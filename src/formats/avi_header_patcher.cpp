// The header patcher's scan of the RIFF structure and its in-place writes.
#include "avi_header_patcher.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "avi_riff.h"
#include "riff_chunk.h"
#include "riff_list_walk.h"

namespace kelvane {
namespace {

// Kind of the latest strh met; a strf gives the compression position only while this is Video, so
// the formats of interleaved, audio and other streams are passed over.
enum class StreamState { None, Video, Audio, Interleaved, Other };

class PositionScan {
 public:
  PositionScan(ByteSource& source, const PumpEvents& pumpEvents) : source_(source), pumpEvents_(pumpEvents) {}

  // Walks the top-level chunks from offset 0; later stream headers overwrite earlier positions, so
  // each field ends up at the last video stream that had it.
  AviHeaderPositions run() {
    RiffListWalk forms(source_, 0, source_.size());
    while (forms.hasMore() && scanChunk(forms)) {
    }
    return positions_;
  }

 private:
  // Handles the walk's next chunk; false when nothing more is to be scanned in its list. Lists
  // nested deeper than kMaxRiffNesting are passed over whole.
  bool scanChunk(RiffListWalk& walk) {
    if (pumpEvents_) pumpEvents_();
    const auto chunk = walk.next();
    if (!chunk) return false;
    // Anything but a RIFF form at the top level ends the whole scan.
    if (walk.level() == 0 && chunk->id != RiffId::Riff) return false;
    // Bodies are padded to even lengths; a body that runs past what holds it is cut there.
    const std::uint64_t end = walk.end();
    // Example: a body declared 5 bytes long at offset 100 inside a list ending at 120 gives
    // declared 5, padded 6 and bodyEnd 106; were the list to end at 104, all three would stop
    // there.
    const std::uint64_t room = end > chunk->bodyStart ? end - chunk->bodyStart : 0;
    const std::uint64_t declared = std::min<std::uint64_t>(chunk->length, room);
    const std::uint64_t padded = std::min<std::uint64_t>(std::uint64_t{chunk->length} + (chunk->length & 1u), room);
    const std::uint64_t bodyEnd = chunk->bodyStart + padded;

    if (chunk->id == RiffId::Riff || chunk->id == RiffId::List) {
      const auto type = declared >= 4 ? walk.listType(*chunk) : std::nullopt;
      // The movi list holds only stream data and is skipped whole; when enter gives nothing, the
      // list is passed over.
      if (type && *type != RiffId::Movi)
        if (auto inner = walk.enter(*chunk, bodyEnd))
          while (inner->hasMore() && scanChunk(*inner)) {
          }
    } else if (chunk->id == RiffId::Strh) {
      noteStreamHeader(chunk->bodyStart, declared);
    } else if (chunk->id == RiffId::Strf && state_ == StreamState::Video) {
      if (declared >= kBitmapCompressionOffset + 4) positions_.compression = chunk->bodyStart + kBitmapCompressionOffset;
    }
    return true;
  }

  void noteStreamHeader(std::uint64_t bodyStart, std::uint64_t length) {
    std::array<std::uint8_t, 4> type{};
    // A short or unreadable header still resets the state, so a following strf is not taken for
    // the previous video stream.
    if (length < 4 || !source_.readExact(bodyStart, type)) {
      state_ = StreamState::Other;
      return;
    }
    const FourCC fccType = ReadLE32(type, 0);
    if (fccType == RiffId::Vids || fccType == RiffId::Iavs) {
      state_ = fccType == RiffId::Vids ? StreamState::Video : StreamState::Interleaved;
      if (length >= StreamHeaderField::Handler + 4) positions_.handler = bodyStart + StreamHeaderField::Handler;
      // Scale is recorded only when the body also holds dwRate, because WriteVideoRate writes both
      // fields in one 8-byte write.
      if (length >= StreamHeaderField::Rate + 4) positions_.scale = bodyStart + StreamHeaderField::Scale;
    } else {
      state_ = fccType == RiffId::Auds ? StreamState::Audio : StreamState::Other;
    }
  }

  ByteSource& source_;
  const PumpEvents& pumpEvents_;
  AviHeaderPositions positions_;
  StreamState state_ = StreamState::None;
};

}  // namespace

AviHeaderPositions ScanAviHeaderPositions(ByteSource& source, const PumpEvents& pumpEvents) {
  return PositionScan(source, pumpEvents).run();
}

std::optional<FourCC> ReadVideoHandler(const std::string& fileName, const PumpEvents& pumpEvents) {
  try {
    // A FileError thrown while opening or scanning the file gives nothing.
    FileByteSource file(fileName);
    const AviHeaderPositions positions = ScanAviHeaderPositions(file, pumpEvents);
    if (!positions.handler) return std::nullopt;
    std::array<std::uint8_t, 4> bytes{};
    if (!file.readExact(*positions.handler, bytes)) return std::nullopt;
    return ReadLE32(bytes, 0);
  } catch (const FileError&) {
    return std::nullopt;
  }
}

bool WriteVideoCodec(const std::string& fileName, FourCC code, const PumpEvents& pumpEvents) {
  try {
    FileByteSource file(fileName, FileAccess::ReadWrite);
    const AviHeaderPositions positions = ScanAviHeaderPositions(file, pumpEvents);
    std::array<std::uint8_t, 4> bytes{};
    WriteLE32(bytes, 0, code);
    bool written = false;
    // Handler first, then compression; a failed second write returns false after the first has
    // already changed the file.
    for (const auto& position : {positions.handler, positions.compression}) {
      if (!position) continue;
      if (!file.writeAt(*position, bytes)) return false;
      written = true;
    }
    return written;
  } catch (const FileError&) {
    return false;
  }
}

bool WriteVideoRate(const std::string& fileName, double framesPerSecond, const PumpEvents& pumpEvents) {
  constexpr double kRate = 1000000.0;
  if (!std::isfinite(framesPerSecond) || framesPerSecond <= 0) return false;
  // Example: 25 fps gives scale 40000 with rate 1000000; 29.97 fps gives 33366.7, rounded to
  // 33367.
  const double scale = std::nearbyint(kRate / framesPerSecond);  // halves to even
  // Rates of 2000000 fps and above round to 0, and rates below about 0.000233 fps overflow 32
  // bits; both are refused before the file is opened.
  if (scale < 1 || scale > std::numeric_limits<std::uint32_t>::max()) return false;
  try {
    FileByteSource file(fileName, FileAccess::ReadWrite);
    const AviHeaderPositions positions = ScanAviHeaderPositions(file, pumpEvents);
    if (!positions.scale) return false;
    std::array<std::uint8_t, 8> bytes{};
    WriteLE32(bytes, 0, static_cast<std::uint32_t>(scale));
    WriteLE32(bytes, 4, static_cast<std::uint32_t>(kRate));
    return file.writeAt(*positions.scale, bytes);
  } catch (const FileError&) {
    return false;
  }
}

}  // namespace kelvane
