// Infinite Pin Tee: every sample goes to every connected output, one after the other on the same thread.
#include "dshow/filters/infinite_tee.h"

namespace kelvane::dshow {

InfiniteTee::InfiniteTee() : BaseFilter("Infinite Pin Tee Filter") {
  addInputPin("Input");
  addOutputPin("Output1");
  nextOutputNumber_ = 2;
}

HRESULT InfiniteTee::CheckMediaType(Pin& pin, const MediaType& type) {
  if (pin.direction() == PinDirection::Input) return S_OK;
  const InputPin* in = inputPin(0);
  if (!in->isConnected()) return VFW_E_NOT_CONNECTED;
  return type == in->connectionMediaType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT InfiniteTee::GetMediaType(Pin& pin, int position, MediaType& type) {
  if (pin.direction() == PinDirection::Input || !inputPin(0)->isConnected())
    return BaseFilter::GetMediaType(pin, position, type);
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  type = inputPin(0)->connectionMediaType();
  return S_OK;
}

HRESULT InfiniteTee::CompleteConnect(Pin& pin, Pin&) {
  if (pin.direction() == PinDirection::Output) {
    bool freeOutputLeft = false;
    for (std::size_t i = 0; OutputPin* out = outputPin(i); ++i) freeOutputLeft |= out != &pin && !out->isConnected();
    if (!freeOutputLeft) addOutputPin("Output" + std::to_string(nextOutputNumber_++));
  }
  return S_OK;
}

// Removing the input's connection leaves the outputs as they are; an output that goes away
// takes its pin with it when another free output remains.
void InfiniteTee::BreakConnect(Pin&) {}

HRESULT InfiniteTee::Receive(InputPin&, MediaSample& sample) {
  if (state() == FilterState::Stopped) return VFW_E_WRONG_STATE;
  // Filters downstream may change a sample in place: every output but the last gets a copy of its own.
  OutputPin* last = nullptr;
  for (std::size_t i = 0; OutputPin* out = outputPin(i); ++i)
    if (out->isConnected()) last = out;
  for (std::size_t i = 0; OutputPin* out = outputPin(i); ++i) {
    if (!out->isConnected()) continue;
    HRESULT result = S_OK;
    if (out == last) {
      result = out->Deliver(sample);
    } else {
      copy_.assign(sample.data());
      copy_.resetProperties();
      copy_.copyPropertiesFrom(sample);
      result = out->Deliver(copy_);
    }
    if (Failed(result)) return result;
  }
  return S_OK;
}

}  // namespace kelvane::dshow
