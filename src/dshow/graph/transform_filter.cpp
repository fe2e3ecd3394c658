// The transform bases: type negotiation through the contract, streaming start and stop, per-sample delivery.
#include "dshow/graph/transform_filter.h"

namespace kelvane::dshow {

// The input pin is added before the output pin, so input() and output() reach them as input pin 0
// and output pin 0.
TransformFilter::TransformFilter(std::string typeName, std::string inputName, std::string outputName)
    : BaseFilter(std::move(typeName)) {
  addInputPin(std::move(inputName));
  addOutputPin(std::move(outputName));
}

HRESULT TransformFilter::CheckMediaType(Pin& pin, const MediaType& type) {
  if (pin.direction() == PinDirection::Input) return CheckInputType(type);
  // An output type is judged only against the type the input already agreed, so the output pin
  // cannot connect before the input pin has.
  if (!input().isConnected()) return VFW_E_NOT_CONNECTED;
  return CheckTransform(inputType(), type);
}

HRESULT TransformFilter::GetMediaType(Pin& pin, int position, MediaType& type) {
  // Input types come from the base filter. Output types depend on inputType(), so none are offered
  // until the input is connected.
  if (pin.direction() == PinDirection::Input) return BaseFilter::GetMediaType(pin, position, type);
  if (!input().isConnected()) return VFW_E_NOT_CONNECTED;
  return GetOutputMediaType(position, type);
}

HRESULT TransformFilter::CompleteConnect(PinDirection, Pin&) { return S_OK; }

HRESULT TransformFilter::CompleteConnect(Pin& pin, Pin& peer) {
  const HRESULT result = CompleteConnect(pin.direction(), peer);
  // Only the output pin's connection sizes the buffer, and only after the subclass hook succeeds.
  // An input connection just returns the hook's result.
  if (Failed(result) || pin.direction() != PinDirection::Output) return result;
  std::size_t bufferSize = 0;
  const HRESULT sized = DecideBufferSize(bufferSize);
  if (Failed(sized)) return sized;
  // Room for bufferSize bytes is reserved in the one output sample that every Receive reuses. The
  // in-place base asks for 0.
  outputSample_.reserve(bufferSize);
  return S_OK;
}

HRESULT TransformFilter::Receive(InputPin&, MediaSample& sample) {
  // A sample that arrives while stopped is refused with VFW_E_WRONG_STATE before any transform
  // runs. This check also covers the in-place Receive.
  if (state() == FilterState::Stopped) return VFW_E_WRONG_STATE;
  return Receive(sample);
}

HRESULT TransformFilter::Receive(MediaSample& sample) {
  // The shared output sample is cleared, given the input's properties, and left with no media type
  // and a length of 0. Transform must then set what it fills in.
  outputSample_.resetProperties();
  outputSample_.copyPropertiesFrom(sample);
  outputSample_.setMediaType(std::nullopt);
  outputSample_.setActualLength(0);
  const HRESULT result = Transform(sample, outputSample_);
  // S_FALSE drops the sample: upstream is told S_OK and nothing is delivered.
  if (result == S_FALSE) return S_OK;
  if (Failed(result)) return result;
  return output().Deliver(outputSample_);
}

HRESULT TransformFilter::Pause() {
  // StartStreaming runs once, on the move out of Stopped. If it fails, the filter stays stopped
  // because the base Pause is never reached.
  if (state() == FilterState::Stopped && !streaming_) {
    const HRESULT result = StartStreaming();
    if (Failed(result)) return result;
    streaming_ = true;
  }
  return BaseFilter::Pause();
}

HRESULT TransformFilter::Stop() {
  // StopStreaming is called only after a successful StartStreaming. The flag is cleared first, so
  // the next Pause from Stopped starts streaming again.
  if (streaming_) {
    streaming_ = false;
    StopStreaming();
  }
  return BaseFilter::Stop();
}

HRESULT InPlaceTransformFilter::CheckTransform(const MediaType& input, const MediaType& output) {
  // An in-place output must carry exactly the input's type.
  return input == output ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT InPlaceTransformFilter::GetOutputMediaType(int position, MediaType& type) {
  if (position < 0) return E_INVALIDARG;
  // Only position 0 exists, and it is the connected input's type.
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  type = inputType();
  return S_OK;
}

HRESULT InPlaceTransformFilter::DecideBufferSize(std::size_t& bufferSize) {
  // No output buffer is needed, because each sample travels on in its own.
  bufferSize = 0;
  return S_OK;
}

HRESULT InPlaceTransformFilter::Transform(MediaSample& in, MediaSample&) { return Transform(in); }

HRESULT InPlaceTransformFilter::Receive(MediaSample& sample) {
  // The shared output sample is bypassed: the same sample is changed and delivered.
  const HRESULT result = Transform(sample);
  if (result == S_FALSE) return S_OK;
  if (Failed(result)) return result;
  return output().Deliver(sample);
}

}  // namespace kelvane::dshow
