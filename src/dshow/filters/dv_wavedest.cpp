// Tdv_WaveDest: sound bytes placed after the room kept for the header; the header with the final sizes at stop.
#include "dshow/filters/dv_wavedest.h"

#include <limits>

#include "dshow/filters/file_writer.h"
#include "formats/wave_header.h"

namespace kelvane::dshow {

Tdv_WaveDest::Tdv_WaveDest() : TransformFilter("WavDest filter", "In", "Out") {}

HRESULT Tdv_WaveDest::CheckInputType(const MediaType& type) {
  return type.formatType == FormatType::WaveFormatEx ? S_OK : S_FALSE;
}

HRESULT Tdv_WaveDest::CheckTransform(const MediaType& input, const MediaType& output) {
  if (CheckInputType(input) != S_OK) return S_FALSE;
  return output.major == MajorType::Stream && output.subtype == Subtype::Wave ? S_OK : S_FALSE;
}

HRESULT Tdv_WaveDest::GetOutputMediaType(int position, MediaType& type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  type = MediaType{};
  type.major = MajorType::Stream;
  type.subtype = Subtype::Wave;
  return S_OK;
}

HRESULT Tdv_WaveDest::DecideBufferSize(std::size_t& bufferSize) {
  if (!input().isConnected()) return E_UNEXPECTED;
  bufferSize = 0;  // the output sample grows to the size of the input samples
  return S_OK;
}

HRESULT Tdv_WaveDest::StartStreaming() {
  headerSize_ = WaveHeaderSize(inputType().format.size());
  bytesWritten_ = 0;
  headerResult_ = S_OK;
  return S_OK;
}

HRESULT Tdv_WaveDest::Transform(MediaSample& in, MediaSample& out) {
  out.assign(in.data());
  out.copyPropertiesFrom(in);
  out.setMediaType(std::nullopt);  // a sound format change cannot travel into the byte stream
  const std::uint64_t length = out.actualLength();
  const std::uint64_t position = std::uint64_t{bytesWritten_} + headerSize_;
  // The sizes of a WAV file are 32-bit: a sound that would not fit stops here, never wraps.
  if (position + length > std::numeric_limits<std::uint32_t>::max()) return E_FAIL;
  out.setTime(MediaSample::Times{static_cast<std::int64_t>(position), static_cast<std::int64_t>(position + length)});
  bytesWritten_ += static_cast<std::uint32_t>(length);
  return S_OK;
}

// A sample the file writer refused is not counted: the next one goes where it would have gone.
HRESULT Tdv_WaveDest::Receive(MediaSample& sample) {
  const std::uint32_t before = bytesWritten_;
  const HRESULT result = TransformFilter::Receive(sample);
  if (result != S_OK) bytesWritten_ = before;
  return result;
}

HRESULT Tdv_WaveDest::StopStreaming() {
  Pin* peer = output().connectedTo();
  if (!peer) return headerResult_ = E_FAIL;
  auto* provider = dynamic_cast<WriterStreamProvider*>(&peer->filter());
  WriterStream* stream = provider ? provider->writerStream() : nullptr;
  if (!stream) return headerResult_ = E_FAIL;
  const std::vector<std::uint8_t> header = BuildWaveHeader(inputType().format, bytesWritten_);
  if (!stream->Seek(0) || !stream->Write(header)) return headerResult_ = E_FAIL;
  return headerResult_ = S_OK;
}

}  // namespace kelvane::dshow
