// Renderer base, Null Renderer and callback renderer.
#include "dshow/graph/renderer_filter.h"

namespace kelvane::dshow {

// Every renderer gets exactly one input pin named In, which input() returns as inputPin(0).
RendererFilter::RendererFilter(std::string typeName) : BaseFilter(std::move(typeName)) { addInputPin("In"); }

HRESULT RendererFilter::CheckMediaType(Pin&, const MediaType& type) { return CheckInputType(type); }

HRESULT RendererFilter::CheckInputType(const MediaType&) { return S_OK; }

// Samples that arrive while stopped are refused; paused and running ones are rendered.
HRESULT RendererFilter::Receive(InputPin&, MediaSample& sample) {
  if (state() == FilterState::Stopped) return VFW_E_WRONG_STATE;
  return RenderSample(sample);
}

// Each end of stream that reaches a renderer reports completion to the graph.
HRESULT RendererFilter::EndOfStream(InputPin&) {
  notifyGraph(GraphEvent::Complete, S_OK);
  return S_OK;
}

CallbackRenderer::CallbackRenderer(std::string typeName, SampleCallback onSample, TypeCheck accepts)
    : RendererFilter(std::move(typeName)), onSample_(std::move(onSample)), accepts_(std::move(accepts)) {}

HRESULT CallbackRenderer::CheckInputType(const MediaType& type) {
  // With no check function, every type is accepted.
  return !accepts_ || accepts_(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CallbackRenderer::RenderSample(MediaSample& sample) {
  // The callback gets the current agreed type, which Receive has already updated from a sample
  // carrying a new format.
  return onSample_ ? onSample_(input().connectionMediaType(), sample) : S_OK;
}

HRESULT CallbackRenderer::EndOfStream(InputPin& pin) {
  // The callback runs first, then the base reports completion.
  if (onEnd_) onEnd_();
  return RendererFilter::EndOfStream(pin);
}

}  // namespace kelvane::dshow
