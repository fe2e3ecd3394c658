// Colour Space Converter on libswscale: RGB24, RGB32, YUY2, UYVY and I420 pictures into RGB32 or RGB24.
#include "dshow/filters/colour_space_converter.h"

#include <cstdlib>

namespace kelvane::dshow {
namespace {

struct Layout {
  FourCC subtype;
  AVPixelFormat pixelFormat;
  int bitsPerPixel;
  bool bottomUp;  // RGB layouts are stored with the last row first
};

// The table is searched in order by FindLayout. Its first two entries are the only layouts
// GetOutputMediaType offers as outputs.
constexpr Layout kLayouts[] = {
    {Subtype::Rgb32, AV_PIX_FMT_BGR0, 32, true},   {Subtype::Rgb24, AV_PIX_FMT_BGR24, 24, true},
    {Subtype::Yuy2, AV_PIX_FMT_YUYV422, 16, false}, {Subtype::Uyvy, AV_PIX_FMT_UYVY422, 16, false},
    {Subtype::I420, AV_PIX_FMT_YUV420P, 12, false},
};

// Returns nullptr for a subtype missing from the table. CheckInputType relies on that null to
// refuse the type, so the later dereferences assume a checked type.
const Layout* FindLayout(FourCC subtype) {
  for (const Layout& layout : kLayouts)
    if (layout.subtype == subtype) return &layout;
  return nullptr;
}

// bitsPerPixel is the average over all planes, so I420 counts 12. Example: 720x576 I420 gives
// 720*576*12/8 = 622080 bytes. The casts come before multiplying so the product is computed in
// size_t.
std::size_t PictureSize(const Layout& layout, int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(layout.bitsPerPixel) / 8;
}

// Plane pointers and strides of a picture held in one buffer (RGB rows given top row first).
void PlanesOf(const Layout& layout, std::uint8_t* buffer, int width, int height, std::uint8_t* planes[4], int strides[4]) {
  for (int i = 0; i < 4; ++i) {
    planes[i] = nullptr;
    strides[i] = 0;
  }
  // I420 is laid out as a full-size Y plane, then U, then V, each chroma plane width/2 by
  // height/2. Example 720x576: U starts at 414720, V at 414720 + 360*288 = 518400.
  if (layout.subtype == Subtype::I420) {
    planes[0] = buffer;
    strides[0] = width;
    planes[1] = buffer + static_cast<std::ptrdiff_t>(width) * height;
    strides[1] = width / 2;
    planes[2] = planes[1] + static_cast<std::ptrdiff_t>(width / 2) * (height / 2);
    strides[2] = width / 2;
    return;
  }
  // Packed rows have no padding. Example: 720 pixels of RGB24 give a stride of 2160.
  const int stride = width * layout.bitsPerPixel / 8;
  // For bottom-up layouts the plane starts at the last row in memory and the stride is negative,
  // so libswscale walks the top row first.
  if (layout.bottomUp) {
    planes[0] = buffer + static_cast<std::ptrdiff_t>(stride) * (height - 1);
    strides[0] = -stride;
  } else {
    planes[0] = buffer;
    strides[0] = stride;
  }
}

}  // namespace

ColourSpaceConverter::ColourSpaceConverter() : TransformFilter("Color Space Converter") {}

HRESULT ColourSpaceConverter::CheckInputType(const MediaType& type) {
  // A negative height (top-down rows) passes; a zero height or a non-positive width does not.
  if (type.major != MajorType::Video || type.formatType != FormatType::VideoInfo ||
      type.format.size() < kVideoInfoHeaderSize || !FindLayout(type.subtype) || type.videoWidth() <= 0 ||
      type.videoHeight() == 0)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT ColourSpaceConverter::GetOutputMediaType(int position, MediaType& type) {
  if (position < 0) return E_INVALIDARG;
  // Position 0 is RGB32 and position 1 is RGB24; anything beyond those two ends the list.
  if (position > 1) return VFW_S_NO_MORE_ITEMS;
  const FourCC subtype = position == 0 ? Subtype::Rgb32 : Subtype::Rgb24;
  const int width = inputType().videoWidth();
  const int height = std::abs(inputType().videoHeight());
  type = MakeVideoType(subtype, width, height, position == 0 ? 32 : 24,
                       static_cast<std::uint32_t>(PictureSize(*FindLayout(subtype), width, height)),
                       inputType().avgTimePerFrame());
  return S_OK;
}

HRESULT ColourSpaceConverter::CheckTransform(const MediaType& input, const MediaType& output) {
  // The output is also put through CheckInputType, so it must use a layout from the table. It must
  // keep the input's size and differ in subtype, since a same-subtype pair is refused.
  if (Failed(CheckInputType(input)) || Failed(CheckInputType(output))) return VFW_E_TYPE_NOT_ACCEPTED;
  if (output.videoWidth() != input.videoWidth() || std::abs(output.videoHeight()) != std::abs(input.videoHeight()))
    return VFW_E_TYPE_NOT_ACCEPTED;
  return input.subtype == output.subtype ? VFW_E_TYPE_NOT_ACCEPTED : S_OK;
}

HRESULT ColourSpaceConverter::DecideBufferSize(std::size_t& bufferSize) {
  // Uses the same size that Transform gives setActualLength.
  bufferSize = PictureSize(*FindLayout(outputType().subtype), outputType().videoWidth(), std::abs(outputType().videoHeight()));
  return S_OK;
}

HRESULT ColourSpaceConverter::StopStreaming() {
  // Dropping the context makes the first sample of the next run build a new one for the types
  // connected then.
  scaler_.reset();
  return S_OK;
}

HRESULT ColourSpaceConverter::Transform(MediaSample& in, MediaSample& out) {
  const Layout& from = *FindLayout(inputType().subtype);
  const Layout& to = *FindLayout(outputType().subtype);
  const int width = inputType().videoWidth();
  const int height = std::abs(inputType().videoHeight());
  // A sample shorter than a full input picture gets S_FALSE, and nothing is written to `out`.
  if (in.actualLength() < PictureSize(from, width, height)) return S_FALSE;
  // Built lazily from the current types. Source and destination sizes match, so it only converts
  // pixel layout.
  if (!scaler_)
    scaler_.reset(sws_getContext(width, height, from.pixelFormat, width, height, to.pixelFormat, SWS_BILINEAR,
                                 nullptr, nullptr, nullptr));
  if (!scaler_) return E_FAIL;
  std::uint8_t* source[4];
  int sourceStride[4];
  std::uint8_t* destination[4];
  int destinationStride[4];
  PlanesOf(from, in.pointer(), width, height, source, sourceStride);
  PlanesOf(to, out.pointer(), width, height, destination, destinationStride);
  sws_scale(scaler_.get(), source, sourceStride, 0, height, destination, destinationStride);
  out.setActualLength(PictureSize(to, width, height));
  return S_OK;
}

}  // namespace kelvane::dshow
