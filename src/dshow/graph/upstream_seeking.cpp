// Seeking forwarded to the stream source upstream.
#include "dshow/graph/upstream_seeking.h"

#include <set>
#include <vector>

namespace kelvane::dshow {

// Only stream sources answer, so no filter that forwards seeking itself is ever asked.
MediaSeeking* FindUpstreamSeeking(const BaseFilter& start) {
  // This is a breadth-first walk. pending only grows and next advances through it, so a filter can
  // be queued several times.
  std::vector<BaseFilter*> pending;
  std::set<const BaseFilter*> seen{&start};
  auto addFeeders = [&](const BaseFilter& filter) {
    for (const auto& pin : filter.pins())
      if (pin->direction() == PinDirection::Input && pin->isConnected())
        pending.push_back(&pin->connectedTo()->filter());
  };
  addFeeders(start);
  for (std::size_t next = 0; next < pending.size(); ++next) {
    BaseFilter* filter = pending[next];
    // seen starts with the start filter, so a cycle back to it or a filter reached by two paths is
    // handled once. Duplicates are skipped here.
    if (!seen.insert(filter).second) continue;
    // Filters that are not stream sources are walked through even if they seek. A stream source
    // without seeking is also passed over, and its inputs are followed.
    if (filter->isStreamSource())
      if (MediaSeeking* seeking = filter->seeking()) return seeking;
    addFeeders(*filter);
  }
  return nullptr;
}

HRESULT UpstreamSeeking::SetTimeFormat(TimeFormat format) {
  // The source is searched for on every call, so connections made after construction are followed.
  // With no source, setters give E_NOTIMPL and getters give MediaTime or 0.
  MediaSeeking* source = FindUpstreamSeeking(filter_);
  return source ? source->SetTimeFormat(format) : E_NOTIMPL;
}

TimeFormat UpstreamSeeking::GetTimeFormat() const {
  MediaSeeking* source = FindUpstreamSeeking(filter_);
  return source ? source->GetTimeFormat() : TimeFormat::MediaTime;
}

std::int64_t UpstreamSeeking::GetDuration() const {
  MediaSeeking* source = FindUpstreamSeeking(filter_);
  return source ? source->GetDuration() : 0;
}

std::int64_t UpstreamSeeking::GetCurrentPosition() const {
  MediaSeeking* source = FindUpstreamSeeking(filter_);
  return source ? source->GetCurrentPosition() : 0;
}

std::int64_t UpstreamSeeking::GetStopPosition() const {
  MediaSeeking* source = FindUpstreamSeeking(filter_);
  return source ? source->GetStopPosition() : 0;
}

HRESULT UpstreamSeeking::SetPositions(std::optional<std::int64_t> current, std::optional<std::int64_t> stop) {
  MediaSeeking* source = FindUpstreamSeeking(filter_);
  return source ? source->SetPositions(current, stop) : E_NOTIMPL;
}

}  // namespace kelvane::dshow
