// File Source (Async.): opening the file and telling AVI and WAVE files by their first bytes.
#include "dshow/filters/file_source.h"

#include <array>

namespace kelvane::dshow {

FileSourceFilter::FileSourceFilter() : BaseFilter("File Source (Async.)") { addOutputPin("Output"); }

HRESULT FileSourceFilter::Load(const std::string& path) {
  // A file cannot be loaded once a splitter is connected to the output pin.
  if (outputPin(0)->isConnected()) return VFW_E_ALREADY_CONNECTED;
  try {
    auto file = std::make_shared<FileByteSource>(path);
    std::array<std::uint8_t, 12> head{};
    // A RIFF file has "RIFF" in bytes 0-3, a size in bytes 4-7 and its form in bytes 8-11. A file
    // shorter than 12 bytes leaves form empty and gets Subtype::Any.
    const std::size_t got = file->readAt(0, head);
    const std::string form = got == head.size() ? FourCCToText(ReadLE32(head, 8)) : std::string{};
    const bool riff = got == head.size() && FourCCToText(ReadLE32(head, 0)) == "RIFF";
    subtype_ = riff && (form == "AVI " || form == "avi ") ? Subtype::Avi
               : riff && form == "WAVE"                   ? Subtype::Wave
                                                          : Subtype::Any;
    // Nothing changes until the file has opened and been probed.
    source_ = std::move(file);
    path_ = path;
    lastError_.clear();
    lastSystemError_ = 0;
    return S_OK;
  } catch (const FileError& error) {
    // A failed load also drops any file loaded before it, so the pin offers no type until a load
    // succeeds.
    source_.reset();
    path_.clear();
    lastError_ = error.what();
    lastSystemError_ = error.systemError();
    return E_FAIL;
  }
}

HRESULT FileSourceFilter::CheckMediaType(Pin& pin, const MediaType& type) {
  if (pin.direction() != PinDirection::Output || !source_) return VFW_E_TYPE_NOT_ACCEPTED;
  return type.major == MajorType::Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT FileSourceFilter::GetMediaType(Pin& pin, int position, MediaType& type) {
  if (position < 0) return E_INVALIDARG;
  // Only one type exists, at position 0. Without a loaded file the list is empty.
  if (pin.direction() != PinDirection::Output || !source_ || position > 0) return VFW_S_NO_MORE_ITEMS;
  type = MediaType{};
  type.major = MajorType::Stream;
  type.subtype = subtype_;
  return S_OK;
}

}  // namespace kelvane::dshow
