// Tdv_deinter: each picture copied aside, then deinterlaced back into the sample's own buffer.
#include "dshow/dv_deinter.h"

#include <cstdlib>
#include <cstring>

#include "formats/deinterlace.h"

namespace kelvane::dshow {
namespace {

// The picture held in `bytes`, bottom-up rows for a positive height and top-down ones for a negative.
template <typename View, typename Byte>
View PictureIn(std::span<Byte> bytes, int width, int height) {
  const int rows = std::abs(height);
  // A positive height is handed to BottomUpPicture, which deals with bottom-up row order; only the
  // top-down view is built here.
  if (height > 0) return BottomUpPicture(bytes, width, rows);
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * 3;
  // A buffer too small for all its rows gives an empty view rather than one reaching past its end.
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
  if (type.formatType != FormatType::VideoInfo || type.format.size() < kVideoInfoHeaderSize) return S_FALSE;
  width_ = type.videoWidth();
  height_ = type.videoHeight();
  const std::size_t pixels = static_cast<std::size_t>(std::abs(width_)) * static_cast<std::size_t>(std::abs(height_));
  // source_ holds one RGB24 picture at three bytes a pixel, and each work buffer holds one byte a
  // pixel. For example, 720 by 576 gives 1,244,160 bytes and 414,720 bytes.
  source_.assign(pixels * 3, 0);
  work1_.assign(pixels, 0);
  work2_.assign(pixels, 0);
  return S_OK;
}

HRESULT Tdv_deinter::Transform(MediaSample& sample) {
  const std::size_t pictureSize = source_.size();
  // The sample must hold at least a whole picture as sized in StartStreaming; an empty source_
  // fails here too.
  if (width_ <= 0 || pictureSize == 0 || sample.actualLength() < pictureSize) return E_FAIL;
  // The copy is needed because the result goes into the sample's own buffer, so deinterlacing
  // reads the untouched picture from source_ while it overwrites the sample.
  std::memcpy(source_.data(), sample.pointer(), pictureSize);
  const auto source = PictureIn<ConstPictureView>(std::span<const std::uint8_t>(source_), width_, height_);
  const auto result = PictureIn<PictureView>(sample.data(), width_, height_);
  return DeinterlaceFrame(source, result, work1_, work2_) ? S_OK : E_FAIL;
}

}  // namespace kelvane::dshow
