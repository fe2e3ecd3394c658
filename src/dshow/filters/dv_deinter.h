// Tdv_deinter: the deinterlacer as an in-place filter on 24-bit RGB pictures.
#pragma once

#include <vector>

#include "dshow/graph/transform_filter.h"

namespace kelvane::dshow {

class Tdv_deinter final : public InPlaceTransformFilter {
 public:
  Tdv_deinter();

  HRESULT CheckInputType(const MediaType& type) override;
  HRESULT StartStreaming() override;
  HRESULT Transform(MediaSample& sample) override;
  // Each picture is deinterlaced on its own: a picture the filter downstream would drop is not wanted here either.
  bool WantsSample(InputPin& pin, const MediaSample& sample) override;

 private:
  int width_ = 0;
  int height_ = 0;  // as the format gives it: positive for bottom-up rows
  std::vector<std::uint8_t> rowWork_;  // two rows of marks: the picture is deinterlaced where it lies
};

}  // namespace kelvane::dshow
