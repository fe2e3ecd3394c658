// Filter base: pins, state and the default per-pin behaviour.
#include "dshow/graph/base_filter.h"

#include <algorithm>

#include "dshow/graph/filter_graph.h"

namespace kelvane::dshow {

// name_ is built from typeName_, which is declared first and so is already set. The filter keeps
// its type name as its name until a graph gives it another.
BaseFilter::BaseFilter(std::string typeName) : typeName_(std::move(typeName)), name_(typeName_) {}

InputPin* BaseFilter::inputPin(std::size_t index) const {
  // index counts input pins only, and the post-decrement compares before it lowers the count. For
  // pins [Out, In, In] and index 1, the first In sees 1 (index becomes 0) and the second In sees
  // 0, so it is returned.
  for (const auto& pin : pins_)
    if (pin->direction() == PinDirection::Input && index-- == 0) return static_cast<InputPin*>(pin.get());
  return nullptr;
}

OutputPin* BaseFilter::outputPin(std::size_t index) const {
  for (const auto& pin : pins_)
    if (pin->direction() == PinDirection::Output && index-- == 0) return static_cast<OutputPin*>(pin.get());
  return nullptr;
}

std::size_t BaseFilter::outputPinCount() const {
  return static_cast<std::size_t>(std::count_if(
      pins_.begin(), pins_.end(), [](const auto& pin) { return pin->direction() == PinDirection::Output; }));
}

HRESULT BaseFilter::Pause() {
  state_ = FilterState::Paused;
  return S_OK;
}

HRESULT BaseFilter::Run() {
  state_ = FilterState::Running;
  return S_OK;
}

HRESULT BaseFilter::Stop() {
  state_ = FilterState::Stopped;
  return S_OK;
}

HRESULT BaseFilter::GetMediaType(Pin&, int position, MediaType&) {
  // A negative position is refused. Any other position gets VFW_S_NO_MORE_ITEMS, so a filter that
  // does not override this offers no types at all.
  return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT BaseFilter::CompleteConnect(Pin&, Pin&) { return S_OK; }
void BaseFilter::BreakConnect(Pin&) {}
HRESULT BaseFilter::Receive(InputPin&, MediaSample&) { return E_UNEXPECTED; }

// By default the end of the stream travels on through every output; a failure downstream (a
// filter that could not write what it still held) goes back to the source, which ends the run on it.
HRESULT BaseFilter::EndOfStream(InputPin&) {
  HRESULT result = S_OK;
  for (const auto& pin : pins_) {
    if (pin->direction() != PinDirection::Output) continue;
    const HRESULT delivered = static_cast<OutputPin&>(*pin).DeliverEndOfStream();
    // Only the first failure is kept, and later outputs are still sent the end of stream.
    if (Failed(delivered) && Succeeded(result)) result = delivered;
  }
  return result;
}

void BaseFilter::NewSegment(InputPin&, std::int64_t start, std::int64_t stop) {
  for (const auto& pin : pins_)
    if (pin->direction() == PinDirection::Output) static_cast<OutputPin&>(*pin).DeliverNewSegment(start, stop);
}

FirstSample BaseFilter::PeekFirstSample(OutputPin&) { return nullptr; }

bool BaseFilter::WantsSample(InputPin&, const MediaSample&) { return true; }

bool BaseFilter::ReadsSampleBytes(InputPin&) { return true; }

void BaseFilter::joinGraph(FilterGraph* graph, std::string name) {
  graph_ = graph;
  // Leaving a graph (null) gives the filter back its type name as its name.
  name_ = graph ? std::move(name) : typeName_;
}

InputPin& BaseFilter::addInputPin(std::string name, std::optional<std::size_t> position) {
  auto pin = std::make_unique<InputPin>(*this, std::move(name));
  InputPin& added = *pin;
  // With no position, or one past the end, the pin is appended. Inserting shifts the pins after
  // it, so indexes earlier taken from pin() now point one further.
  const std::size_t at = std::min(position.value_or(pins_.size()), pins_.size());
  pins_.insert(pins_.begin() + static_cast<std::ptrdiff_t>(at), std::move(pin));
  return added;
}

OutputPin& BaseFilter::addOutputPin(std::string name, std::optional<std::size_t> position) {
  auto pin = std::make_unique<OutputPin>(*this, std::move(name));
  OutputPin& added = *pin;
  const std::size_t at = std::min(position.value_or(pins_.size()), pins_.size());
  pins_.insert(pins_.begin() + static_cast<std::ptrdiff_t>(at), std::move(pin));
  return added;
}

void BaseFilter::removePin(Pin& pin) {
  // The pin is disconnected while it is still owned. The erase below destroys it, so neither the
  // reference nor any pointer to it may be used afterwards.
  DisconnectPin(pin);
  std::erase_if(pins_, [&](const auto& owned) { return owned.get() == &pin; });
}

void BaseFilter::notifyGraph(GraphEvent event, HRESULT result) {
  // Without a graph, the event goes nowhere.
  if (graph_) graph_->notifyEvent(*this, event, result);
}

void BaseFilter::notifySkipped(const std::string& text, std::int64_t frames) {
  if (graph_) graph_->notifySkipped(*this, text, frames);
}

}  // namespace kelvane::dshow
