// Tdv_WaveDest: PCM in, the bytes of a WAV file out (each at its file offset), the header written at stop.
#pragma once

#include <cstdint>

#include "dshow/graph/transform_filter.h"

namespace kelvane::dshow {

class Tdv_WaveDest final : public TransformFilter {
 public:
  Tdv_WaveDest();

  std::uint32_t BytesWritten() const { return bytesWritten_; }
  std::uint32_t HeaderSize() const { return headerSize_; }

  HRESULT CheckInputType(const MediaType& type) override;
  HRESULT CheckTransform(const MediaType& input, const MediaType& output) override;
  HRESULT GetOutputMediaType(int position, MediaType& type) override;
  HRESULT DecideBufferSize(std::size_t& bufferSize) override;
  HRESULT Transform(MediaSample& in, MediaSample& out) override;
  HRESULT Receive(MediaSample& sample) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  using TransformFilter::Receive;

  // The result of the last header write (S_OK, or why no header could be written).
  HRESULT lastHeaderResult() const { return headerResult_; }

 private:
  std::uint32_t bytesWritten_ = 0;
  std::uint32_t headerSize_ = 0;
  HRESULT headerResult_ = S_OK;
};

}  // namespace kelvane::dshow
