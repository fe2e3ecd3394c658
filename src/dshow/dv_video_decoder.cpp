// DV Video Decoder on libavcodec's dvvideo decoder, with slice threads, and libswscale for the RGB rows.
#include "dshow/dv_video_decoder.h"

#include "formats/dv_packs.h"
#include "formats/yuv_to_rgb.h"

namespace kelvane::dshow {
namespace {

bool IsDvFrameSize(std::int32_t width, std::int32_t height) {
  return width == 720 && (height == 576 || height == 480 || height == -576 || height == -480);
}

}  // namespace

DvVideoDecoder::DvVideoDecoder() : TransformFilter("DV Video Decoder") {}

HRESULT DvVideoDecoder::CheckInputType(const MediaType& type) {
  if (type.major != MajorType::Video || type.subtype != Subtype::Dvsd || type.formatType != FormatType::VideoInfo ||
      type.format.size() < kVideoInfoHeaderSize)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT DvVideoDecoder::GetOutputMediaType(int position, MediaType& type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  const std::int32_t width = inputType().videoWidth() > 0 ? inputType().videoWidth() : 720;
  std::int32_t height = std::abs(inputType().videoHeight());
  if (height == 0) height = 576;
  type = MakeRgb24VideoType(width, height, inputType().avgTimePerFrame());
  return S_OK;
}

HRESULT DvVideoDecoder::CheckTransform(const MediaType& input, const MediaType& output) {
  if (Failed(CheckInputType(input))) return VFW_E_TYPE_NOT_ACCEPTED;
  if (output.major != MajorType::Video || output.subtype != Subtype::Rgb24 ||
      output.formatType != FormatType::VideoInfo || output.format.size() < kVideoInfoHeaderSize)
    return VFW_E_TYPE_NOT_ACCEPTED;
  // Full resolution only: the picture keeps the frame's size.
  if (!IsDvFrameSize(output.videoWidth(), output.videoHeight()) || output.videoHeight() < 0)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT DvVideoDecoder::DecideBufferSize(std::size_t& bufferSize) {
  bufferSize = static_cast<std::size_t>(outputType().videoWidth()) * static_cast<std::size_t>(outputType().videoHeight()) * 3;
  return S_OK;
}

HRESULT DvVideoDecoder::StartStreaming() {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
  if (!codec) return E_FAIL;
  codec_.reset(avcodec_alloc_context3(codec));
  picture_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!codec_ || !picture_ || !packet_) return E_OUTOFMEMORY;
  codec_->thread_count = threads_ > 0 ? threads_ : CodecThreadCount();
  codec_->thread_type = FF_THREAD_SLICE;
  if (avcodec_open2(codec_.get(), codec, nullptr) < 0) return E_FAIL;
  return S_OK;
}

HRESULT DvVideoDecoder::StopStreaming() {
  scaler_.Reset();
  keptPictures_.clear();
  packet_.reset();
  picture_.reset();
  codec_.reset();
  return S_OK;
}

bool DvVideoDecoder::DecodeInto(std::span<const std::uint8_t> frame, MediaSample& out) {
  if (!codec_) return false;
  av_packet_unref(packet_.get());
  packet_->data = const_cast<std::uint8_t*>(frame.data());  // the decoder only reads it
  packet_->size = static_cast<int>(frame.size());
  if (avcodec_send_packet(codec_.get(), packet_.get()) < 0) return false;
  if (avcodec_receive_frame(codec_.get(), picture_.get()) < 0) return false;
  const int width = outputType().videoWidth();
  const int height = outputType().videoHeight();
  if (picture_->width != width || picture_->height != height) return false;
  // Bottom-up rows: start at the last row and walk the destination backwards.
  const int stride = width * 3;
  std::uint8_t* lastRow = out.pointer() + static_cast<std::ptrdiff_t>(stride) * (height - 1);
  bool converted = false;
  if (picture_->format == AV_PIX_FMT_YUV411P) {
    // 525/60: libswscale has no fast path from 4:1:1 and takes twice as long as this.
    const ConstYuvPlanes planes{{picture_->data[0], picture_->data[1], picture_->data[2]},
                                {picture_->linesize[0], picture_->linesize[1], picture_->linesize[2]}};
    converted = ConvertYuvToBgr(planes, PictureView{lastRow, width, height, -stride}, ChromaSubsampling::Yuv411);
  } else {
    std::uint8_t* destination[4] = {lastRow, nullptr, nullptr, nullptr};
    const int destinationStride[4] = {-stride, 0, 0, 0};
    converted = scaler_.Prepare({width, height, static_cast<AVPixelFormat>(picture_->format)},
                                {width, height, AV_PIX_FMT_BGR24}, SWS_BILINEAR, threads_) &&
                scaler_.Scale(picture_->data, picture_->linesize, destination, destinationStride);
  }
  if (!converted || !out.setActualLength(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height))) {
    av_frame_unref(picture_.get());
    return false;
  }
  if (keepsDecodedPictures_) KeepDecodedPicture(frame, out);
  av_frame_unref(picture_.get());
  return true;
}

void DvVideoDecoder::KeepDecodedPicture(std::span<const std::uint8_t> frame, MediaSample& out) {
  // A picture no sample holds any more is reused: its buffer is already the right size.
  std::shared_ptr<DecodedPicture> kept;
  for (const auto& made : keptPictures_)
    if (made.use_count() == 1) {
      kept = made;
      break;
    }
  if (!kept) {
    constexpr std::size_t kMostKept = 8;  // more would mean samples held far downstream: make none
    if (keptPictures_.size() >= kMostKept) return;
    kept = std::make_shared<DecodedPicture>();
    kept->planes.reset(av_frame_alloc());
    if (!kept->planes) return;
    keptPictures_.push_back(kept);
  }
  av_frame_unref(kept->planes.get());
  av_frame_move_ref(kept->planes.get(), picture_.get());
  kept->rgb.assign(out.data().begin(), out.data().end());
  kept->frame.assign(frame.begin(), frame.end());
  out.setDecodedPicture(std::move(kept));
}

// A frame that cannot be decoded shows the picture before it (black at the start), so that the
// pictures keep the count and the timing of the frames.
HRESULT DvVideoDecoder::Transform(MediaSample& in, MediaSample& out) {
  const bool decoded = SequencesForFrameLength(in.actualLength()) && DecodeInto(in.data(), out);
  if (!decoded) {
    std::size_t pictureSize = 0;
    DecideBufferSize(pictureSize);
    out.reserve(pictureSize);
    out.setActualLength(pictureSize);
  }
  out.setSyncPoint(true);
  return S_OK;
}

}  // namespace kelvane::dshow
