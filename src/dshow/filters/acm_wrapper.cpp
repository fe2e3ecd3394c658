// ACM Wrapper: pass-through of PCM sound, or conversion to the set format with libswresample.
#include "dshow/filters/acm_wrapper.h"

#include <algorithm>
#include <vector>

#include "dshow/filters/ffmpeg_support.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

namespace kelvane::dshow {
namespace {

// Formats with more channels or a higher rate than these are not converted; IsConvertiblePcm
// rejects them before working out any sizes.
constexpr std::uint16_t kMostChannels = 64;
constexpr std::uint32_t kHighestSampleRate = 768000;

// swr_free takes the address of the pointer, so the deleter hands it a local copy.
struct ResamplerDeleter {
  void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerDeleter>;

// Used for both pins: any PCM with at least the 16 base bytes of WAVEFORMATEX and nonzero
// channels, rate and block size. Such a format may still be accepted only for pass-through, when
// it is not convertible.
bool IsPcmType(const MediaType& type) {
  return type.major == MajorType::Audio && type.subtype == Subtype::Pcm &&
         type.formatType == FormatType::WaveFormatEx && type.format.size() >= 16 &&
         type.waveFormatTag() == kWaveFormatPcm && type.channels() > 0 && type.samplesPerSecond() > 0 &&
         type.blockAlign() > 0;
}

// PCM the converter handles: whole-byte samples, sizes that agree with each other.
bool IsConvertiblePcm(const MediaType& type) {
  if (!IsPcmType(type)) return false;
  const std::uint16_t bits = type.bitsPerSample();
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (type.channels() > kMostChannels || type.samplesPerSecond() > kHighestSampleRate) return false;
  const std::uint32_t blockAlign = std::uint32_t{type.channels()} * (bits / 8u);
  return type.blockAlign() == blockAlign &&
         std::uint64_t{type.avgBytesPerSecond()} == std::uint64_t{blockAlign} * type.samplesPerSecond();
}

// Only these six fields are compared, so format bytes past them never make two types differ.
bool SameWaveFormat(const MediaType& a, const MediaType& b) {
  return a.waveFormatTag() == b.waveFormatTag() && a.channels() == b.channels() &&
         a.samplesPerSecond() == b.samplesPerSecond() && a.bitsPerSample() == b.bitsPerSample() &&
         a.blockAlign() == b.blockAlign() && a.avgBytesPerSecond() == b.avgBytesPerSecond();
}

// 24-bit samples travel through the resampler as 32-bit ones.
AVSampleFormat ResamplerFormat(std::uint16_t bits) {
  switch (bits) {
    case 8: return AV_SAMPLE_FMT_U8;
    case 16: return AV_SAMPLE_FMT_S16;
    default: return AV_SAMPLE_FMT_S32;
  }
}

// Each 3-byte little-endian sample goes into the top 24 bits with a zero low byte, so the sign
// comes from its last byte. Example: 01 02 80 becomes 0x80020100, a negative value. `values`
// counts samples (frames times channels), not bytes.
void Widen24To32(const std::uint8_t* from, std::size_t values, std::int32_t* to) {
  for (std::size_t i = 0; i < values; ++i, from += 3)
    to[i] = static_cast<std::int32_t>((std::uint32_t{from[0]} << 8) | (std::uint32_t{from[1]} << 16) |
                                      (std::uint32_t{from[2]} << 24));
}

// Keeps the top 24 bits and drops the low byte. Example: 0x80020155 is written as 01 02 80.
void Narrow32To24(const std::int32_t* from, std::size_t values, std::uint8_t* to) {
  for (std::size_t i = 0; i < values; ++i, to += 3) {
    const auto value = static_cast<std::uint32_t>(from[i]);
    to[0] = static_cast<std::uint8_t>(value >> 8);
    to[1] = static_cast<std::uint8_t>(value >> 16);
    to[2] = static_cast<std::uint8_t>(value >> 24);
  }
}

}  // namespace

// State of one resampler run: sizes copied from the two types, scratch buffers that only grow, and
// timing. That timing is a segment's base time plus a count of output frames since then.
struct AcmWrapper::Conversion {
  ResamplerPtr resampler;
  std::uint16_t inputChannels = 0;
  std::uint16_t inputBits = 0;
  std::size_t inputBlockAlign = 0;
  std::uint16_t outputChannels = 0;
  std::uint16_t outputBits = 0;
  std::size_t outputBlockAlign = 0;
  int outputRate = 0;
  // Compared with each sample's type to spot format changes, and used to rebuild the resampler on
  // a new segment or at end of stream.
  MediaType from;  // the input type the resampler was made for

  // Always shorter than one input block between calls to Receive.
  std::vector<std::uint8_t> partialFrame;  // a sample frame cut by a chunk's end
  std::vector<std::int32_t> wideInput;     // 24-bit samples widened
  std::vector<std::int32_t> wideOutput;    // 24-bit samples before narrowing

  // Stays false until StartSegment runs; while false, Flush does nothing and Receive starts a
  // segment.
  bool timingKnown = false;
  std::int64_t baseTime = 0;
  std::int64_t samplesOut = 0;
  bool discontinuityPending = false;
};

AcmWrapper::AcmWrapper() : TransformFilter("ACM Wrapper") {}

AcmWrapper::~AcmWrapper() = default;

HRESULT AcmWrapper::CheckInputType(const MediaType& type) { return IsPcmType(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }

// A set format pins the output. Identical input and output pass as they are, even when not
// convertible; any other pair must be convertible on both sides.
HRESULT AcmWrapper::CheckTransform(const MediaType& input, const MediaType& output) {
  if (!IsPcmType(input) || !IsPcmType(output)) return VFW_E_TYPE_NOT_ACCEPTED;
  if (format_ && !SameWaveFormat(output, *format_)) return VFW_E_TYPE_NOT_ACCEPTED;
  if (SameWaveFormat(input, output)) return S_OK;
  return IsConvertiblePcm(input) && IsConvertiblePcm(output) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// One type is offered: the set format, or else the input's own type.
HRESULT AcmWrapper::GetOutputMediaType(int position, MediaType& type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  type = format_ ? *format_ : inputType();
  return S_OK;
}

// Example: 192000 bytes per second gives 19200. The block size is the floor, so at least one
// sample frame always fits.
HRESULT AcmWrapper::DecideBufferSize(std::size_t& bufferSize) {
  // A tenth of a second to begin with; the buffer grows when a chunk needs more.
  bufferSize = std::max<std::size_t>(outputType().avgBytesPerSecond() / 10, outputType().blockAlign());
  return S_OK;
}

// Receive handles every sample itself and never calls this.
HRESULT AcmWrapper::Transform(MediaSample&, MediaSample&) { return E_UNEXPECTED; }

// Only while stopped. An input connected with a non-convertible type can only pass through, so
// then only that exact format is accepted.
HRESULT AcmWrapper::SetFormat(const MediaType& format) {
  if (state() != FilterState::Stopped) return VFW_E_NOT_STOPPED;
  if (!IsConvertiblePcm(format)) return VFW_E_TYPE_NOT_ACCEPTED;
  if (input().isConnected() && !IsConvertiblePcm(inputType()) && !SameWaveFormat(inputType(), format))
    return VFW_E_TYPE_NOT_ACCEPTED;
  InputPin* downstream = output().connectedInput();
  if (!downstream) {
    format_ = format;
    return S_OK;
  }
  // Connected: connect again with the new format, as a reconnection would.
  if (downstream->filter().state() != FilterState::Stopped) return VFW_E_NOT_STOPPED;
  if (Failed(downstream->CheckMediaType(format))) return VFW_E_TYPE_NOT_ACCEPTED;
  const std::optional<MediaType> previousFormat = format_;
  const MediaType previousType = outputType();
  DisconnectPin(output());
  // format_ is set before reconnecting because CheckTransform and GetOutputMediaType read it.
  // Under the old value the new type would be refused.
  format_ = format;
  const HRESULT connected = ConnectPins(output(), *downstream, &format);
  if (Succeeded(connected)) return S_OK;
  // Restored in the same order before going back to the previous type; the result of that
  // reconnection is not checked.
  format_ = previousFormat;
  ConnectPins(output(), *downstream, &previousType);
  return VFW_E_TYPE_NOT_ACCEPTED;
}

// The set format comes first, then the output connection, then the input connection.
HRESULT AcmWrapper::GetFormat(MediaType& format) const {
  if (format_) {
    format = *format_;
    return S_OK;
  }
  if (output().isConnected()) {
    format = outputType();
    return S_OK;
  }
  if (input().isConnected()) {
    format = inputType();
    return S_OK;
  }
  return VFW_E_NOT_CONNECTED;
}

// Conversion is only set up when both pins are connected and their formats differ.
HRESULT AcmWrapper::StartStreaming() {
  conversion_.reset();
  // A wrapper left unconnected in a graph (a file with one sound stream) has nothing to do.
  passThrough_ = !input().isConnected() || !output().isConnected() || SameWaveFormat(inputType(), outputType());
  if (passThrough_) return S_OK;
  return StartConversion(inputType());
}

// conversion_ is replaced only once everything succeeds, so on failure the previous conversion
// stays in place.
HRESULT AcmWrapper::StartConversion(const MediaType& from) {
  const MediaType& to = outputType();
  if (!IsConvertiblePcm(from) || !IsConvertiblePcm(to)) return VFW_E_TYPE_NOT_ACCEPTED;
  auto conversion = std::make_unique<Conversion>();
  conversion->inputChannels = from.channels();
  conversion->inputBits = from.bitsPerSample();
  conversion->inputBlockAlign = from.blockAlign();
  conversion->outputChannels = to.channels();
  conversion->outputBits = to.bitsPerSample();
  conversion->outputBlockAlign = to.blockAlign();
  conversion->outputRate = static_cast<int>(to.samplesPerSecond());
  conversion->from = from;

  AVChannelLayout inputLayout{};
  AVChannelLayout outputLayout{};
  av_channel_layout_default(&inputLayout, from.channels());
  av_channel_layout_default(&outputLayout, to.channels());
  // The context goes into the owning pointer before the result is checked, so the early returns
  // below free it.
  SwrContext* created = nullptr;
  const int made = swr_alloc_set_opts2(
      &created, &outputLayout, ResamplerFormat(to.bitsPerSample()), static_cast<int>(to.samplesPerSecond()),
      &inputLayout, ResamplerFormat(from.bitsPerSample()), static_cast<int>(from.samplesPerSecond()), 0, nullptr);
  av_channel_layout_uninit(&inputLayout);
  av_channel_layout_uninit(&outputLayout);
  conversion->resampler.reset(created);
  if (made < 0) return E_FAIL;
  // Mono becomes the same sound on both sides, and stereo their average, at the level it had.
  if (from.channels() == 1 && to.channels() == 2) {
    const double monoToStereo[2] = {1.0, 1.0};
    if (swr_set_matrix(conversion->resampler.get(), monoToStereo, 1) < 0) return E_FAIL;
  } else if (from.channels() == 2 && to.channels() == 1) {
    const double stereoToMono[2] = {0.5, 0.5};
    if (swr_set_matrix(conversion->resampler.get(), stereoToMono, 2) < 0) return E_FAIL;
  }
  if (swr_init(conversion->resampler.get()) < 0) return E_FAIL;
  conversion_ = std::move(conversion);
  return S_OK;
}

// Also drops any partial frame and samples still buffered in the resampler.
HRESULT AcmWrapper::StopStreaming() {
  conversion_.reset();
  return S_OK;
}

// A new segment (the first chunk, or a seek): what the resampler holds belongs before it.
void AcmWrapper::StartSegment(const MediaSample& first) {
  Conversion& conversion = *conversion_;
  if (conversion.timingKnown) {
    const HRESULT restarted = StartConversion(MediaType(conversion.from));
    if (Failed(restarted) || !conversion_) return;
  }
  Conversion& fresh = *conversion_;
  fresh.partialFrame.clear();
  fresh.timingKnown = true;
  // Output times restart from this chunk's start, or 0 if it has none, and the first chunk
  // delivered is marked as a discontinuity.
  fresh.baseTime = first.time() ? first.time()->start : 0;
  fresh.samplesOut = 0;
  fresh.discontinuityPending = true;
}

HRESULT AcmWrapper::Receive(MediaSample& sample) {
  // Samples pass untouched until one arrives with a type different from the output's.
  if (passThrough_) {
    if (!sample.mediaType() || SameWaveFormat(*sample.mediaType(), outputType())) return output().Deliver(sample);
    // The sound changed format on its way: convert from here on.
    passThrough_ = false;
  }
  // A new converter is made on the first converted sample after pass-through, or when the input
  // type changes on the way.
  if (sample.mediaType() && (!conversion_ || !SameWaveFormat(*sample.mediaType(), conversion_->from))) {
    const MediaType changed = *sample.mediaType();
    if (!IsConvertiblePcm(changed)) return VFW_E_TYPE_NOT_ACCEPTED;
    std::int64_t baseTime = 0;
    std::int64_t samplesOut = 0;
    const bool continuing = conversion_ && conversion_->timingKnown;
    // The old converter is drained first in its own format. Its base time and frame count are then
    // carried over, so output times continue without a jump.
    if (continuing) {
      const HRESULT flushed = Flush();
      if (Failed(flushed)) return flushed;
      baseTime = conversion_->baseTime;
      samplesOut = conversion_->samplesOut;
    }
    const HRESULT started = StartConversion(changed);
    if (Failed(started)) return started;
    if (continuing) {
      conversion_->timingKnown = true;
      conversion_->baseTime = baseTime;
      conversion_->samplesOut = samplesOut;
    }
  }
  if (!conversion_) return E_UNEXPECTED;
  // Reached on the first chunk, or on a discontinuity such as a seek.
  if (!conversion_->timingKnown || sample.isDiscontinuity()) StartSegment(sample);
  if (!conversion_) return E_FAIL;
  Conversion& conversion = *conversion_;

  std::span<const std::uint8_t> bytes = sample.data();
  const std::size_t frameSize = conversion.inputBlockAlign;
  // Example: 4-byte frames, 3 bytes held and a 10-byte chunk. One byte completes a frame, which is
  // converted alone; 9 bytes remain, which give 2 frames and 1 held byte. A chunk too short to
  // complete the frame is only appended.
  if (!conversion.partialFrame.empty()) {
    const std::size_t taken = std::min(frameSize - conversion.partialFrame.size(), bytes.size());
    conversion.partialFrame.insert(conversion.partialFrame.end(), bytes.begin(),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(taken));
    bytes = bytes.subspan(taken);
    if (conversion.partialFrame.size() < frameSize) return S_OK;
    const HRESULT converted = Convert(conversion.partialFrame.data(), 1);
    conversion.partialFrame.clear();
    if (Failed(converted)) return converted;
  }
  const std::size_t frames = bytes.size() / frameSize;
  if (frames > 0) {
    const HRESULT converted = Convert(bytes.data(), static_cast<int>(std::min<std::size_t>(frames, INT32_MAX / 4)));
    if (Failed(converted)) return converted;
  }
  conversion.partialFrame.assign(bytes.begin() + static_cast<std::ptrdiff_t>(frames * frameSize), bytes.end());
  return S_OK;
}

// Converts `frameCount` sample frames (none: what the resampler holds) and gives the result.
HRESULT AcmWrapper::Convert(const std::uint8_t* frames, int frameCount) {
  Conversion& conversion = *conversion_;
  const std::uint8_t* input = frames;
  if (frames && conversion.inputBits == 24) {
    const std::size_t values = static_cast<std::size_t>(frameCount) * conversion.inputChannels;
    if (conversion.wideInput.size() < values) conversion.wideInput.resize(values);
    Widen24To32(frames, values, conversion.wideInput.data());
    input = reinterpret_cast<const std::uint8_t*>(conversion.wideInput.data());
  }
  // Upper bound on the output frames for this input plus what the resampler holds; space for that
  // many is reserved before the pointer is taken.
  const int capacity = swr_get_out_samples(conversion.resampler.get(), frames ? frameCount : 0);
  if (capacity < 0) return E_FAIL;
  if (capacity == 0) return S_OK;

  MediaSample& out = outputSample();
  out.reserve(static_cast<std::size_t>(capacity) * conversion.outputBlockAlign);
  std::uint8_t* destination = out.pointer();
  // 24-bit output is written as 32-bit into scratch, then narrowed straight into the sample.
  if (conversion.outputBits == 24) {
    const std::size_t values = static_cast<std::size_t>(capacity) * conversion.outputChannels;
    if (conversion.wideOutput.size() < values) conversion.wideOutput.resize(values);
    destination = reinterpret_cast<std::uint8_t*>(conversion.wideOutput.data());
  }
  std::uint8_t* outputPlanes[1] = {destination};
  const std::uint8_t* inputPlanes[1] = {input};
  const int converted = swr_convert(conversion.resampler.get(), outputPlanes, capacity, frames ? inputPlanes : nullptr,
                                    frames ? frameCount : 0);
  if (converted < 0) return E_FAIL;
  if (converted == 0) return S_OK;
  if (conversion.outputBits == 24)
    Narrow32To24(conversion.wideOutput.data(), static_cast<std::size_t>(converted) * conversion.outputChannels,
                 out.pointer());

  // The reused output sample is cleared before its length, times and flags are set.
  out.resetProperties();
  out.setActualLength(static_cast<std::size_t>(converted) * conversion.outputBlockAlign);
  // Times come from the running frame count, so rounding does not add up. Example at 48000: 4800
  // frames before gives start 1000000 in 100 ns units; 480 more give stop 1100000.
  const std::int64_t start = conversion.baseTime + av_rescale(conversion.samplesOut, 10000000, conversion.outputRate);
  conversion.samplesOut += converted;
  const std::int64_t stop = conversion.baseTime + av_rescale(conversion.samplesOut, 10000000, conversion.outputRate);
  out.setTime(MediaSample::Times{start, stop});
  out.setSyncPoint(true);
  // Only the first chunk delivered after StartSegment carries the flag.
  out.setDiscontinuity(conversion.discontinuityPending);
  conversion.discontinuityPending = false;
  return output().Deliver(out);
}

// Drains what the resampler holds, with the current segment's times.
HRESULT AcmWrapper::Flush() {
  if (!conversion_ || !conversion_->timingKnown) return S_OK;
  return Convert(nullptr, 0);
}

HRESULT AcmWrapper::EndOfStream(InputPin& pin) {
  // The results of the drain and the rebuild are ignored. The new converter has no timing, so the
  // next chunk starts a segment at its own time.
  if (conversion_ && state() != FilterState::Stopped && conversion_->timingKnown) {
    Flush();
    // The next chunk (after a seek) starts afresh.
    StartConversion(MediaType(conversion_->from));
  }
  return TransformFilter::EndOfStream(pin);
}

// Keeps the input's channels and bits, and rewrites only its rate and byte rate before setting the
// format. Example: stereo 16-bit at 48000 gives 2*48000*2 = 192000 bytes per second. Returns
// S_FALSE without change when there is no graph, no connected input or no WAVEFORMATEX.
HRESULT SetAudioRate(AcmWrapper& wrapper, std::uint32_t rate) {
  if (!wrapper.graph()) return S_FALSE;
  const InputPin* input = wrapper.inputPin(0);
  if (!input || !input->isConnected()) return S_FALSE;
  MediaType type = input->connectionMediaType();
  if (type.formatType != FormatType::WaveFormatEx || type.format.size() < 16) return S_FALSE;
  const std::uint64_t bytesPerSecond = std::uint64_t{type.channels()} * rate * (type.bitsPerSample() / 8u);
  WriteLE32(type.format, WaveFormatField::SamplesPerSec, rate);
  WriteLE32(type.format, WaveFormatField::AvgBytesPerSec, static_cast<std::uint32_t>(bytesPerSecond));
  return wrapper.SetFormat(type);
}

}  // namespace kelvane::dshow
