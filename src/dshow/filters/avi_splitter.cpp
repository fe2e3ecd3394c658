// AVI Splitter: parses the file at connection, offers each stream's type, streams chunks in file order.
#include "dshow/filters/avi_splitter.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "dshow/filters/avi_index_log.h"
#include "dshow/filters/file_source.h"
#include "formats/avi_riff.h"
#include "formats/dv_packs.h"

namespace kelvane::dshow {
namespace {

std::string StreamPinName(std::size_t index) {
  const std::string number = std::to_string(index);
  return "Stream " + (number.size() < 2 ? "0" + number : number);
}

FourCC NormalisedVideoSubtype(FourCC code) {
  return IsDvCompressionWithDvInfo(code) ? Subtype::Dvsd : code;
}

// A DV frame is a whole number of DIF sequences, each opening with a header block whose ID names
// its section (header, 0) and its sequence number. Tape dropouts spoil the data, not these IDs:
// when at least half the sequences show them, the bytes are DV.
bool IsDvFrame(ByteSource& source, const AviChunkLocation& chunk) {
  const std::optional<int> sequences = SequencesForFrameLength(chunk.size);
  if (!sequences) return false;
  int marked = 0;
  for (int sequence = 0; sequence < *sequences; ++sequence) {
    std::array<std::uint8_t, 3> id{};
    if (!source.readExact(chunk.offset + static_cast<std::uint64_t>(sequence) * kDifSequenceSize, id)) return false;
    if ((id[0] >> 5) == 0 && (id[1] >> 4) == sequence && id[2] == 0) ++marked;
  }
  return 2 * marked >= *sequences;
}

std::string DamageText(const AviDamage& damage) {
  std::string text = "damaged data skipped at byte " + std::to_string(damage.offset) + " (" +
                     std::to_string(damage.length) + " bytes): ";
  if (damage.framesLost == 0) return text + "less than a frame lost";
  return text + std::to_string(damage.framesLost) + (damage.framesLost == 1 ? " frame lost" : " frames lost");
}

}  // namespace

AviSplitter::AviSplitter() : StreamingSourceFilter("AVI Splitter") { addInputPin("input pin"); }

AviSplitter::~AviSplitter() { Stop(); }

InputPin& AviSplitter::input() const {
  return *inputPin(0);
}

MediaType AviSplitter::StreamMediaType(const AviStreamDescription& stream) {
  const std::span<const std::uint8_t> format(stream.format);
  if (stream.type == RiffId::Iavs) return MakeInterleavedDvType(format.first(std::min(format.size(), kDvInfoSize)));
  if (stream.type == RiffId::Vids) {
    if (format.size() < kBitmapInfoHeaderSize) return {};
    const FourCC compression = ReadLE32(format, kBitmapCompressionOffset);
    FourCC subtype = NormalisedVideoSubtype(compression != 0 ? compression : stream.handler);
    if (compression == 0 && ReadLE16(format, 14) == 24) subtype = Subtype::Rgb24;
    const std::int64_t period = FramePeriodFromScaleRate(stream.scale, stream.rate);
    MediaType type = MakeVideoType(subtype, ReadLE32Signed(format, 4), ReadLE32Signed(format, 8), ReadLE16(format, 14),
                                   ReadLE32(format, 20), period, format.subspan(kBitmapInfoHeaderSize));
    // The bitmap header is the file's own, byte for byte (size, planes, pixels per metre...).
    std::copy(format.begin(), format.begin() + kBitmapInfoHeaderSize,
              type.format.begin() + VideoInfoField::BitmapInfoHeader);
    return type;
  }
  if (stream.type == RiffId::Auds) {
    if (format.size() < 16) return {};
    MediaType type;
    type.major = MajorType::Audio;
    const std::uint16_t tag = ReadLE16(format, 0);
    type.subtype = tag == kWaveFormatPcm ? Subtype::Pcm : static_cast<FourCC>(tag);
    type.formatType = FormatType::WaveFormatEx;
    type.format.assign(format.begin(), format.end());
    // A PCM stream described by the 16-byte WAVEFORMAT (as several muxers write it) is offered
    // with the full WAVEFORMATEX, its extra size zero: the same format, in the form readers expect.
    if (tag == kWaveFormatPcm && type.format.size() == 16) type.format.resize(kWaveFormatExSize, 0);
    type.fixedSizeSamples = tag == kWaveFormatPcm;
    type.sampleSize = ReadLE16(format, 12);
    return type;
  }
  return {};
}

HRESULT AviSplitter::CheckMediaType(Pin& pin, const MediaType& type) {
  if (pin.direction() == PinDirection::Input)
    return type.major == MajorType::Stream && (type.subtype == Subtype::Avi || type.subtype == Subtype::Any)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  const StreamOutput* output = outputFor(static_cast<OutputPin&>(pin));
  return output && type == output->type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AviSplitter::GetMediaType(Pin& pin, int position, MediaType& type) {
  if (position < 0) return E_INVALIDARG;
  if (pin.direction() == PinDirection::Input || position > 0) return VFW_S_NO_MORE_ITEMS;
  const StreamOutput* output = outputFor(static_cast<OutputPin&>(pin));
  if (!output) return VFW_S_NO_MORE_ITEMS;
  type = output->type;
  return S_OK;
}

AviSplitter::StreamOutput* AviSplitter::outputFor(const OutputPin& pin) {
  for (StreamOutput& output : outputs_)
    if (output.pin == &pin) return &output;
  return nullptr;
}

AviSplitter::StreamOutput* AviSplitter::outputForStream(int stream) {
  for (StreamOutput& output : outputs_)
    if (output.stream == stream) return &output;
  return nullptr;
}

HRESULT AviSplitter::CompleteConnect(Pin& pin, Pin& peer) {
  if (pin.direction() != PinDirection::Input) return S_OK;
  auto* provider = dynamic_cast<ByteStreamProvider*>(&peer.filter());
  if (!provider) return VFW_E_TYPE_NOT_ACCEPTED;
  source_ = provider->OpenByteStream();
  if (!source_) return VFW_E_NOT_CONNECTED;
  auto index = std::make_unique<AviFileIndex>(AviFileIndex::Read(*source_));
  LogAviIndex(name(), *index);
  if (!index->ok() || index->streams.empty()) {
    source_.reset();
    return VFW_E_INVALID_FILE_FORMAT;
  }
  index_ = std::move(index);
  BuildOutputs();
  return S_OK;
}

void AviSplitter::BuildOutputs() {
  outputs_.clear();
  outputs_.reserve(index_->streams.size());
  mainStream_ = -1;
  for (std::size_t i = 0; i < index_->streams.size(); ++i) {
    StreamOutput output;
    output.stream = static_cast<int>(i);
    output.type = StreamMediaType(index_->streams[i]);
    output.pin = &addOutputPin(StreamPinName(i), i);
    ComputeStartTimes(output);
    const FourCC type = index_->streams[i].type;
    if (mainStream_ < 0 && (type == RiffId::Vids || type == RiffId::Iavs)) mainStream_ = static_cast<int>(i);
    outputs_.push_back(std::move(output));
  }
  if (mainStream_ < 0) mainStream_ = 0;
}

void AviSplitter::BreakConnect(Pin& pin) {
  if (pin.direction() != PinDirection::Input) return;
  for (StreamOutput& output : outputs_) removePin(*output.pin);
  outputs_.clear();
  index_.reset();
  source_.reset();
  fileOrder_.clear();
}

// Video chunks follow the frame period; audio chunks start where the bytes before them end.
void AviSplitter::ComputeStartTimes(StreamOutput& output) const {
  const AviStreamDescription& stream = index_->streams[static_cast<std::size_t>(output.stream)];
  const auto& chunks = index_->chunks[static_cast<std::size_t>(output.stream)];
  output.startTimes.resize(chunks.size());
  if (stream.type == RiffId::Auds) {
    const std::uint32_t bytesPerSecond = output.type.avgBytesPerSecond();
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      output.startTimes[i] = bytesPerSecond ? static_cast<std::int64_t>(bytes * 10000000 / bytesPerSecond) : 0;
      bytes += chunks[i].size;
    }
    output.soundBytes = bytes;
    return;
  }
  const std::int64_t period = FramePeriodFromScaleRate(stream.scale, stream.rate);
  for (std::size_t i = 0; i < chunks.size(); ++i) output.startTimes[i] = static_cast<std::int64_t>(i) * period;
}

const AviChunkLocation* AviSplitter::FirstChunk(const StreamOutput& output) const {
  if (!index_) return nullptr;
  const auto& chunks = index_->chunks[static_cast<std::size_t>(output.stream)];
  return chunks.empty() ? nullptr : &chunks.front();
}

FirstSample AviSplitter::ReadFirstSample(const StreamOutput& output, std::size_t maximumBytes) const {
  const AviChunkLocation* chunk = FirstChunk(output);
  if (!chunk || !source_) return nullptr;
  auto bytes = std::make_shared<SampleBytes>(std::min<std::size_t>(chunk->size, maximumBytes));
  if (!source_->readExact(chunk->offset, *bytes)) return nullptr;
  return bytes;
}

FirstSample AviSplitter::PeekFirstSample(OutputPin& pin) {
  StreamOutput* output = outputFor(pin);
  if (!output) return nullptr;
  if (!output->firstSample) output->firstSample = ReadFirstSample(*output, SIZE_MAX);
  return output->firstSample;
}

FirstSample AviSplitter::PeekFirstSampleHead(OutputPin& pin, std::size_t maximumBytes) {
  const StreamOutput* output = outputFor(pin);
  if (!output) return nullptr;
  return output->firstSample ? output->firstSample : ReadFirstSample(*output, maximumBytes);
}

std::optional<std::size_t> AviSplitter::FirstSampleLength(OutputPin& pin) {
  const StreamOutput* output = outputFor(pin);
  const AviChunkLocation* chunk = output ? FirstChunk(*output) : nullptr;
  if (!chunk) return std::nullopt;
  return chunk->size;
}

std::int64_t AviSplitter::StreamDuration(const StreamOutput& output) const {
  const auto& chunks = index_->chunks[static_cast<std::size_t>(output.stream)];
  if (chunks.empty()) return 0;
  // Sound lasts as long as its bytes, whether or not it is the main stream: in a file without
  // pictures the frame period of the main header means nothing (often 0).
  const std::uint32_t bytesPerSecond = output.type.avgBytesPerSecond();
  if (index_->streams[static_cast<std::size_t>(output.stream)].type == RiffId::Auds && bytesPerSecond > 0) {
    // One division of all the bytes: the sum of each chunk's rounded time would come short.
    return static_cast<std::int64_t>(output.soundBytes * 10000000 / bytesPerSecond);
  }
  if (output.stream == mainStream_) return static_cast<std::int64_t>(chunks.size()) * framePeriod();
  const AviStreamDescription& stream = index_->streams[static_cast<std::size_t>(output.stream)];
  return static_cast<std::int64_t>(chunks.size()) * FramePeriodFromScaleRate(stream.scale, stream.rate);
}

std::int64_t AviSplitter::GetDuration() const {
  if (!index_ || GetTimeFormat() == TimeFormat::Frame) return StreamingSourceFilter::GetDuration();
  const StreamOutput* main = nullptr;
  std::int64_t longestConnected = -1;
  for (const StreamOutput& output : outputs_) {
    if (output.stream == mainStream_) main = &output;
    if (output.pin->isConnected()) longestConnected = std::max(longestConnected, StreamDuration(output));
  }
  const bool mainConnected = main && main->pin->isConnected();
  if (mainConnected || longestConnected < 0) return main ? StreamDuration(*main) : 0;
  return longestConnected;
}

std::int64_t AviSplitter::frameCount() const {
  if (!index_ || mainStream_ < 0) return 0;
  return static_cast<std::int64_t>(index_->chunks[static_cast<std::size_t>(mainStream_)].size());
}

std::int64_t AviSplitter::framePeriod() const {
  if (!index_ || mainStream_ < 0) return 400000;
  const AviStreamDescription& stream = index_->streams[static_cast<std::size_t>(mainStream_)];
  const std::int64_t period = FramePeriodFromScaleRate(stream.scale, stream.rate);
  return period > 0 ? period : 400000;
}

bool AviSplitter::HoldsDvFrames(const StreamOutput& output) const {
  // A few frames, in case the first ones were lost to a dropout.
  constexpr std::size_t kFramesLookedAt = 3;
  const auto& chunks = index_->chunks[static_cast<std::size_t>(output.stream)];
  std::size_t lookedAt = 0;
  for (const AviChunkLocation& chunk : chunks) {
    if (chunk.size == 0) continue;
    if (IsDvFrame(*source_, chunk)) return true;
    if (++lookedAt == kFramesLookedAt) break;
  }
  return lookedAt == 0;  // no frame at all: nothing wrong is sent
}

HRESULT AviSplitter::PrepareToStream() {
  if (!index_ || !source_) return S_OK;
  for (const StreamOutput& output : outputs_) {
    const bool offeredAsDv = output.type.subtype == Subtype::Dvsd &&
                             (output.type.major == MajorType::Interleaved || output.type.major == MajorType::Video);
    if (!offeredAsDv || !output.pin->isConnected() || !output.pin->DownstreamReadsSampleBytes()) continue;
    if (!HoldsDvFrames(output)) {
      setLastError("stream " + std::to_string(output.stream) + " is labelled DV but its frames are not DV frames");
      return VFW_E_INVALID_FILE_FORMAT;
    }
  }
  return S_OK;
}

// The segment starts at `frame` of the main stream and, for the other streams, at the chunk that
// plays at that moment; reading resumes at the earliest of those chunks in file order.
HRESULT AviSplitter::StartSegment(std::int64_t frame) {
  if (!index_) return E_UNEXPECTED;
  std::vector<int> streams;
  for (const StreamOutput& output : outputs_)
    if (output.pin->isConnected()) streams.push_back(output.stream);
  if (fileOrder_.empty() || fileOrderStreams_ != streams) {
    fileOrder_ = ChunksInFileOrder(*index_, streams);
    fileOrderStreams_ = streams;
  }
  const std::int64_t startTime = frame * framePeriod();
  for (StreamOutput& output : outputs_) {
    if (output.stream == mainStream_) {
      output.firstToDeliver = frame;
    } else {
      // The last chunk that starts at or before the segment's start.
      const auto after = std::upper_bound(output.startTimes.begin(), output.startTimes.end(), startTime);
      output.firstToDeliver = std::max<std::int64_t>(0, (after - output.startTimes.begin()) - 1);
    }
  }
  cursor_ = fileOrder_.size();
  for (std::size_t i = 0; i < fileOrder_.size(); ++i) {
    const StreamOutput* output = outputForStream(fileOrder_[i].stream);
    if (output && static_cast<std::int64_t>(fileOrder_[i].sequence) >= output->firstToDeliver) {
      cursor_ = i;
      break;
    }
  }
  // Damage before the segment's first chunk belongs to what comes before it, unless the segment
  // starts the file.
  nextDamage_ = 0;
  if (frame > 0) {
    const std::uint64_t first = cursor_ < fileOrder_.size() ? fileOrder_[cursor_].location.offset : UINT64_MAX;
    while (nextDamage_ < index_->damage.size() && index_->damage[nextDamage_].offset < first) ++nextDamage_;
  }
  return S_OK;
}

void AviSplitter::ReportDamageBefore(std::uint64_t offset) {
  for (; nextDamage_ < index_->damage.size() && index_->damage[nextDamage_].offset < offset; ++nextDamage_) {
    const AviDamage& damage = index_->damage[nextDamage_];
    notifySkipped(DamageText(damage), damage.framesLost);
  }
}

HRESULT AviSplitter::ReadChunk(const AviChunkLocation& chunk, int stream, MediaSample& sample) {
  // No stream of a video file has chunks this big; a size like this is damage, not data.
  constexpr std::uint32_t kLargestChunk = 256u << 20;
  const std::string where = "stream " + std::to_string(stream) + ", chunk at byte " + std::to_string(chunk.offset);
  if (chunk.size > kLargestChunk) {
    setLastError(where + ": a length of " + std::to_string(chunk.size) + " bytes cannot be right");
    return VFW_E_INVALID_FILE_FORMAT;
  }
  sample.reserve(chunk.size);
  errno = 0;
  if (!source_->readExact(chunk.offset, sample.buffer().first(chunk.size))) {
    const int error = errno;
    setLastError(where + ": cannot be read" + (error != 0 ? ": " + std::string(std::strerror(error)) : " (the file is shorter now)"),
                 error);
    return VFW_E_INVALID_FILE_FORMAT;
  }
  sample.setActualLength(chunk.size);
  return S_OK;
}

StreamingSourceFilter::ReadStatus AviSplitter::ReadNext(NextSample& next, HRESULT& error) {
  const std::int64_t stopFrame = segmentStopFrame();
  while (cursor_ < fileOrder_.size()) {
    const AviInterleavedEntry& entry = fileOrder_[cursor_++];
    StreamOutput* output = outputForStream(entry.stream);
    if (!output || static_cast<std::int64_t>(entry.sequence) < output->firstToDeliver) continue;
    const std::int64_t start = output->startTimes[entry.sequence];
    const bool isMain = output->stream == mainStream_;
    const bool inSegment = isMain ? static_cast<std::int64_t>(entry.sequence) < stopFrame
                                  : stopFrame >= frameCount() || start < stopFrame * framePeriod();
    if (inSegment) ReportDamageBefore(entry.location.offset);
    MediaSample& sample = output->sample;
    sample.resetProperties();
    // A stream whose filter downstream never looks at the bytes (a Null Renderer taking the video
    // of a sound extraction) gets its samples' times without their bytes, which are not read.
    HRESULT read = S_OK;
    if (!output->pin || output->pin->DownstreamReadsSampleBytes())
      read = ReadChunk(entry.location, output->stream, sample);
    else
      sample.setActualLength(0);
    if (Failed(read)) {
      // The index was checked against the file when it was read: a chunk that cannot be read
      // now is an error, never a silent end.
      error = read;
      return ReadStatus::Error;
    }
    std::int64_t stop = start + framePeriod();
    if (!isMain && output->type.avgBytesPerSecond() > 0)
      stop = start + static_cast<std::int64_t>(std::uint64_t{entry.location.size} * 10000000 / output->type.avgBytesPerSecond());
    sample.setTime(MediaSample::Times{start, stop});
    if (isMain) {
      const auto frame = static_cast<std::int64_t>(entry.sequence);
      sample.setMediaTime(MediaSample::Times{frame, frame + 1});
    }
    sample.setSyncPoint(entry.location.keyFrame);
    next.pin = output->pin;
    next.sample = &sample;
    next.mainFrame = isMain ? static_cast<std::int64_t>(entry.sequence) : -1;
    return ReadStatus::Sample;
  }
  if (stopFrame >= frameCount()) ReportDamageBefore(UINT64_MAX);  // damage after the last chunk
  return ReadStatus::EndOfStream;
}

}  // namespace kelvane::dshow
