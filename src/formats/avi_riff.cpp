// The AVI RIFF walk: top-level RIFF forms, the header list, stream lists and the OpenDML list.
#include "avi_riff.h"

#include <algorithm>

#include "riff_chunk.h"
#include "riff_list_walk.h"

namespace kelvane {
namespace {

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
  RiffListWalk forms(source, 0, source.size());
  while (const auto chunk = forms.next()) {
    if (!forms.fitsWithin(*chunk)) break;
    if (chunk->id != RiffId::Riff || chunk->length < 4) break;
    const auto formType = forms.listType(*chunk);
    if (!formType || !FormTypeIsAvi(*formType)) break;
    const auto body = forms.enter(*chunk, chunk->bodyEnd());
    if (!body || !walkRiffBody(*body)) break;
    valid_ = true;
  }
}

bool TAviParam::walkRiffBody(RiffListWalk walk) {
  // A chunk whose body runs past its form makes the file unreadable; a header that cannot be read
  // ends the form.
  while (const auto chunk = walk.next()) {
    if (!walk.fitsWithin(*chunk)) return false;
    if (chunk->id == RiffId::List) {
      if (chunk->length < 4) return false;
      const auto listType = walk.listType(*chunk);
      if (!listType) return false;
      if (*listType == RiffId::Hdrl) {
        const auto headerList = walk.enter(*chunk, chunk->bodyEnd());
        if (headerList && !walkHeaderList(*headerList)) return false;
      }
    }
  }
  return true;
}

bool TAviParam::walkHeaderList(RiffListWalk walk) {
  while (const auto chunk = walk.next()) {
    // A sub-chunk may not claim more than its list holds.
    if (!walk.fitsWithin(*chunk)) return false;
    if (chunk->id == RiffId::List) {
      if (chunk->length < 4) return false;
      const auto listType = walk.listType(*chunk);
      if (!listType) return false;
      if (*listType == RiffId::Strl) {
        if (const auto streamList = walk.enter(*chunk, chunk->bodyEnd())) walkStreamList(*streamList);
      } else if (*listType == RiffId::Odml) {
        openDml_ = true;  // the OpenDML header holds nothing the program uses
      }
    }
  }
  return walk.stop() != RiffWalkStop::Unreadable;
}

void TAviParam::walkStreamList(RiffListWalk walk) {
  streams_.emplace_back();
  const int streamIndex = static_cast<int>(streams_.size() - 1);
  TAvistream& stream = streams_.back();
  ByteSource& source = walk.source();
  while (const auto chunk = walk.next()) {
    if (!walk.fitsWithin(*chunk)) return;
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
  }
}

}  // namespace kelvane
