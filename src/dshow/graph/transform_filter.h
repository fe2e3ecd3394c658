// Bases for one-input one-output filters: the copy transform (new output buffer) and the in-place transform.
#pragma once

#include <cstddef>

#include "dshow/graph/base_filter.h"

namespace kelvane::dshow {

// A copy transform: every input sample becomes one output sample in a buffer of the filter's own.
class TransformFilter : public BaseFilter {
 public:
  explicit TransformFilter(std::string typeName, std::string inputName = "XForm In",
                           std::string outputName = "XForm Out");

  InputPin& input() const { return *inputPin(0); }
  OutputPin& output() const { return *outputPin(0); }

  // The contract each transform fills in.
  virtual HRESULT CheckInputType(const MediaType& type) = 0;
  virtual HRESULT CheckTransform(const MediaType& input, const MediaType& output) = 0;
  // Output types offered at `position` (below 0 E_INVALIDARG, past the last VFW_S_NO_MORE_ITEMS).
  virtual HRESULT GetOutputMediaType(int position, MediaType& type) = 0;
  // Size of the output buffer for the agreed types.
  virtual HRESULT DecideBufferSize(std::size_t& bufferSize) = 0;
  // Fills `out` from `in`; S_FALSE drops the sample (nothing delivered).
  virtual HRESULT Transform(MediaSample& in, MediaSample& out) = 0;
  virtual HRESULT StartStreaming() { return S_OK; }
  virtual HRESULT StopStreaming() { return S_OK; }
  // Called when either pin completes its connection.
  virtual HRESULT CompleteConnect(PinDirection direction, Pin& peer);
  // Per sample: transform into the output buffer and deliver it downstream.
  virtual HRESULT Receive(MediaSample& sample);

  // Base plumbing.
  HRESULT CheckMediaType(Pin& pin, const MediaType& type) override;
  HRESULT GetMediaType(Pin& pin, int position, MediaType& type) override;
  HRESULT CompleteConnect(Pin& pin, Pin& peer) override;
  HRESULT Receive(InputPin& pin, MediaSample& sample) override;
  HRESULT Pause() override;
  HRESULT Stop() override;

 protected:
  const MediaType& inputType() const { return input().connectionMediaType(); }
  const MediaType& outputType() const { return output().connectionMediaType(); }
  MediaSample& outputSample() { return outputSample_; }

 private:
  MediaSample outputSample_;
  bool streaming_ = false;
};

// An in-place transform: the output type is the input type and the sample travels on in its own buffer.
class InPlaceTransformFilter : public TransformFilter {
 public:
  using TransformFilter::TransformFilter;

  // Changes `sample` in place; S_FALSE drops it.
  virtual HRESULT Transform(MediaSample& sample) = 0;

  HRESULT CheckTransform(const MediaType& input, const MediaType& output) override;
  HRESULT GetOutputMediaType(int position, MediaType& type) override;
  HRESULT DecideBufferSize(std::size_t& bufferSize) override;
  HRESULT Transform(MediaSample& in, MediaSample& out) override;
  HRESULT Receive(MediaSample& sample) override;
  using TransformFilter::Receive;
};

}  // namespace kelvane::dshow
