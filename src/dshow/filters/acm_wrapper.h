// ACM Wrapper: PCM sound in, PCM sound out; unchanged unless an output format is set, then converted by libswresample.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "dshow/graph/transform_filter.h"

namespace kelvane::dshow {

// Without a set format the sound passes as it is (same type, same samples). SetFormat (the output
// pin's stream configuration) asks for another sample rate, sample size or channel count: the
// sound is then converted, the samples given over a stream matching the new rate times its
// duration (what the resampler holds is given at the end). Without a set format the output also
// accepts another PCM type a downstream filter asks for, and converts to it.
class AcmWrapper final : public TransformFilter {
 public:
  AcmWrapper();
  ~AcmWrapper() override;

  // Sets the output format: a PCM WAVEFORMATEX of 8, 16, 24 or 32 bits whose block align and
  // bytes per second agree with its channels, rate and sample size. Only while stopped. When the
  // output is connected it is connected again with the new format; if the downstream filter
  // refuses it, the old connection and format stay (VFW_E_TYPE_NOT_ACCEPTED).
  HRESULT SetFormat(const MediaType& format);
  // The set format, or else the type the output connected with, or else the input's type.
  HRESULT GetFormat(MediaType& format) const;
  bool HasFormat() const { return format_.has_value(); }

  HRESULT CheckInputType(const MediaType& type) override;
  HRESULT CheckTransform(const MediaType& input, const MediaType& output) override;
  HRESULT GetOutputMediaType(int position, MediaType& type) override;
  HRESULT DecideBufferSize(std::size_t& bufferSize) override;
  // Not used: Receive passes samples on or converts them itself.
  HRESULT Transform(MediaSample& in, MediaSample& out) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(MediaSample& sample) override;
  using TransformFilter::Receive;
  HRESULT EndOfStream(InputPin& pin) override;

 private:
  struct Conversion;

  HRESULT StartConversion(const MediaType& from);
  void StartSegment(const MediaSample& first);
  HRESULT Convert(const std::uint8_t* frames, int frameCount);
  HRESULT Flush();

  std::optional<MediaType> format_;
  bool passThrough_ = true;
  std::unique_ptr<Conversion> conversion_;
};

// Asks `wrapper` for the sound of its connected input at another sample rate: on a copy of the
// input's type (when it is a WAVEFORMATEX), nSamplesPerSec := rate and nAvgBytesPerSec :=
// nChannels × rate × (wBitsPerSample div 8), set as the wrapper's output format. Nothing is done
// (S_FALSE) when the wrapper is in no graph or its input is not connected with a WAVEFORMATEX.
HRESULT SetAudioRate(AcmWrapper& wrapper, std::uint32_t rate);

}  // namespace kelvane::dshow
