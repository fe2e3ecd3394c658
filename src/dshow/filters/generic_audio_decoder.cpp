// Audio Decompressor on libavcodec (codec from the WAVE format tag) and its parsers, libswresample for 16-bit PCM.
#include "dshow/filters/generic_audio_decoder.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "dshow/filters/ffmpeg_support.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

namespace kelvane::dshow {
namespace {

// Float samples are mapped to a decoder only at 32 or 64 bits; any other depth with this tag gives
// no codec and the type is refused.
constexpr std::uint16_t kWaveFormatIeeeFloat = 3;
// With this tag the real format is read from the sub-format instead of the tag field.
constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;
// WAVEFORMATEXTENSIBLE: the sub-format GUID, whose first two bytes are the format tag it stands for.
constexpr std::size_t kExtensibleSubFormatOffset = 24;
// The size of a whole WAVEFORMATEXTENSIBLE block; a shorter block, or a cbSize too small to cover
// its extension, gives tag 0.
constexpr std::size_t kExtensibleSize = 40;
// Inputs above this channel count or sample rate are refused in CheckInputType before any decoder
// is made.
constexpr std::uint16_t kMostChannels = 64;
constexpr std::uint32_t kHighestSampleRate = 768000;

// Lets a unique_ptr close a parser with av_parser_close when it is replaced or the decoding state
// goes.
struct ParserDeleter {
  void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
};
struct ResamplerDeleter {
  // swr_free takes the address of a pointer; the parameter's own copy is what gets cleared.
  void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};
using ParserPtr = std::unique_ptr<AVCodecParserContext, ParserDeleter>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerDeleter>;

// The format tag the block stands for, and whether it is the extensible form.
std::uint16_t EffectiveFormatTag(std::span<const std::uint8_t> waveFormat, bool& extensible) {
  const std::uint16_t tag = ReadLE16(waveFormat, WaveFormatField::FormatTag);
  extensible = tag == kWaveFormatExtensible;
  if (!extensible) return tag;
  // Tag 0 counts as "no codec" in CodecIdForWaveFormat, so a damaged extensible block is refused
  // rather than read past its end.
  if (waveFormat.size() < kExtensibleSize || ReadLE16(waveFormat, 16) < kExtensibleSize - kWaveFormatExSize) return 0;
  return ReadLE16(waveFormat, kExtensibleSubFormatOffset);
}

// Integer PCM is chosen by bit depth alone: 8 bits unsigned, 16, 24 and 32 signed little-endian;
// any other depth gives AV_CODEC_ID_NONE.
AVCodecID PcmCodecFor(std::uint16_t tag, std::uint16_t bits) {
  if (tag == kWaveFormatIeeeFloat)
    return bits == 64 ? AV_CODEC_ID_PCM_F64LE : bits == 32 ? AV_CODEC_ID_PCM_F32LE : AV_CODEC_ID_NONE;
  switch (bits) {
    case 8: return AV_CODEC_ID_PCM_U8;
    case 16: return AV_CODEC_ID_PCM_S16LE;
    case 24: return AV_CODEC_ID_PCM_S24LE;
    case 32: return AV_CODEC_ID_PCM_S32LE;
    default: return AV_CODEC_ID_NONE;
  }
}

// Codecs whose frames carry their own headers: a parser cuts chunks into frames.
bool NeedsFrameParser(AVCodecID id, bool hasExtradata) {
  switch (id) {
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3:
    case AV_CODEC_ID_DTS: return true;
    // With set-up data the AAC frames are raw and whole per chunk; without it they are taken as
    // ADTS, which carries headers to cut on.
    case AV_CODEC_ID_AAC: return !hasExtradata;  // ADTS frames; raw frames come with their set-up data
    default: return false;
  }
}

// Codecs that decode whole blocks of nBlockAlign bytes (PCM variants, ADPCM, GSM).
bool DecodesWholeBlocks(AVCodecID id) {
  // The range rests on libavcodec's numbering, where the PCM and ADPCM identifiers come before
  // AMR_NB.
  return (id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_AMR_NB) || id == AV_CODEC_ID_GSM_MS;
}

// av_channel_layout_compare gives 0 only for equal layouts.
bool SameLayout(const AVChannelLayout& a, const AVChannelLayout& b) { return av_channel_layout_compare(&a, &b) == 0; }

}  // namespace

// Per-stream state, made by StartStreaming and dropped by StopStreaming; every other member
// dereferences decoding_ and so must only run while it exists.
struct GenericAudioDecoder::Decoding {
  // AVChannelLayout can own an allocated channel map, so both layouts are uninitialised by hand.
  ~Decoding() {
    av_channel_layout_uninit(&resamplerLayout);
    av_channel_layout_uninit(&outputLayout);
  }

  CodecContextPtr codec;
  FramePtr decoded;
  PacketPtr packet;
  ParserPtr parser;
  AVCodecID codecId = AV_CODEC_ID_NONE;

  // Zero when chunks go to the decoder as they come.
  std::size_t blockAlign = 0;              // whole blocks only, when the codec needs them
  std::vector<std::uint8_t> pendingBytes;  // the start of a block cut by a chunk's end

  ResamplerPtr resampler;
  // -1 matches no sample format, so the first frame always builds a converter.
  int resamplerFormat = -1;
  int resamplerRate = 0;
  AVChannelLayout resamplerLayout{};
  AVChannelLayout outputLayout{};
  int outputRate = 0;
  std::size_t outputBlockAlign = 0;

  // False until the first chunk and again after Drain; Receive then starts a new segment.
  bool timingKnown = false;
  std::int64_t baseTime = 0;
  // Output times are baseTime + samplesOut x 10^7 / outputRate, so they follow the samples given,
  // not the input's chunk times.
  std::int64_t samplesOut = 0;
  bool discontinuityPending = false;
};

GenericAudioDecoder::GenericAudioDecoder() : TransformFilter("Audio Decompressor") {}

GenericAudioDecoder::~GenericAudioDecoder() = default;

int GenericAudioDecoder::CodecIdForWaveFormat(std::span<const std::uint8_t> waveFormat) {
  // 16 bytes hold the fields up to bits per sample, the last one read here.
  if (waveFormat.size() < 16) return 0;
  bool extensible = false;
  const std::uint16_t tag = EffectiveFormatTag(waveFormat, extensible);
  const std::uint16_t bits = ReadLE16(waveFormat, WaveFormatField::BitsPerSample);
  AVCodecID id = AV_CODEC_ID_NONE;
  if (tag == kWaveFormatPcm || tag == kWaveFormatIeeeFloat) {
    id = PcmCodecFor(tag, bits);
  } else if (tag != 0) {
    // av_codec_get_id takes a null-terminated list of tables.
    const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
    id = av_codec_get_id(tables, tag);
  }
  // The identifier must also be audio and have a decoder in this libavcodec build.
  if (id == AV_CODEC_ID_NONE || avcodec_get_type(id) != AVMEDIA_TYPE_AUDIO || !avcodec_find_decoder(id)) return 0;
  return static_cast<int>(id);
}

HRESULT GenericAudioDecoder::CheckInputType(const MediaType& type) {
  if (type.major != MajorType::Audio || type.formatType != FormatType::WaveFormatEx || type.format.size() < 16)
    return VFW_E_TYPE_NOT_ACCEPTED;
  // Plain PCM needs no decoder.
  if (type.waveFormatTag() == kWaveFormatPcm) return VFW_E_TYPE_NOT_ACCEPTED;
  if (type.channels() == 0 || type.channels() > kMostChannels || type.samplesPerSecond() == 0 ||
      type.samplesPerSecond() > kHighestSampleRate)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return CodecIdForWaveFormat(type.format) != 0 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT GenericAudioDecoder::GetOutputMediaType(int position, MediaType& type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  // The only output offered: 16-bit PCM with the input's channels and rate.
  type = MakePcmAudioType(inputType().channels(), inputType().samplesPerSecond(), 16);
  return S_OK;
}

HRESULT GenericAudioDecoder::CheckTransform(const MediaType& input, const MediaType& output) {
  if (Failed(CheckInputType(input))) return VFW_E_TYPE_NOT_ACCEPTED;
  if (output.major != MajorType::Audio || output.subtype != Subtype::Pcm ||
      output.formatType != FormatType::WaveFormatEx || output.format.size() < 16)
    return VFW_E_TYPE_NOT_ACCEPTED;
  const MediaType expected = MakePcmAudioType(input.channels(), input.samplesPerSecond(), 16);
  // Block alignment is checked too: 16-bit samples need channels x 2 bytes per sample frame.
  if (output.waveFormatTag() != kWaveFormatPcm || output.channels() != expected.channels() ||
      output.samplesPerSecond() != expected.samplesPerSecond() || output.bitsPerSample() != 16 ||
      output.blockAlign() != expected.blockAlign())
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT GenericAudioDecoder::DecideBufferSize(std::size_t& bufferSize) {
  // A tenth of a second to begin with; the buffer grows when a frame needs more.
  bufferSize = std::max<std::size_t>(outputType().avgBytesPerSecond() / 10, outputType().blockAlign());
  return S_OK;
}

// Reaching this is an error, as Receive never calls it.
HRESULT GenericAudioDecoder::Transform(MediaSample&, MediaSample&) { return E_UNEXPECTED; }

HRESULT GenericAudioDecoder::StartStreaming() {
  if (!input().isConnected()) return S_OK;  // nothing will come
  const MediaType& type = inputType();
  const auto id = static_cast<AVCodecID>(CodecIdForWaveFormat(type.format));
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) return VFW_E_TYPE_NOT_ACCEPTED;
  auto decoding = std::make_unique<Decoding>();
  decoding->codecId = id;
  decoding->codec.reset(avcodec_alloc_context3(codec));
  decoding->decoded.reset(av_frame_alloc());
  decoding->packet.reset(av_packet_alloc());
  // decoding_ stays empty on this or any later failure, so Receive answers E_UNEXPECTED and the
  // partly built state is freed with the local pointer.
  if (!decoding->codec || !decoding->decoded || !decoding->packet) return E_OUTOFMEMORY;

  AVCodecContext& context = *decoding->codec;
  bool extensible = false;
  context.codec_tag = EffectiveFormatTag(type.format, extensible);
  context.sample_rate = static_cast<int>(type.samplesPerSecond());
  av_channel_layout_default(&context.ch_layout, type.channels());
  context.block_align = type.blockAlign();
  // Bytes per second times 8 gives bits per second.
  context.bit_rate = static_cast<std::int64_t>(type.avgBytesPerSecond()) * 8;
  context.bits_per_coded_sample = type.bitsPerSample();
  // The bytes after the WAVEFORMATEX (cbSize of them, as far as the block goes) are the codec's
  // set-up data; those of the extensible form describe the channels, not the codec.
  if (!extensible && type.format.size() > kWaveFormatExSize) {
    const std::size_t extraSize =
        std::min<std::size_t>(ReadLE16(type.format, 16), type.format.size() - kWaveFormatExSize);
    if (extraSize > 0) {
      // av_mallocz zeroes the padding that libavcodec expects after set-up data.
      context.extradata = static_cast<std::uint8_t*>(av_mallocz(extraSize + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!context.extradata) return E_OUTOFMEMORY;
      std::memcpy(context.extradata, type.format.data() + kWaveFormatExSize, extraSize);
      context.extradata_size = static_cast<int>(extraSize);
    }
  }
  if (avcodec_open2(&context, codec, nullptr) < 0) return E_FAIL;

  // Decided after opening, from the set-up data actually handed to the codec.
  if (NeedsFrameParser(id, context.extradata_size > 0)) {
    decoding->parser.reset(av_parser_init(id));  // without one, chunks are taken as whole frames
  } else if (DecodesWholeBlocks(id) && type.blockAlign() > 0) {
    decoding->blockAlign = type.blockAlign();
  }

  // The output is the stream's own rate and channels (CheckTransform holds the connection to it).
  decoding->outputRate = static_cast<int>(type.samplesPerSecond());
  // Two bytes per sample for each channel, interleaved.
  decoding->outputBlockAlign = std::size_t{type.channels()} * 2;
  av_channel_layout_default(&decoding->outputLayout, type.channels());
  // Published only once complete, so no member sees a half-built state.
  decoding_ = std::move(decoding);
  return S_OK;
}

HRESULT GenericAudioDecoder::StopStreaming() {
  decoding_.reset();
  return S_OK;
}

// A new segment (the first chunk, or a seek): what the decoder still holds belongs before it.
void GenericAudioDecoder::StartSegment(const MediaSample& first) {
  Decoding& decoding = *decoding_;
  // The codec is flushed and the parser made afresh, so bytes of the old position never join those
  // of the new.
  avcodec_flush_buffers(decoding.codec.get());
  if (decoding.parser) decoding.parser.reset(av_parser_init(decoding.codecId));
  decoding.pendingBytes.clear();
  // A new converter is made by the next frame; samples the old one still held are dropped with it.
  decoding.resampler.reset();
  decoding.timingKnown = true;
  // Times restart from the first chunk's start, or 0 when it has none.
  decoding.baseTime = first.time() ? first.time()->start : 0;
  decoding.samplesOut = 0;
  decoding.discontinuityPending = true;
}

HRESULT GenericAudioDecoder::Receive(MediaSample& sample) {
  if (!decoding_) return E_UNEXPECTED;
  Decoding& decoding = *decoding_;
  if (!decoding.timingKnown || sample.isDiscontinuity()) StartSegment(sample);
  std::span<const std::uint8_t> bytes = sample.data();

  if (decoding.parser) {
    while (!bytes.empty()) {
      std::uint8_t* frame = nullptr;
      int frameSize = 0;
      // av_parser_parse2 takes an int size; larger chunks go in several passes of the loop.
      const int chunkPart = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX / 2));
      const int used = av_parser_parse2(decoding.parser.get(), decoding.codec.get(), &frame, &frameSize, bytes.data(),
                                        chunkPart, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      // A parser error abandons the rest of the chunk.
      if (used < 0) break;
      bytes = bytes.subspan(static_cast<std::size_t>(used));
      if (frameSize > 0) {
        const HRESULT decoded = DecodePacket({frame, static_cast<std::size_t>(frameSize)});
        if (Failed(decoded)) return decoded;
      }
      // Neither bytes taken nor a frame given: stopping keeps the loop from spinning.
      if (used == 0 && frameSize == 0) break;
    }
    return S_OK;
  }

  if (decoding.blockAlign > 0) {
    // Whole blocks only; the start of a block cut by the chunk's end waits for the next chunk.
    std::vector<std::uint8_t>& pending = decoding.pendingBytes;
    if (!pending.empty()) {
      // Example with 1024-byte blocks: 300 bytes pending and a 2000-byte chunk take 724 bytes to
      // finish the block, then 1024 of the remaining 1276 go whole and 252 wait.
      const std::size_t missing = decoding.blockAlign - pending.size();
      const std::size_t taken = std::min(missing, bytes.size());
      pending.insert(pending.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
      bytes = bytes.subspan(taken);
      if (pending.size() < decoding.blockAlign) return S_OK;
      const HRESULT decoded = DecodePacket(pending);
      pending.clear();
      if (Failed(decoded)) return decoded;
    }
    const std::size_t whole = bytes.size() - bytes.size() % decoding.blockAlign;
    if (whole > 0) {
      const HRESULT decoded = DecodePacket(bytes.first(whole));
      if (Failed(decoded)) return decoded;
    }
    // Always fewer than blockAlign bytes remain here.
    pending.assign(bytes.begin() + static_cast<std::ptrdiff_t>(whole), bytes.end());
    return S_OK;
  }

  // No parser and no block size: each chunk is one packet.
  return DecodePacket(bytes);
}

HRESULT GenericAudioDecoder::DecodePacket(std::span<const std::uint8_t> bytes) {
  Decoding& decoding = *decoding_;
  // An empty packet would tell the decoder that the stream has ended.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return S_OK;
  AVPacket& packet = *decoding.packet;
  av_packet_unref(&packet);
  packet.data = const_cast<std::uint8_t*>(bytes.data());  // the decoder copies what it keeps
  packet.size = static_cast<int>(bytes.size());
  // A packet the decoder refuses (damage) gives no sound; the frames before it may still be waiting.
  if (avcodec_send_packet(decoding.codec.get(), &packet) == AVERROR(EAGAIN)) {
    const HRESULT received = ReceiveFrames();
    if (Failed(received)) return received;
    avcodec_send_packet(decoding.codec.get(), &packet);
  }
  // The packet pointed into the caller's bytes only for the send; it is cleared so no later use
  // reaches them.
  packet.data = nullptr;
  packet.size = 0;
  return ReceiveFrames();
}

HRESULT GenericAudioDecoder::ReceiveFrames() {
  Decoding& decoding = *decoding_;
  AVFrame& frame = *decoding.decoded;
  while (true) {
    const int received = avcodec_receive_frame(decoding.codec.get(), &frame);
    // EAGAIN and EOF both mean nothing more is ready now.
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return S_OK;
    if (received < 0) return S_OK;  // a frame the decoder gave up on
    // Frames without samples, rate or channels cannot be converted and are skipped.
    if (frame.nb_samples <= 0 || frame.sample_rate <= 0 || frame.ch_layout.nb_channels <= 0) {
      av_frame_unref(&frame);
      continue;
    }
    AVChannelLayout layout{};
    // An unspecified order becomes the default layout for that channel count, which swresample can
    // work with.
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&layout, frame.ch_layout.nb_channels);
    else
      av_channel_layout_copy(&layout, &frame.ch_layout);
    if (!decoding.resampler || decoding.resamplerFormat != frame.format ||
        decoding.resamplerRate != frame.sample_rate || !SameLayout(decoding.resamplerLayout, layout)) {
      // The decoder's output changed: what the old converter holds goes first.
      const HRESULT flushed = FlushResampler();
      if (Failed(flushed)) {
        av_channel_layout_uninit(&layout);
        av_frame_unref(&frame);
        return flushed;
      }
      SwrContext* created = nullptr;
      // The output is fixed (16-bit at the stream's declared rate and layout), so frames of
      // another rate or channel count are resampled or remixed to it.
      const int made =
          swr_alloc_set_opts2(&created, &decoding.outputLayout, AV_SAMPLE_FMT_S16, decoding.outputRate, &layout,
                              static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
      // Owned before checking, so a context that fails to initialise is still freed.
      decoding.resampler.reset(created);
      if (made < 0 || swr_init(decoding.resampler.get()) < 0) {
        decoding.resampler.reset();
        av_channel_layout_uninit(&layout);
        av_frame_unref(&frame);
        return E_FAIL;
      }
      decoding.resamplerFormat = frame.format;
      decoding.resamplerRate = frame.sample_rate;
      // The old layout is uninitialised first, as the copy does not free it.
      av_channel_layout_uninit(&decoding.resamplerLayout);
      av_channel_layout_copy(&decoding.resamplerLayout, &layout);
    }
    av_channel_layout_uninit(&layout);
    const HRESULT delivered = ConvertAndDeliver(frame.extended_data, frame.nb_samples);
    av_frame_unref(&frame);
    if (Failed(delivered)) return delivered;
  }
}

HRESULT GenericAudioDecoder::ConvertAndDeliver(const std::uint8_t* const* planes, int sampleCount) {
  Decoding& decoding = *decoding_;
  if (!decoding.resampler) return S_OK;
  // An upper bound for this input plus what the converter holds.
  const int capacity = swr_get_out_samples(decoding.resampler.get(), sampleCount);
  if (capacity < 0) return E_FAIL;
  if (capacity == 0) return S_OK;
  MediaSample& out = outputSample();
  // Grows the output buffer when the frame needs more than DecideBufferSize gave.
  out.reserve(static_cast<std::size_t>(capacity) * decoding.outputBlockAlign);
  // One destination plane, as 16-bit output is interleaved.
  std::uint8_t* destination[1] = {out.pointer()};
  const int converted = swr_convert(decoding.resampler.get(), destination, capacity,
                                    const_cast<const std::uint8_t**>(planes), sampleCount);
  if (converted < 0) return E_FAIL;
  return DeliverConverted(converted);
}

// Gives `sampleCount` samples already in the output buffer, timed after those given before.
HRESULT GenericAudioDecoder::DeliverConverted(int sampleCount) {
  Decoding& decoding = *decoding_;
  if (sampleCount <= 0) return S_OK;
  MediaSample& out = outputSample();
  out.resetProperties();
  out.setActualLength(static_cast<std::size_t>(sampleCount) * decoding.outputBlockAlign);
  // av_rescale rounds to nearest: 1152 samples at 44100 Hz end at 11520000000 / 44100 = 261224.49,
  // so 261224; both ends come from the running total, so rounding never builds up.
  const std::int64_t start = decoding.baseTime + av_rescale(decoding.samplesOut, 10000000, decoding.outputRate);
  decoding.samplesOut += sampleCount;
  const std::int64_t stop = decoding.baseTime + av_rescale(decoding.samplesOut, 10000000, decoding.outputRate);
  out.setTime(MediaSample::Times{start, stop});
  out.setSyncPoint(true);
  // Only the first delivery after a segment start is marked.
  out.setDiscontinuity(decoding.discontinuityPending);
  decoding.discontinuityPending = false;
  return output().Deliver(out);
}

HRESULT GenericAudioDecoder::FlushResampler() {
  if (!decoding_->resampler) return S_OK;
  // No input and a count of 0 make swr_convert give out the samples it holds.
  return ConvertAndDeliver(nullptr, 0);
}

// At the end: the rest of a cut frame or block, what the decoder holds back, what the converter holds.
HRESULT GenericAudioDecoder::Drain() {
  Decoding& decoding = *decoding_;
  // Nothing has come since the last segment ended, so there is nothing to give.
  if (!decoding.timingKnown) return S_OK;
  HRESULT result = S_OK;
  if (decoding.parser) {
    std::uint8_t* frame = nullptr;
    int frameSize = 0;
    // A call with no bytes makes the parser give the frame it is still holding.
    av_parser_parse2(decoding.parser.get(), decoding.codec.get(), &frame, &frameSize, nullptr, 0, AV_NOPTS_VALUE,
                     AV_NOPTS_VALUE, 0);
    if (frameSize > 0) result = DecodePacket({frame, static_cast<std::size_t>(frameSize)});
  } else if (!decoding.pendingBytes.empty()) {
    result = DecodePacket(decoding.pendingBytes);
    decoding.pendingBytes.clear();
  }
  // A null packet puts the decoder into draining; ReceiveFrames then runs until EOF.
  if (Succeeded(result) && avcodec_send_packet(decoding.codec.get(), nullptr) >= 0) result = ReceiveFrames();
  if (Succeeded(result)) result = FlushResampler();
  decoding.timingKnown = false;  // the next chunk (after a seek) starts afresh
  return result;
}

HRESULT GenericAudioDecoder::EndOfStream(InputPin& pin) {
  // Drain's result is not passed on; the end of stream goes downstream after whatever Drain
  // delivered.
  if (decoding_ && state() != FilterState::Stopped) Drain();
  return TransformFilter::EndOfStream(pin);
}

}  // namespace kelvane::dshow
