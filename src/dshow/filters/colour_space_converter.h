// Colour Space Converter: uncompressed pictures from one pixel layout to another (RGB for the preview).
#pragma once

#include "dshow/filters/ffmpeg_support.h"
#include "dshow/graph/transform_filter.h"

namespace kelvane::dshow {

class ColourSpaceConverter final : public TransformFilter {
 public:
  ColourSpaceConverter();

  HRESULT CheckInputType(const MediaType& type) override;
  HRESULT CheckTransform(const MediaType& input, const MediaType& output) override;
  HRESULT GetOutputMediaType(int position, MediaType& type) override;
  HRESULT DecideBufferSize(std::size_t& bufferSize) override;
  HRESULT Transform(MediaSample& in, MediaSample& out) override;
  HRESULT StopStreaming() override;

 private:
  ScaleContextPtr scaler_;
};

}  // namespace kelvane::dshow
