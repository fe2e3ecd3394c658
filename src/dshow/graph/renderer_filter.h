// Sinks: the renderer base (one input, completion at end of stream), the Null Renderer and the callback renderer.
#pragma once

#include <functional>

#include "dshow/graph/base_filter.h"
#include "dshow/graph/upstream_seeking.h"

namespace kelvane::dshow {

class RendererFilter : public BaseFilter {
 public:
  explicit RendererFilter(std::string typeName);
  bool isRenderer() const override { return true; }
  InputPin& input() const { return *inputPin(0); }
  // A renderer's positions are those of the source feeding it.
  MediaSeeking* seeking() override { return FindUpstreamSeeking(*this) ? &upstreamSeeking_ : nullptr; }

  HRESULT CheckMediaType(Pin& pin, const MediaType& type) override;
  HRESULT Receive(InputPin& pin, MediaSample& sample) override;
  HRESULT EndOfStream(InputPin& pin) override;

 protected:
  // What the renderer accepts (everything by default) and what it does with each sample.
  virtual HRESULT CheckInputType(const MediaType& type);
  virtual HRESULT RenderSample(MediaSample& sample) = 0;

 private:
  UpstreamSeeking upstreamSeeking_{*this};
};

// Takes every sample and does nothing with it: its bytes need not even be read.
class NullRenderer final : public RendererFilter {
 public:
  NullRenderer() : RendererFilter("Null Renderer") {}
  bool ReadsSampleBytes(InputPin&) override { return false; }

 protected:
  HRESULT RenderSample(MediaSample&) override { return S_OK; }
};

// Hands every sample to a function (the program's video and sound outputs, and the tests).
class CallbackRenderer final : public RendererFilter {
 public:
  using SampleCallback = std::function<HRESULT(const MediaType& type, MediaSample& sample)>;
  using TypeCheck = std::function<bool(const MediaType& type)>;

  CallbackRenderer(std::string typeName, SampleCallback onSample, TypeCheck accepts = {});
  void SetEndOfStreamCallback(std::function<void()> onEnd) { onEnd_ = std::move(onEnd); }

 protected:
  HRESULT CheckInputType(const MediaType& type) override;
  HRESULT RenderSample(MediaSample& sample) override;
  HRESULT EndOfStream(InputPin& pin) override;

 private:
  SampleCallback onSample_;
  TypeCheck accepts_;
  std::function<void()> onEnd_;
};

}  // namespace kelvane::dshow
