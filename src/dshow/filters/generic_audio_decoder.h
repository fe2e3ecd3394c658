// Audio Decompressor: compressed sound of any codec FFmpeg knows by its WAVE format tag in, 16-bit PCM out.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "dshow/graph/transform_filter.h"

namespace kelvane::dshow {

// Decodes the sound streams of AVI files that are not PCM (MP3, AC-3, ADPCM, A-law...) into
// interleaved 16-bit PCM at the stream's own sample rate and channel count, timed by the samples
// given from the first chunk received. Chunks need not hold whole frames: codecs with frame
// headers are cut into frames, block codecs into whole blocks. What the decoder holds back is
// given at the end of the stream.
class GenericAudioDecoder final : public TransformFilter {
 public:
  GenericAudioDecoder();
  ~GenericAudioDecoder() override;

  HRESULT CheckInputType(const MediaType& type) override;
  HRESULT CheckTransform(const MediaType& input, const MediaType& output) override;
  HRESULT GetOutputMediaType(int position, MediaType& type) override;
  HRESULT DecideBufferSize(std::size_t& bufferSize) override;
  // Not used: a chunk gives any number of decoded frames, so Receive delivers them itself.
  HRESULT Transform(MediaSample& in, MediaSample& out) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(MediaSample& sample) override;
  using TransformFilter::Receive;
  HRESULT EndOfStream(InputPin& pin) override;

  // The FFmpeg codec identifier decoding a WAVE format block (0 when there is none); the tag of
  // WAVE_FORMAT_EXTENSIBLE is read from its sub-format.
  static int CodecIdForWaveFormat(std::span<const std::uint8_t> waveFormat);

 private:
  struct Decoding;

  HRESULT DecodePacket(std::span<const std::uint8_t> packet);
  HRESULT ReceiveFrames();
  HRESULT ConvertAndDeliver(const std::uint8_t* const* planes, int sampleCount);
  HRESULT DeliverConverted(int sampleCount);
  HRESULT FlushResampler();
  HRESULT Drain();
  void StartSegment(const MediaSample& first);

  std::unique_ptr<Decoding> decoding_;
};

}  // namespace kelvane::dshow
