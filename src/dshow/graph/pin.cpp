// Pin connection negotiation and delivery, forwarding every decision to the owning filter.
#include "dshow/graph/pin.h"

#include "dshow/graph/base_filter.h"
#include "dshow/graph/log_categories.h"

namespace kelvane::dshow {

// The owning filter is held by reference, so it has to outlive the pin.
Pin::Pin(BaseFilter& owner, std::string name, PinDirection direction)
    : owner_(owner), name_(std::move(name)), direction_(direction) {}

// Both calls pass this pin along, so one filter class can answer for all its pins by checking
// which pin asks.
HRESULT Pin::GetMediaType(int position, MediaType& type) { return owner_.GetMediaType(*this, position, type); }
HRESULT Pin::CheckMediaType(const MediaType& type) { return owner_.CheckMediaType(*this, type); }

// This sets only this end; TryConnect calls it on both pins so each one names the other and holds
// the same type.
void Pin::setConnection(Pin* peer, const MediaType& type) {
  peer_ = peer;
  connectionType_ = type;
}

// The type goes back to an empty MediaType, which is what connectionMediaType reports while
// unconnected.
void Pin::clearConnection() {
  peer_ = nullptr;
  connectionType_ = MediaType{};
}

// A sample that carries its own type replaces the agreed type before the filter sees it, so the
// filter reads the new format from connectionMediaType while handling this same sample.
HRESULT InputPin::Receive(MediaSample& sample) {
  if (!isConnected()) return VFW_E_NOT_CONNECTED;
  if (sample.mediaType()) setConnectionMediaType(*sample.mediaType());
  return filter().Receive(*this, sample);
}

HRESULT InputPin::EndOfStream() { return filter().EndOfStream(*this); }

void InputPin::NewSegment(std::int64_t start, std::int64_t stop) { filter().NewSegment(*this, start, stop); }

// The peer is cast to OutputPin because ConnectPins always pairs an input with an output; an
// unconnected pin gets an empty FirstSample.
FirstSample InputPin::PeekUpstreamFirstSample() {
  auto* upstream = static_cast<OutputPin*>(connectedTo());
  if (!upstream) return nullptr;
  return upstream->filter().PeekFirstSample(*upstream);
}

bool InputPin::WantsSample(const MediaSample& sample) { return filter().WantsSample(*this, sample); }

// An unconnected output answers yes, so the caller goes on to Deliver, which then returns
// VFW_E_NOT_CONNECTED.
bool OutputPin::DownstreamWantsSample(const MediaSample& sample) const {
  InputPin* input = connectedInput();
  return !input || input->WantsSample(sample);
}

bool InputPin::ReadsSampleBytes() { return filter().ReadsSampleBytes(*this); }

bool OutputPin::DownstreamReadsSampleBytes() const {
  InputPin* input = connectedInput();
  return !input || input->ReadsSampleBytes();
}

// The output updates its own agreed type here and the input does the same in Receive, so both ends
// agree after a format change.
HRESULT OutputPin::Deliver(MediaSample& sample) {
  InputPin* input = connectedInput();
  if (!input) return VFW_E_NOT_CONNECTED;
  if (sample.mediaType()) setConnectionMediaType(*sample.mediaType());
  return input->Receive(sample);
}

// An unconnected output has nobody to tell, so end of stream counts as success.
HRESULT OutputPin::DeliverEndOfStream() {
  InputPin* input = connectedInput();
  return input ? input->EndOfStream() : S_OK;
}

void OutputPin::DeliverNewSegment(std::int64_t start, std::int64_t stop) {
  if (InputPin* input = connectedInput()) input->NewSegment(start, stop);
}

namespace {

// Both ends are recorded before CompleteConnect, so each filter can read its peer and the type
// while completing. The input completes only after the output succeeded. On any failure both
// filters get BreakConnect and both records are cleared, leaving the pins unconnected.
HRESULT TryConnect(OutputPin& output, InputPin& input, const MediaType& type) {
  // Only S_OK accepts a type: S_FALSE is how several filters say no.
  if (output.CheckMediaType(type) != S_OK || input.CheckMediaType(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  output.setConnection(&input, type);
  input.setConnection(&output, type);
  HRESULT result = output.filter().CompleteConnect(output, input);
  if (Succeeded(result)) result = input.filter().CompleteConnect(input, output);
  if (Succeeded(result))
    qCDebug(GraphLog, "connected %s -> %s: %s", PinLogName(output).c_str(), PinLogName(input).c_str(),
            MediaTypeLogText(type).c_str());
  if (Failed(result)) {
    output.filter().BreakConnect(output);
    input.filter().BreakConnect(input);
    output.clearConnection();
    input.clearConnection();
  }
  return result;
}

// Tries every type `offering` offers that passes `partial`.
HRESULT TryOfferedTypes(Pin& offering, OutputPin& output, InputPin& input, const MediaType* partial, bool& anyOffered) {
  HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
  // At most 64 positions are asked, and the first code other than S_OK ends the list. anyOffered
  // is set for every candidate that passes `partial`, so ConnectPins can tell a rejected type from
  // nothing to try.
  for (int position = 0; position < 64; ++position) {
    MediaType candidate;
    const HRESULT offered = offering.GetMediaType(position, candidate);
    if (offered != S_OK) break;
    if (partial && !partial->matchesPartial(candidate)) continue;
    anyOffered = true;
    last = TryConnect(output, input, candidate);
    if (Succeeded(last)) return last;
  }
  return last;
}

}  // namespace

HRESULT ConnectPins(OutputPin& output, InputPin& input, const MediaType* partial) {
  // Connecting is refused while either pin is connected or either filter is paused or running.
  if (output.isConnected() || input.isConnected()) return VFW_E_ALREADY_CONNECTED;
  if (output.filter().state() != FilterState::Stopped || input.filter().state() != FilterState::Stopped)
    return VFW_E_NOT_STOPPED;
  bool anyOffered = false;
  HRESULT result = TryOfferedTypes(output, output, input, partial, anyOffered);
  if (Succeeded(result)) return result;
  result = TryOfferedTypes(input, output, input, partial, anyOffered);
  if (Succeeded(result)) return result;
  // A complete type given by the caller is tried as it stands.
  if (partial && partial->major != MajorType::Any && partial->subtype != Subtype::Any &&
      partial->formatType != FormatType::None) {
    // Only a type with every field set is tried, since Any or None cannot describe a real
    // connection.
    result = TryConnect(output, input, *partial);
    if (Succeeded(result)) return result;
  }
  // Example: the output offers two video types and the input rejects both, giving
  // VFW_E_NO_ACCEPTABLE_TYPES. If no offered type passed `partial`, the result is
  // VFW_E_CANNOT_CONNECT.
  return anyOffered ? VFW_E_NO_ACCEPTABLE_TYPES : VFW_E_CANNOT_CONNECT;
}

void DisconnectPin(Pin& pin) {
  Pin* peer = pin.connectedTo();
  if (!peer) return;
  // Both filters are told before the records are cleared, so BreakConnect still sees the peer and
  // the agreed type.
  pin.filter().BreakConnect(pin);
  peer->filter().BreakConnect(*peer);
  pin.clearConnection();
  peer->clearConnection();
}

}  // namespace kelvane::dshow
