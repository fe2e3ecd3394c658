// The AVI RIFF walk: top-level RIFF forms, the header list, stream lists and the OpenDML list.
#include "avi_riff.h"

#include <algorithm>

#include "riff_chunk.h"

namespace kelvane {
namespace {

// The bytes a chunk header needs: a walk looks at another chunk only while more than this remain.
constexpr std::uint64_t kChunkHeaderSize = 8;

bool FormTypeIsAvi(FourCC formType) {
  const std::string text = FourCCToText(formType);
  return AsciiToUpper(text[0]) == 'A' && AsciiToUpper(text[1]) == 'V' && AsciiToUpper(text[2]) == 'I';
}

// Reads min(length, out.size()) bytes of a body into `out`; the rest of `out` stays zero.
std::size_t ReadBodyStart(ByteSource& source, const RiffChunkHeader& chunk, std::span<std::uint8_t> out) {
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.length, out.size()));
  return source.readAt(chunk.bodyStart, out.first(wanted));
}

}  // namespace

bool IsDvCompressionWithDvInfo(FourCC compression) {
  std::string text = FourCCToText(compression);
  for (char& c : text) c = AsciiToLower(c);
  return text == "dvsd" || text == "dsvd" || text == "csvd";
}

TAviParam::TAviParam(const std::string& fileName) : fileName_(fileName) {
  FileByteSource source(fileName);
  walk(source);
}

TAviParam::TAviParam(ByteSource& source, std::string fileName) : fileName_(std::move(fileName)) { walk(source); }

FourCC TAviParam::videoCodecCode() const {
  if (firstVideoStream_ < 0) return MakeFourCC("####");
  const TAvistream& stream = streams_[static_cast<std::size_t>(firstVideoStream_)];
  if (stream.handler() != 0) return stream.handler();
  return ReadLE32(stream.format, kBitmapCompressionOffset);
}

std::string TAviParam::videoCodec() const { return FourCCToText(videoCodecCode()); }

// Top level: RIFF forms one after the other (the first "AVI ", then the "AVIX" extensions of big
// files); the walk stops at the first chunk that is not such a form or that overruns the file.
void TAviParam::walk(ByteSource& source) {
  const std::uint64_t fileSize = source.size();
  std::uint64_t position = 0;
  while (position < fileSize && fileSize - position >= kChunkHeaderSize) {
    const auto chunk = ReadRiffChunkHeader(source, position);
    if (!chunk) break;
    if (chunk->length > fileSize - chunk->bodyStart) break;
    if (chunk->id != RiffId::Riff || chunk->length < 4) break;
    const auto formType = ReadFourCCAt(source, chunk->bodyStart);
    if (!formType || !FormTypeIsAvi(*formType)) break;
    if (!walkRiffBody(source, chunk->bodyStart + 4, chunk->bodyEnd())) break;
    valid_ = true;
    position = chunk->next();
  }
}

bool TAviParam::walkRiffBody(ByteSource& source, std::uint64_t start, std::uint64_t end) {
  std::uint64_t position = start;
  while (position < end && end - position > kChunkHeaderSize - 1) {
    const auto chunk = ReadRiffChunkHeader(source, position);
    if (!chunk || chunk->headerStart >= end) return true;
    if (end - chunk->headerStart < std::uint64_t{chunk->length} + kChunkHeaderSize) return false;
    if (chunk->id == RiffId::List) {
      if (chunk->length < 4) return false;
      const auto listType = ReadFourCCAt(source, chunk->bodyStart);
      if (!listType) return false;
      if (*listType == RiffId::Hdrl && !walkHeaderList(source, chunk->bodyStart + 4, chunk->bodyEnd())) return false;
    }
    position = chunk->next();
  }
  return true;
}

bool TAviParam::walkHeaderList(ByteSource& source, std::uint64_t start, std::uint64_t end) {
  std::uint64_t position = start;
  while (position < end && end - position > kChunkHeaderSize - 1) {
    const auto chunk = ReadRiffChunkHeader(source, position);
    if (!chunk) return false;
    if (chunk->headerStart >= end) break;
    // A sub-chunk may not claim more than its list holds.
    if (end - chunk->headerStart < std::uint64_t{chunk->length} + kChunkHeaderSize) return false;
    if (chunk->id == RiffId::List) {
      if (chunk->length < 4) return false;
      const auto listType = ReadFourCCAt(source, chunk->bodyStart);
      if (!listType) return false;
      if (*listType == RiffId::Strl)
        walkStreamList(source, chunk->bodyStart + 4, chunk->bodyEnd());
      else if (*listType == RiffId::Odml)
        openDml_ = true;  // the OpenDML header holds nothing the program uses
    }
    position = chunk->next();
  }
  return true;
}

void TAviParam::walkStreamList(ByteSource& source, std::uint64_t start, std::uint64_t end) {
  streams_.emplace_back();
  const int streamIndex = static_cast<int>(streams_.size() - 1);
  TAvistream& stream = streams_.back();
  std::uint64_t position = start;
  while (position < end && end - position >= kChunkHeaderSize) {
    const auto chunk = ReadRiffChunkHeader(source, position);
    if (!chunk || chunk->headerStart >= end) return;
    if (end - chunk->headerStart < std::uint64_t{chunk->length} + kChunkHeaderSize) return;
    if (chunk->id == RiffId::Strh) {
      ReadBodyStart(source, *chunk, stream.header);
      const FourCC type = stream.type();
      if (type == RiffId::Auds && firstAudioStream_ < 0) firstAudioStream_ = streamIndex;
      if ((type == RiffId::Vids || type == RiffId::Iavs) && firstVideoStream_ < 0) firstVideoStream_ = streamIndex;
    } else if (chunk->id == RiffId::Strf) {
      stream.formatLength = ReadBodyStart(source, *chunk, stream.format);
    } else if (chunk->id == RiffId::Indx) {
      if (chunk->length < kStreamIndexHeaderSize) return;
      if (!source.readExact(chunk->bodyStart, stream.indexHeader)) return;
      stream.hasIndexHeader = true;
    }
    position = chunk->next();
  }
}

}  // namespace kelvane
