// AVI Mux: stream lists from the inputs' types, chunks in arrival order, OpenDML and idx1 indexes, headers written last.
#include "dshow/filters/avi_mux.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <numeric>
#include <set>
#include <tuple>

#include "formats/avi_riff.h"
#include "formats/dv_packs.h"

namespace kelvane::dshow {
namespace {

// The same limit caps how many inputs CompleteConnect adds, so no stream number needs a third
// digit.
constexpr std::size_t kMaxStreams = 100;  // chunk ids carry the stream number in two digits
// No stream of a video file has chunks this big; a sample like this is a fault upstream.
constexpr std::size_t kLargestChunk = 256u << 20;
// SetRiffSizeLimit clamps any requested limit into this range, so a form always has room for at
// least a few chunks.
constexpr std::uint64_t kSmallestRiffSizeLimit = 1024;
constexpr std::uint64_t kLargestRiffSizeLimit = 0x7FFFFFFFull;  // RIFF lengths are 32-bit
constexpr std::size_t kWaveFormatBytes = 16;  // WAVEFORMAT, before cbSize
// Frame periods count 10,000,000ths of a second (ScaleAndRate divides 10000000 by them): 400000 is
// 25 frames a second, and 333667 is the 30000/1001 period rounded.
constexpr std::int64_t kPalFramePeriod = 400000;
constexpr std::int64_t kNtscFramePeriod = 333667;
constexpr const char* kInfoPrefix = "INFO/";
constexpr std::uint32_t kEmptyListLength = 4;  // a list's length counts its type

// Pads to two digits: 3 gives "Input 03" and 12 gives "Input 12".
std::string InputName(int number) {
  return number < 10 ? "Input 0" + std::to_string(number) : "Input " + std::to_string(number);
}

// RIFF chunks start on even offsets, so an odd length gets one pad byte: 7 → 8, while 8 stays 8.
std::uint64_t PaddedSize(std::uint64_t length) { return length + (length & 1u); }

// Accepts only "INFO/" followed by exactly four characters, such as "INFO/ABCD". Any other key
// gives nullopt, so SetProperty returns E_INVALIDARG and property finds nothing.
std::optional<FourCC> InfoIdFromKey(const std::string& key) {
  const std::string prefix(kInfoPrefix);
  if (key.size() != prefix.size() + 4 || key.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return FourCCFromText(std::string_view(key).substr(prefix.size()));
}

// The stream header's rate as scale/rate: the NTSC family exactly (1001/30000...), others reduced.
std::pair<std::uint32_t, std::uint32_t> ScaleAndRate(std::int64_t framePeriod) {
  for (const std::int64_t ntscRate : {24000, 30000, 60000}) {
    // The rounded period of each NTSC rate. For 30000: (10010000000 + 15000) / 30000 = 333667,
    // which is kNtscFramePeriod, so a period of 333666 to 333668 gives {1001, 30000}.
    const std::int64_t period = (1001ll * 10000000 + ntscRate / 2) / ntscRate;
    if (std::llabs(period - framePeriod) <= 1) return {1001u, static_cast<std::uint32_t>(ntscRate)};
  }
  // A period that is zero or negative falls back to 25 frames a second.
  if (framePeriod <= 0) return {1u, 25u};
  // Reduces period/10000000 by their gcd: 400000 gives gcd 400000 and so {1, 25}.
  const std::int64_t divisor = std::gcd(framePeriod, std::int64_t{10000000});
  return {static_cast<std::uint32_t>(framePeriod / divisor), static_cast<std::uint32_t>(10000000 / divisor)};
}

// DV video is recognized either by the dvsd subtype or by a compression code that
// IsDvCompressionWithDvInfo accepts.
bool IsDvVideo(const MediaType& type) {
  return type.subtype == Subtype::Dvsd ||
         IsDvCompressionWithDvInfo(ReadLE32(type.format, VideoInfoField::Compression));
}

bool SameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Slices the bitmap header out of a video info format. The format must reach that far, which
// CheckMediaType checks when a pin connects and CanHoldTypeChange checks for a changed type.
std::span<const std::uint8_t> BitmapHeader(const MediaType& type) {
  return std::span<const std::uint8_t>(type.format).subspan(VideoInfoField::BitmapInfoHeader, kBitmapInfoHeaderSize);
}

// Header counts past 32 bits saturate at 0xFFFFFFFF instead of wrapping to small values.
std::uint32_t ClampToU32(std::uint64_t value) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFFu)); }

}  // namespace

// ---- seeking ------------------------------------------------------------------------------------

MediaSeeking* AviMux::seeking() { return FindUpstreamSeeking(*this) ? &upstreamSeeking_ : nullptr; }

// ---- pins and settings --------------------------------------------------------------------------

AviMux::AviMux() : BaseFilter("AVI Mux") {
  // The output pin comes first, then a single input waits. CompleteConnect adds further inputs as
  // they are connected.
  addOutputPin("AVI Out");
  addInputPin(InputName(nextInputNumber_++));
}

AviMux::~AviMux() = default;

// Works only while stopped. Empty text removes the entry, a known key has its text replaced, and a
// new key is appended. The list keeps its order, which Pause copies into the INFO texts of the
// file.
HRESULT AviMux::SetProperty(const std::string& key, const std::string& text) {
  if (state() != FilterState::Stopped) return VFW_E_NOT_STOPPED;
  const std::optional<FourCC> id = InfoIdFromKey(key);
  if (!id) return E_INVALIDARG;
  auto found = std::find_if(properties_.begin(), properties_.end(), [&](const auto& entry) { return entry.first == *id; });
  if (text.empty()) {
    if (found != properties_.end()) properties_.erase(found);
  } else if (found != properties_.end()) {
    found->second = text;
  } else {
    properties_.emplace_back(*id, text);
  }
  return S_OK;
}

// Parses the key the same way SetProperty does, so a malformed key simply finds nothing.
std::optional<std::string> AviMux::property(const std::string& key) const {
  const std::optional<FourCC> id = InfoIdFromKey(key);
  if (!id) return std::nullopt;
  for (const auto& [propertyId, text] : properties_)
    if (propertyId == *id) return text;
  return std::nullopt;
}

// Out-of-range values are clamped, not refused: 100 becomes 1024, and 2^32 becomes 0x7FFFFFFF.
HRESULT AviMux::SetRiffSizeLimit(std::uint64_t bytes) {
  if (state() != FilterState::Stopped) return VFW_E_NOT_STOPPED;
  riffSizeLimit_ = std::clamp(bytes, kSmallestRiffSizeLimit, kLargestRiffSizeLimit);
  return S_OK;
}

std::string AviMux::lastError() const {
  // Locked because the streaming threads set lastError_ through Fail while holding mutex_.
  std::lock_guard lock(mutex_);
  return lastError_;
}

std::size_t AviMux::freeInputCount() const {
  std::size_t free = 0;
  for (const auto& pin : pins())
    if (pin->direction() == PinDirection::Input && !pin->isConnected()) ++free;
  return free;
}

// The output takes an AVI byte stream or any stream subtype. Inputs must be interleaved DV with
// DVINFO, VideoInfo video with a positive width and a nonzero height (either sign), or PCM with a
// positive block align and byte rate. Those two values are later used as divisors and scales.
HRESULT AviMux::CheckMediaType(Pin& pin, const MediaType& type) {
  if (pin.direction() == PinDirection::Output)
    return type.major == MajorType::Stream && (type.subtype == Subtype::Avi || type.subtype == Subtype::Any)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  switch (type.major) {
    case MajorType::Interleaved:
      return type.subtype == Subtype::Dvsd && type.formatType == FormatType::DvInfo ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    case MajorType::Video:
      return type.formatType == FormatType::VideoInfo && type.format.size() >= kVideoInfoHeaderSize &&
                     type.videoWidth() > 0 && type.videoHeight() != 0
                 ? S_OK
                 : VFW_E_TYPE_NOT_ACCEPTED;
    case MajorType::Audio:
      return type.formatType == FormatType::WaveFormatEx && type.format.size() >= kWaveFormatBytes &&
                     type.waveFormatTag() == kWaveFormatPcm && type.blockAlign() > 0 && type.avgBytesPerSecond() > 0
                 ? S_OK
                 : VFW_E_TYPE_NOT_ACCEPTED;
    default:
      return VFW_E_TYPE_NOT_ACCEPTED;
  }
}

HRESULT AviMux::GetMediaType(Pin& pin, int position, MediaType& type) {
  // Only the output offers a type, and only at position 0. Input pins enumerate nothing and take
  // whatever their upstream proposes.
  if (position < 0) return E_INVALIDARG;
  if (pin.direction() == PinDirection::Input || position > 0) return VFW_S_NO_MORE_ITEMS;
  type = MediaType{};
  type.major = MajorType::Stream;
  type.subtype = Subtype::Avi;
  return S_OK;
}

// One free input always waits: connecting the last free one adds the next.
HRESULT AviMux::CompleteConnect(Pin& pin, Pin&) {
  // pinCount() - 1 leaves out the output pin, so no more than kMaxStreams inputs ever exist.
  if (pin.direction() == PinDirection::Input && freeInputCount() == 0 && pinCount() - 1 < kMaxStreams)
    addInputPin(InputName(nextInputNumber_++));
  return S_OK;
}

// ---- state --------------------------------------------------------------------------------------

std::optional<AviMux::Stream> AviMux::MakeStream(InputPin& pin, int number) {
  // The stream number chosen by Pause becomes the two digits of the chunk id, and the connection
  // type becomes the stream list's format and handler.
  const MediaType& type = pin.connectionMediaType();
  Stream stream;
  stream.pin = &pin;
  stream.number = number;
  stream.type = type;
  switch (type.major) {
    case MajorType::Interleaved: {
      stream.kind = StreamKind::InterleavedDv;
      stream.chunkId = AviStreamChunkId(number, "__");
      stream.handler = RiffId::Dvsd;
      // The DVINFO is filled with 0xFF until it is known, either from the type right below or from
      // the first frame.
      stream.format.assign(kDvInfoBytes, 0xFF);
      if (type.format.size() >= kDvInfoBytes)
        std::copy_n(type.format.begin(), kDvInfoBytes, stream.format.begin());
      else
        stream.dvInfoFromFirstFrame = true;  // no DVINFO came with the type: the frames tell
      break;
    }
    case MajorType::Video: {
      stream.kind = StreamKind::Video;
      stream.chunkId = AviStreamChunkId(number, "dc");
      const FourCC compression = ReadLE32(type.format, VideoInfoField::Compression);
      // A zero compression code falls back to the subtype as the stream handler.
      stream.handler = compression != 0 ? compression : type.subtype;
      const std::span<const std::uint8_t> bitmap = BitmapHeader(type);
      stream.format.assign(bitmap.begin(), bitmap.end());
      // Whatever follows the VIDEOINFOHEADER is carried after the bitmap header in the stream
      // format.
      const std::span<const std::uint8_t> extra = std::span<const std::uint8_t>(type.format).subspan(kVideoInfoHeaderSize);
      if (IsDvVideo(type)) {
        // The bitmap header is followed by the DVINFO of the first frame (the type's own until then).
        stream.dvInfoFromFirstFrame = true;
        const std::size_t at = stream.format.size();
        // The DVINFO slot always takes the last kDvInfoBytes of the format, which is where
        // TakeFirstSample overwrites it.
        stream.format.resize(at + kDvInfoBytes, 0xFF);
        if (extra.size() >= kDvInfoBytes) std::copy_n(extra.begin(), kDvInfoBytes, stream.format.begin() + static_cast<std::ptrdiff_t>(at));
      } else {
        stream.format.insert(stream.format.end(), extra.begin(), extra.end());
      }
      stream.framePeriod = type.avgTimePerFrame();
      stream.width = static_cast<std::uint16_t>(std::min<std::int64_t>(type.videoWidth(), 0xFFFF));
      // llabs because a negative height in the type is still a frame of that many lines. Both
      // sizes are clamped to 16 bits for the header fields.
      stream.height = static_cast<std::uint16_t>(std::min<std::int64_t>(std::llabs(type.videoHeight()), 0xFFFF));
      break;
    }
    case MajorType::Audio: {
      stream.kind = StreamKind::Audio;
      stream.chunkId = AviStreamChunkId(number, "wb");
      // Only the 16 WAVEFORMAT bytes are kept (CheckMediaType guaranteed that many). They are then
      // extended with a zero cbSize.
      stream.format.assign(type.format.begin(), type.format.begin() + kWaveFormatBytes);
      stream.format.resize(kWaveFormatExSize, 0);  // cbSize 0: PCM carries nothing more
      stream.blockAlign = type.blockAlign();
      stream.bytesPerSecond = type.avgBytesPerSecond();
      break;
    }
    default:
      return std::nullopt;
  }
  return stream;
}

HRESULT AviMux::Pause() {
  // Leaving Running or re-pausing only changes the state. Only a Pause from Stopped starts a new
  // file: the error, the flags and all stream state are reset.
  if (state() != FilterState::Stopped) {
    setState(FilterState::Paused);
    return S_OK;
  }
  std::lock_guard lock(mutex_);
  lastError_.clear();
  failed_ = false;
  finished_ = false;
  streams_.clear();
  oldIndex_.clear();
  const bool anyInput = std::any_of(pins().begin(), pins().end(), [](const auto& pin) {
    return pin->direction() == PinDirection::Input && pin->isConnected();
  });
  if (!anyInput && !output().isConnected()) {
    // Left out of the graph's streams altogether: nothing to do.
    setState(FilterState::Paused);
    return S_OK;
  }
  if (!output().isConnected()) {
    lastError_ = "AVI Mux: the output is not connected";
    return VFW_E_NOT_CONNECTED;
  }
  // Numbers are given in pin order to connected inputs only, so they run from 0 with no gaps even
  // if an earlier pin is free.
  int number = 0;
  for (const auto& pin : pins()) {
    if (pin->direction() != PinDirection::Input || !pin->isConnected()) continue;
    std::optional<Stream> stream = MakeStream(static_cast<InputPin&>(*pin), number);
    if (!stream) {
      lastError_ = "AVI Mux: an input has a type the file cannot hold";
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    streams_.push_back(std::move(*stream));
    ++number;
  }
  if (streams_.empty()) {
    // Nothing would ever reach the writer, not even the end of the stream: the run could not end.
    lastError_ = "AVI Mux: no input is connected";
    return VFW_E_NOT_CONNECTED;
  }
  infoTexts_.clear();
  for (const auto& [id, text] : properties_) infoTexts_.push_back({id, text});

  // The movi list's offset is fixed now, from the streams as known at the start. WriteHeaders at
  // the end fails if the final header area no longer fits in this room.
  moviListOffset_ = HeaderAreaSize();
  firstRiff_ = true;
  riffStart_ = 0;
  moviListStart_ = moviListOffset_;
  riffHasChunks_ = false;
  pendingIndexBytes_ = 0;
  firstRiffLength_ = 0;
  // The first chunk goes right after the movi list header at moviListOffset_.
  position_ = moviListOffset_ + kRiffListHeaderSize;
  // The header area and the movi list header as they stand; both are written again at the end.
  const HRESULT headers = WriteHeaders();
  if (Failed(headers)) return headers;
  setState(FilterState::Paused);
  return S_OK;
}

HRESULT AviMux::Run() {
  // Starting from Stopped goes through Pause, so a run never begins without its streams and
  // initial headers.
  if (state() == FilterState::Stopped) {
    const HRESULT paused = Pause();
    if (Failed(paused)) return paused;
  }
  setState(FilterState::Running);
  return S_OK;
}

HRESULT AviMux::Stop() {
  std::lock_guard lock(mutex_);
  streams_.clear();
  // Swapping with empty vectors gives their memory back, which clear would keep.
  std::vector<AviOldIndexEntry>().swap(oldIndex_);
  std::vector<std::uint8_t>().swap(scratch_);
  outSample_ = MediaSample();
  setState(FilterState::Stopped);
  return S_OK;
}

AviMux::Stream* AviMux::streamFor(const InputPin& pin) {
  // Pins that were not connected when the run began have no stream and get nullptr.
  for (Stream& stream : streams_)
    if (stream.pin == &pin) return &stream;
  return nullptr;
}

const AviMux::Stream* AviMux::mainStream() const {
  // The first video or DV stream, or else the first stream. It supplies the main header's frame
  // counts, frame period and size.
  for (const Stream& stream : streams_)
    if (stream.kind != StreamKind::Audio) return &stream;
  return streams_.empty() ? nullptr : &streams_.front();
}

HRESULT AviMux::Fail(HRESULT result, const std::string& reason) {
  // Only the first reason is kept. A success code passed in still returns E_FAIL. Once failed_ is
  // set, Receive refuses every sample and EndOfStream writes nothing more.
  if (!failed_) lastError_ = "AVI Mux: " + reason;
  failed_ = true;
  return Failed(result) ? result : E_FAIL;
}

// ---- streaming ----------------------------------------------------------------------------------

// A stream's list is written once for the whole file and its size was fixed when the run began:
// a new type with another format (size, frame rate, sound layout) cannot be described by it.
bool AviMux::CanHoldTypeChange(const Stream& stream, const MediaType& changed) const {
  const MediaType& type = stream.type;
  // Major type, subtype and format type must all stay the same before the format is looked at.
  if (changed.major != type.major || changed.subtype != type.subtype || changed.formatType != type.formatType)
    return false;
  switch (stream.kind) {
    case StreamKind::InterleavedDv:
      return true;  // the DVINFO of the header stays the first one
    case StreamKind::Video: {
      // Video must keep its frame period and bitmap header. Non-DV video must also keep its
      // trailing bytes. DV may change those, because the header keeps the first frame's DVINFO.
      if (changed.format.size() < kVideoInfoHeaderSize || changed.avgTimePerFrame() != type.avgTimePerFrame()) return false;
      if (!SameBytes(BitmapHeader(changed), BitmapHeader(type))) return false;
      return IsDvVideo(type) || SameBytes(std::span<const std::uint8_t>(changed.format).subspan(kVideoInfoHeaderSize),
                                          std::span<const std::uint8_t>(type.format).subspan(kVideoInfoHeaderSize));
    }
    case StreamKind::Audio:
      // Sound is compared on its 16 WAVEFORMAT bytes only. A differing cbSize tail does not
      // matter, since the header stores cbSize 0.
      return changed.format.size() >= kWaveFormatBytes &&
             SameBytes(std::span<const std::uint8_t>(changed.format).first(kWaveFormatBytes),
                       std::span<const std::uint8_t>(type.format).first(kWaveFormatBytes));
  }
  return false;
}

// The sound of a DV stream split again after a muxer is known for sure only from the first frame
// (frames that keep their own sound blocks say their own rate): until a chunk of it is written, the
// header can still say so.
bool AviMux::TakeFormatBeforeFirstChunk(Stream& stream, const MediaType& changed) {
  // Applies only to an audio stream with no bytes written yet, and only to a new type the input
  // would have accepted at connection.
  if (stream.kind != StreamKind::Audio || stream.bytes != 0 || changed.major != MajorType::Audio) return false;
  if (CheckMediaType(*stream.pin, changed) != S_OK) return false;
  stream.type = changed;
  stream.format.assign(changed.format.begin(), changed.format.begin() + kWaveFormatBytes);
  stream.format.resize(kWaveFormatExSize, 0);
  stream.blockAlign = changed.blockAlign();
  stream.bytesPerSecond = changed.avgBytesPerSecond();
  return true;
}

// What only the first frame tells: the DVINFO of a DV stream, the frame size and rate of a type 1 stream.
void AviMux::TakeFirstSample(Stream& stream, const MediaSample& sample) {
  // Set before anything is read, so this runs once per stream per run. Receive calls it only for a
  // sample with data.
  stream.sawFirstSample = true;
  const std::span<const std::uint8_t> frame = sample.data();
  if (stream.dvInfoFromFirstFrame) {
    // Overwrites the DVINFO slot that MakeStream left at the end of the format.
    const auto dvInfo = DvInfoFromFrame(frame);
    std::copy(dvInfo.begin(), dvInfo.end(), stream.format.end() - static_cast<std::ptrdiff_t>(kDvInfoBytes));
  }
  if (stream.kind == StreamKind::InterleavedDv) {
    // The frame length decides the system when it matches a known sequence count; otherwise the
    // system field in the frame header decides.
    const std::optional<int> sequences = SequencesForFrameLength(frame.size());
    const bool system625 = sequences ? *sequences == kSequences625_50 : ReadSystem(frame) == DvSystem::System625_50;
    stream.framePeriod = system625 ? kPalFramePeriod : kNtscFramePeriod;
    stream.width = 720;
    stream.height = system625 ? 576 : 480;
  }
  // Video whose type gave no frame period takes the first sample's duration, or the PAL period if
  // the sample has no usable times.
  if (stream.framePeriod <= 0 && stream.kind != StreamKind::Audio) {
    const auto& times = sample.time();
    stream.framePeriod = times && times->stop > times->start ? times->stop - times->start : kPalFramePeriod;
  }
}

HRESULT AviMux::Receive(InputPin& pin, MediaSample& sample) {
  std::lock_guard lock(mutex_);
  // The checks run in this order: not running, already failed, unknown input, sample after its
  // end, then a type change the header cannot describe.
  if (state() == FilterState::Stopped) return VFW_E_WRONG_STATE;
  if (failed_) return E_FAIL;
  Stream* stream = streamFor(pin);
  if (!stream) return Fail(E_UNEXPECTED, "a sample came on an input that was not connected when the run began");
  if (stream->ended) return Fail(E_UNEXPECTED, "a sample came after the end of its stream");
  // A new type is accepted if the header can still describe it, or if an audio stream can still
  // replace its format before its first chunk.
  if (sample.mediaType() && !CanHoldTypeChange(*stream, *sample.mediaType()) &&
      !TakeFormatBeforeFirstChunk(*stream, *sample.mediaType()))
    return Fail(E_FAIL, "stream " + std::to_string(stream->number) + " changed to a format the file cannot hold (" +
                            sample.mediaType()->describe() + ")");
  // Empty samples are written as chunks but do not count as the first frame.
  if (!stream->sawFirstSample && sample.actualLength() > 0) TakeFirstSample(*stream, sample);
  return WriteChunk(*stream, sample);
}

HRESULT AviMux::WriteChunk(Stream& stream, const MediaSample& sample) {
  const std::span<const std::uint8_t> data = sample.data();
  // 256 MiB per chunk. The length must also fit the chunk header's 32-bit field.
  if (data.size() > kLargestChunk) return Fail(E_FAIL, "a sample is too big for an AVI chunk");
  const std::uint64_t chunkSize = kRiffChunkHeaderSize + PaddedSize(data.size());

  // The form must still hold its indexes after this chunk: ix## entries, and idx1 in the first form.
  const std::uint64_t addedIndex = kStandardIndexEntrySize +
                                   (stream.riffEntries.empty() ? AviStandardIndexChunkSize(0) : 0) +
                                   (firstRiff_ ? kOldIndexEntrySize : 0);
  const std::uint64_t oldIndexBytes = firstRiff_ ? AviOldIndexChunkSize(oldIndex_.size()) : 0;
  // The form's size if this chunk goes in: bytes since the form began, this chunk, the ix## bytes
  // already owed, the idx1 as it stands, and this chunk's index growth.
  const std::uint64_t projected = position_ + chunkSize - riffStart_ + pendingIndexBytes_ + oldIndexBytes + addedIndex;
  // riffHasChunks_ lets a single chunk larger than the limit still go into a fresh form, instead
  // of opening empty forms without end.
  if (projected > riffSizeLimit_ && riffHasChunks_) {
    HRESULT result = CloseRiff();
    if (Succeeded(result)) result = OpenExtensionRiff();
    if (Failed(result)) return result;
  }

  const std::uint64_t offset = position_;
  // With a downstream filter that provides a WriterStream, bytes are written at their offset
  // directly. Otherwise a sample is delivered whose times hold the byte range.
  if (WriterStream* file = DownstreamFile()) {
    // The file writer takes the chunk's header and data where they are, without staging a copy.
    std::array<std::uint8_t, kRiffChunkHeaderSize + 1> header{};
    WriteAviChunkHeader(header, stream.chunkId, static_cast<std::uint32_t>(data.size()));
    // The array is value-initialized, so the pad is a zero byte. The span holds one byte for odd
    // data and none for even.
    const std::span<const std::uint8_t> padding = std::span(header).last(data.size() & 1u);
    if (!file->Seek(offset) || !file->Write(std::span(header).first(kRiffChunkHeaderSize)) || !file->Write(data) ||
        !file->Write(padding))
      return Fail(E_FAIL, "the file writer could not write the data");
  } else {
    outSample_.reserve(static_cast<std::size_t>(chunkSize));
    // Only chunkSize bytes of the reserved buffer are used and sent.
    const std::span<std::uint8_t> out = outSample_.buffer().first(static_cast<std::size_t>(chunkSize));
    WriteAviChunkHeader(out, stream.chunkId, static_cast<std::uint32_t>(data.size()));
    std::copy(data.begin(), data.end(), out.begin() + kRiffChunkHeaderSize);
    if (data.size() & 1u) out.back() = 0;
    outSample_.setActualLength(out.size());
    outSample_.setTime(
        MediaSample::Times{static_cast<std::int64_t>(offset), static_cast<std::int64_t>(offset + chunkSize)});
    const HRESULT delivered = output().Deliver(outSample_);
    if (Failed(delivered)) return Fail(delivered, "the file writer could not write the data");
  }

  // Every DV frame and every block of sound can be started from; other video says so itself.
  const bool keyFrame = stream.kind != StreamKind::Video || IsDvVideo(stream.type) || sample.isSyncPoint();
  if (stream.riffEntries.empty()) pendingIndexBytes_ += AviStandardIndexChunkSize(0);
  pendingIndexBytes_ += kStandardIndexEntrySize;
  // An ix## entry holds the offset of the chunk's data from the movi list start, and the data size
  // with the not-key flag OR'ed into its top bit.
  stream.riffEntries.push_back({static_cast<std::uint32_t>(offset + kRiffChunkHeaderSize - moviListStart_),
                                static_cast<std::uint32_t>(data.size()) | (keyFrame ? 0u : kStandardIndexNotKeyFrame)});
  if (firstRiff_) {
    // idx1 offsets count from just past the movi list's chunk header, so they point at the chunk
    // header, not at the data.
    oldIndex_.push_back({stream.chunkId, keyFrame ? kOldIndexKeyFrame : 0u,
                         static_cast<std::uint32_t>(offset - (moviListStart_ + kRiffChunkHeaderSize)),
                         static_cast<std::uint32_t>(data.size())});
    // Counts the chunks of the first form only, which become the main header's total frames.
    ++stream.firstRiffChunks;
  }
  stream.riffBytes += data.size();
  ++stream.chunks;
  stream.bytes += data.size();
  stream.largestChunk = std::max(stream.largestChunk, static_cast<std::uint32_t>(data.size()));
  riffHasChunks_ = true;
  position_ += chunkSize;
  return S_OK;
}

// Ends the current form: one standard index per stream that has chunks in it, idx1 for the first
// form, then the lengths of the movi list and of the form.
HRESULT AviMux::CloseRiff() {
  for (Stream& stream : streams_) {
    if (stream.riffEntries.empty()) continue;
    // Each form adds one super index entry per stream that has chunks in it. The room for those
    // entries was fixed when the run began.
    if (stream.superIndex.size() >= kSuperIndexReservedEntries)
      return Fail(E_FAIL, "the file is too big for the room kept in its indexes");
    const std::size_t size = AviStandardIndexChunkSize(stream.riffEntries.size());
    scratch_.resize(size);
    WriteAviStandardIndexChunk(scratch_, stream.number, stream.chunkId, moviListStart_, stream.riffEntries);
    const HRESULT written = DeliverAt(position_, scratch_);
    if (Failed(written)) return written;
    const std::uint64_t duration =
        stream.kind == StreamKind::Audio ? stream.riffBytes / stream.blockAlign : stream.riffEntries.size();
    stream.superIndex.push_back({position_, static_cast<std::uint32_t>(size), ClampToU32(duration)});
    position_ += size;
    stream.riffEntries.clear();
    stream.riffBytes = 0;
  }
  // Every ix## owed for this form has now been written.
  pendingIndexBytes_ = 0;
  // The movi list ends before idx1: the old index sits in the first form but outside the movi
  // list.
  const std::uint64_t moviEnd = position_;
  if (firstRiff_) {
    scratch_.resize(AviOldIndexChunkSize(oldIndex_.size()));
    WriteAviOldIndexChunk(scratch_, oldIndex_);
    const HRESULT written = DeliverAt(position_, scratch_);
    if (Failed(written)) return written;
    position_ += scratch_.size();
    // The idx1 entries are written once and never needed again, so their memory goes back now.
    std::vector<AviOldIndexEntry>().swap(oldIndex_);
  }
  // Both lengths leave out the chunk header that holds them.
  const auto moviLength = static_cast<std::uint32_t>(moviEnd - moviListStart_ - kRiffChunkHeaderSize);
  const auto riffLength = static_cast<std::uint32_t>(position_ - riffStart_ - kRiffChunkHeaderSize);
  std::array<std::uint8_t, 2 * kRiffListHeaderSize> headers{};
  HRESULT written = S_OK;
  if (firstRiff_) {
    // The first form's RIFF header belongs to the header area, so its length waits for
    // WriteHeaders.
    firstRiffLength_ = riffLength;  // written with the header area
    WriteAviListHeader(headers, RiffId::List, moviLength, RiffId::Movi);
    written = DeliverAt(moviListStart_, std::span(headers).first(kRiffListHeaderSize));
  } else {
    // The AVIX form header and its movi list header are written together at the form's start.
    WriteAviListHeader(headers, RiffId::Riff, riffLength, MakeFourCC("AVIX"));
    WriteAviListHeader(std::span(headers).subspan(kRiffListHeaderSize), RiffId::List, moviLength, RiffId::Movi);
    written = DeliverAt(riffStart_, headers);
  }
  if (Failed(written)) return written;
  firstRiff_ = false;
  riffHasChunks_ = false;
  return S_OK;
}

HRESULT AviMux::OpenExtensionRiff() {
  // A new form starts where the last one ended, with its movi list right after the form header.
  riffStart_ = position_;
  moviListStart_ = riffStart_ + kRiffListHeaderSize;
  // Lengths are filled in when the form closes.
  std::array<std::uint8_t, 2 * kRiffListHeaderSize> headers{};
  WriteAviListHeader(headers, RiffId::Riff, 0, MakeFourCC("AVIX"));
  WriteAviListHeader(std::span(headers).subspan(kRiffListHeaderSize), RiffId::List, 0, RiffId::Movi);
  const HRESULT written = DeliverAt(riffStart_, headers);
  if (Failed(written)) return written;
  position_ += headers.size();
  return S_OK;
}

// Marks the pin's stream ended. The last stream to end closes the form and rewrites the headers,
// and finished_ keeps that from happening twice.
HRESULT AviMux::EndOfStream(InputPin& pin) {
  HRESULT finished = S_OK;
  {
    std::lock_guard lock(mutex_);
    Stream* stream = streamFor(pin);
    // Ends on unknown pins or while stopped are ignored without error.
    if (!stream || state() == FilterState::Stopped) return S_OK;
    stream->ended = true;
    if (finished_ || failed_) return S_OK;
    if (!std::all_of(streams_.begin(), streams_.end(), [](const Stream& s) { return s.ended; })) return S_OK;
    finished_ = true;
    finished = CloseRiff();
    if (Succeeded(finished)) finished = WriteHeaders();
  }
  // Outside the lock: the writer reports completion, and the graph's owner may call us from there.
  if (Failed(finished)) {
    // The writer never sees the end of the stream, so it keeps nothing; the graph learns why.
    notifyGraph(GraphEvent::ErrorAbort, finished);
    return finished;
  }
  return output().DeliverEndOfStream();
}

// ---- headers ------------------------------------------------------------------------------------

AviHeaderArea AviMux::DescribeHeaders(std::vector<AviWriteStream>& described) {
  described.clear();
  std::uint64_t maxBytesPerSecond = 0;
  std::uint32_t largestChunk = 0;
  for (const Stream& stream : streams_) {
    AviWriteStream out;
    out.handler = stream.handler;
    out.chunkId = stream.chunkId;
    out.format = stream.format;
    out.superIndex = stream.superIndex;
    out.suggestedBufferSize = stream.largestChunk;
    largestChunk = std::max(largestChunk, stream.largestChunk);
    if (stream.kind == StreamKind::Audio) {
      out.type = RiffId::Auds;
      // Scale is the block align and rate the byte rate, so rate/scale gives blocks a second, and
      // length counts blocks.
      out.scale = stream.blockAlign;
      out.rate = stream.bytesPerSecond;
      out.sampleSize = stream.blockAlign;
      out.length = ClampToU32(stream.bytes / stream.blockAlign);
      maxBytesPerSecond += stream.bytesPerSecond;
    } else {
      out.type = stream.kind == StreamKind::InterleavedDv ? RiffId::Iavs : RiffId::Vids;
      // The same PAL fallback is used for the period here, in the main header and in the byte-rate
      // estimate, so they agree.
      const std::int64_t period = stream.framePeriod > 0 ? stream.framePeriod : kPalFramePeriod;
      std::tie(out.scale, out.rate) = ScaleAndRate(period);
      out.length = ClampToU32(stream.chunks);
      if (stream.kind == StreamKind::Video) {
        out.frameWidth = stream.width;
        out.frameHeight = stream.height;
      }
      // An upper estimate from the largest chunk at the frame rate: 120000 bytes at period 400000
      // gives 3,000,000 bytes a second.
      maxBytesPerSecond += std::uint64_t{stream.largestChunk} * 10000000 / static_cast<std::uint64_t>(period);
    }
    described.push_back(out);
  }

  AviHeaderArea area;
  area.streams = described;
  area.info = infoTexts_;
  area.firstRiffLength = firstRiffLength_;
  area.main.maxBytesPerSec = ClampToU32(maxBytesPerSecond);
  // The largest chunk with its header, padded: a 1001-byte chunk gives 1010 if the header is 8
  // bytes.
  area.main.suggestedBufferSize = ClampToU32(PaddedSize(std::uint64_t{largestChunk} + kRiffChunkHeaderSize));
  if (const Stream* main = mainStream()) {
    // The classic total covers the first form only, while the OpenDML total counts every chunk in
    // the file.
    area.main.totalFrames = main->firstRiffChunks;
    area.openDmlTotalFrames = ClampToU32(main->chunks);
    if (main->kind != StreamKind::Audio) {
      const std::int64_t period = main->framePeriod > 0 ? main->framePeriod : kPalFramePeriod;
      // Period / 10 turns 10,000,000ths of a second into microseconds: 400000 becomes 40000.
      area.main.microSecPerFrame = static_cast<std::uint32_t>(period / 10);
      area.main.width = main->width;
      area.main.height = main->height;
    }
  }
  return area;
}

std::size_t AviMux::HeaderAreaSize() {
  // Pause uses this before any chunk exists: the size of the header area for the streams as they
  // start.
  std::vector<AviWriteStream> described;
  return AviMoviListOffset(DescribeHeaders(described));
}

// The header area at offset 0, followed (in the first form) by nothing else: the movi list header
// is written by CloseRiff, or here as a placeholder before any chunk.
HRESULT AviMux::WriteHeaders() {
  std::vector<AviWriteStream> described;
  const AviHeaderArea area = DescribeHeaders(described);
  // Until the run finishes, the file gets a movi list header whose length counts only its type, so
  // what is written so far is still a valid list.
  const bool placeholder = !finished_;
  // Zero-filled, so any room the headers leave unused is written as zeros.
  scratch_.assign(moviListOffset_ + (placeholder ? kRiffListHeaderSize : 0), 0);
  if (!WriteAviHeaderArea(std::span(scratch_).first(moviListOffset_), area))
    return Fail(E_UNEXPECTED, "the headers do not fit the room kept for them");
  if (placeholder)
    WriteAviListHeader(std::span(scratch_).subspan(moviListOffset_), RiffId::List, kEmptyListLength, RiffId::Movi);
  return DeliverAt(0, scratch_);
}

WriterStream* AviMux::DownstreamFile() {
  // Only a running or paused mux looks for the file writer. The downstream filter must implement
  // WriterStreamProvider.
  if (state() == FilterState::Stopped) return nullptr;
  Pin* peer = output().connectedTo();
  auto* provider = peer ? dynamic_cast<WriterStreamProvider*>(&peer->filter()) : nullptr;
  return provider ? provider->writerStream() : nullptr;
}

HRESULT AviMux::DeliverAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  // The sample's times carry the byte range [offset, offset + size) for the writer downstream.
  outSample_.assign(bytes);
  outSample_.setTime(MediaSample::Times{static_cast<std::int64_t>(offset), static_cast<std::int64_t>(offset + bytes.size())});
  const HRESULT delivered = output().Deliver(outSample_);
  return Failed(delivered) ? Fail(delivered, "the file writer could not write the data") : delivered;
}

}  // namespace kelvane::dshow
