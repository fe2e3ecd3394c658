// Pins: the connection points of filters; connection negotiation and sample delivery.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dshow/graph/hresult.h"
#include "dshow/graph/media_sample.h"
#include "dshow/graph/media_type.h"

namespace kelvane::dshow {

class BaseFilter;

// An allocator that leaves new elements uninitialised, for buffers that are filled right after.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* element) noexcept {
    ::new (static_cast<void*>(element)) U;
  }
  template <typename U, typename... Arguments>
  void construct(U* element, Arguments&&... arguments) {
    ::new (static_cast<void*>(element)) U(std::forward<Arguments>(arguments)...);
  }
};

// Sample bytes read from a file: not cleared before the read fills them.
using SampleBytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// A stream's first sample as a splitter read it once; shared, since it may be large. Empty: none.
using FirstSample = std::shared_ptr<const SampleBytes>;

enum class PinDirection { Input, Output };

// A pin forwards every decision to the filter that owns it, so filters are written as one class.
class Pin {
 public:
  Pin(BaseFilter& owner, std::string name, PinDirection direction);
  virtual ~Pin() = default;
  Pin(const Pin&) = delete;
  Pin& operator=(const Pin&) = delete;

  const std::string& name() const { return name_; }
  PinDirection direction() const { return direction_; }
  BaseFilter& filter() const { return owner_; }
  bool isConnected() const { return peer_ != nullptr; }
  Pin* connectedTo() const { return peer_; }
  // The media type agreed at connection (empty type when not connected).
  const MediaType& connectionMediaType() const { return connectionType_; }

  // The types this pin offers, by preference; past the last one VFW_S_NO_MORE_ITEMS.
  HRESULT GetMediaType(int position, MediaType& type);
  HRESULT CheckMediaType(const MediaType& type);

  // Connection bookkeeping, called by the connection procedure only.
  void setConnection(Pin* peer, const MediaType& type);
  void clearConnection();
  // Changes the agreed type of a live connection (a format change carried by a sample).
  void setConnectionMediaType(const MediaType& type) { connectionType_ = type; }

 private:
  BaseFilter& owner_;
  std::string name_;
  PinDirection direction_;
  Pin* peer_ = nullptr;
  MediaType connectionType_;
};

class InputPin final : public Pin {
 public:
  InputPin(BaseFilter& owner, std::string name) : Pin(owner, std::move(name), PinDirection::Input) {}
  HRESULT Receive(MediaSample& sample);
  HRESULT EndOfStream();
  void NewSegment(std::int64_t start, std::int64_t stop);
  // The first sample the upstream pin would deliver, read without streaming (for format decisions).
  FirstSample PeekUpstreamFirstSample();
  // Whether the filter would use a sample with the properties of `sample` (see BaseFilter::WantsSample).
  bool WantsSample(const MediaSample& sample);
  // Whether the filter looks at the bytes of the samples it receives (see BaseFilter::ReadsSampleBytes).
  bool ReadsSampleBytes();
};

class OutputPin final : public Pin {
 public:
  OutputPin(BaseFilter& owner, std::string name) : Pin(owner, std::move(name), PinDirection::Output) {}
  HRESULT Deliver(MediaSample& sample);
  HRESULT DeliverEndOfStream();
  void DeliverNewSegment(std::int64_t start, std::int64_t stop);
  // Whether the filter downstream would use a sample with the properties of `sample`; yes when
  // nothing is connected (delivering then fails as it should).
  bool DownstreamWantsSample(const MediaSample& sample) const;
  // Whether the filter downstream looks at the bytes of the samples; yes when nothing is connected.
  bool DownstreamReadsSampleBytes() const;
  InputPin* connectedInput() const { return static_cast<InputPin*>(connectedTo()); }
};

// Connects `output` to `input` with the first type both accept: the output's offered types, then
// the input's, each filtered by `partial` when given. Both filters must be stopped.
HRESULT ConnectPins(OutputPin& output, InputPin& input, const MediaType* partial);
// Breaks the connection of `pin` and its peer (nothing when not connected).
void DisconnectPin(Pin& pin);

}  // namespace kelvane::dshow
