// Tdv_deinter: each picture deinterlaced in the sample's own buffer.
#include "dshow/filters/dv_deinter.h"

#include <cstdlib>

#include "formats/deinterlace.h"

namespace kelvane::dshow {
namespace {

// The picture held in `bytes`, bottom-up rows for a positive height and top-down ones for a negative.
template <typename View, typename Byte>
View PictureIn(std::span<Byte> bytes, int width, int height) {
  const int rows = std::abs(height);
  if (height > 0) return BottomUpPicture(bytes, width, rows);
  // Top-down rows are packed three bytes per pixel. A buffer too small for every row gives an
  // empty view.
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * 3;
  if (bytes.size() < static_cast<std::size_t>(stride) * static_cast<std::size_t>(rows)) return {};
  return {bytes.data(), width, rows, stride};
}

}  // namespace

Tdv_deinter::Tdv_deinter() : InPlaceTransformFilter("Morvik dv_deinter") {}

HRESULT Tdv_deinter::CheckInputType(const MediaType& type) {
  return type.major == MajorType::Video && type.subtype == Subtype::Rgb24 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT Tdv_deinter::StartStreaming() {
  const MediaType& type = inputType();
  // For another format this returns S_FALSE before the dimensions are read, so width_ and height_
  // keep their earlier values.
  if (type.formatType != FormatType::VideoInfo || type.format.size() < kVideoInfoHeaderSize) return S_FALSE;
  width_ = type.videoWidth();
  height_ = type.videoHeight();
  // Holds two entries per pixel column, sized from the width's magnitude.
  rowWork_.assign(2 * static_cast<std::size_t>(std::abs(width_)), 0);
  return S_OK;
}

bool Tdv_deinter::WantsSample(InputPin&, const MediaSample& sample) {
  return output().DownstreamWantsSample(sample);
}

HRESULT Tdv_deinter::Transform(MediaSample& sample) {
  // Refuses samples when no usable dimensions were taken at StartStreaming.
  if (width_ <= 0 || height_ == 0) return E_FAIL;
  // Example: 720x576 gives 720*576*3 = 1244160 bytes.
  const std::size_t pictureSize = static_cast<std::size_t>(width_) * static_cast<std::size_t>(std::abs(height_)) * 3;
  if (sample.actualLength() < pictureSize) return E_FAIL;
  // first() limits the view to one picture, so any bytes after it are left alone.
  const auto picture = PictureIn<PictureView>(sample.data().first(pictureSize), width_, height_);
  return DeinterlaceFrameInPlace(picture, rowWork_) ? S_OK : E_FAIL;
}

}  // namespace kelvane::dshow
