// Infinite Pin Tee: one input, as many outputs as get connected (one free output always waits).
#pragma once

#include "dshow/graph/base_filter.h"

namespace kelvane::dshow {

class InfiniteTee final : public BaseFilter {
 public:
  InfiniteTee();

  HRESULT CheckMediaType(Pin& pin, const MediaType& type) override;
  HRESULT GetMediaType(Pin& pin, int position, MediaType& type) override;
  HRESULT CompleteConnect(Pin& pin, Pin& peer) override;
  void BreakConnect(Pin& pin) override;
  HRESULT Receive(InputPin& pin, MediaSample& sample) override;

 private:
  int nextOutputNumber_ = 1;
  MediaSample copy_;
};

}  // namespace kelvane::dshow
