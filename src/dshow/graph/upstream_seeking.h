// Seeking for filters downstream of a source (muxers, renderers): every call goes to the stream
// source found upstream through the filter's connected inputs.
#pragma once

#include "dshow/graph/base_filter.h"
#include "dshow/graph/media_seeking.h"

namespace kelvane::dshow {

// The seeking interface of the first stream source found breadth first through the filters
// feeding `filter`; null when none is connected.
MediaSeeking* FindUpstreamSeeking(const BaseFilter& filter);

class UpstreamSeeking final : public MediaSeeking {
 public:
  explicit UpstreamSeeking(const BaseFilter& filter) : filter_(filter) {}

  HRESULT SetTimeFormat(TimeFormat format) override;
  TimeFormat GetTimeFormat() const override;
  std::int64_t GetDuration() const override;
  std::int64_t GetCurrentPosition() const override;
  std::int64_t GetStopPosition() const override;
  HRESULT SetPositions(std::optional<std::int64_t> current, std::optional<std::int64_t> stop) override;

 private:
  const BaseFilter& filter_;
};

}  // namespace kelvane::dshow
