// Video Decompressor on libavcodec (codec found from the AVI FourCC) and libswscale for the RGB rows.
#include "dshow/filters/generic_video_decoder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dshow/filters/ffmpeg_support.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

namespace kelvane::dshow {
namespace {

// Larger pictures than this are not video of this program's world: such a header is damage.
constexpr std::int32_t kLargestPictureSide = 8192;
// When the stream gives no frame period: 25 frames per second.
constexpr std::int64_t kDefaultFramePeriod = 400000;

// Layouts the Color Space Converter takes as they are, and DV, which has a decoder of its own.
bool IsUncompressedOrDv(FourCC subtype) {
  return subtype == Subtype::Any || subtype == Subtype::Dvsd || subtype == Subtype::Rgb24 ||
         subtype == Subtype::Rgb32 || subtype == Subtype::Yuy2 || subtype == Subtype::Uyvy || subtype == Subtype::I420;
}

std::int32_t PictureWidth(const MediaType& type) { return type.videoWidth(); }
std::int32_t PictureHeight(const MediaType& type) { return std::abs(type.videoHeight()); }

bool HasSanePictureSize(const MediaType& type) {
  const std::int32_t width = type.videoWidth();
  const std::int32_t height = type.videoHeight();
  return width > 0 && width <= kLargestPictureSide && height != 0 && height != INT32_MIN &&
         std::abs(height) <= kLargestPictureSide;
}

// The full-range ("JPEG") pixel formats are the ordinary ones with a full-range flag.
AVPixelFormat WithoutFullRangeAlias(AVPixelFormat format, bool& fullRange) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: fullRange = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: fullRange = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: fullRange = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: fullRange = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: fullRange = true; return AV_PIX_FMT_YUV411P;
    default: return format;
  }
}

// The matrix of the picture's colours; pictures that do not say use the standard-definition one.
int ScaleColourSpace(AVColorSpace space) {
  switch (space) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_FCC:
    case AVCOL_SPC_SMPTE240M:
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return static_cast<int>(space);
    default: return SWS_CS_DEFAULT;
  }
}

}  // namespace

struct GenericVideoDecoder::Decoding {
  CodecContextPtr codec;
  FramePtr decoded;
  FramePtr lastPicture;  // the last picture given, for frames that cannot be decoded
  bool havePicture = false;
  PacketPtr packet;

  ScaleContextPtr scaler;
  int scalerWidth = 0;
  int scalerHeight = 0;
  int scalerFormat = -1;
  bool scalerFullRange = false;
  int scalerColourSpace = -1;

  // Pictures are numbered in slots of one frame period from the first frame of the segment.
  bool timingKnown = false;
  std::int64_t baseTime = 0;
  std::int64_t baseMediaFrame = -1;  // the first frame's number, when upstream gives one
  std::int64_t period = kDefaultFramePeriod;
  std::int64_t nextSlot = 0;  // the slot of the next picture given
  std::int64_t framesIn = 0;  // frames received in this segment
  bool discontinuityPending = false;
};

GenericVideoDecoder::GenericVideoDecoder() : TransformFilter("Video Decompressor") {}

GenericVideoDecoder::~GenericVideoDecoder() = default;

int GenericVideoDecoder::CodecIdForCompression(FourCC compression) {
  const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
  const AVCodecID id = av_codec_get_id(tables, compression);
  if (id == AV_CODEC_ID_NONE || avcodec_get_type(id) != AVMEDIA_TYPE_VIDEO || !avcodec_find_decoder(id)) return 0;
  return static_cast<int>(id);
}

HRESULT GenericVideoDecoder::CheckInputType(const MediaType& type) {
  if (type.major != MajorType::Video || type.formatType != FormatType::VideoInfo ||
      type.format.size() < kVideoInfoHeaderSize || IsUncompressedOrDv(type.subtype) || !HasSanePictureSize(type))
    return VFW_E_TYPE_NOT_ACCEPTED;
  return CodecIdForCompression(type.subtype) != 0 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT GenericVideoDecoder::GetOutputMediaType(int position, MediaType& type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  type = MakeRgb24VideoType(PictureWidth(inputType()), PictureHeight(inputType()), inputType().avgTimePerFrame());
  return S_OK;
}

HRESULT GenericVideoDecoder::CheckTransform(const MediaType& input, const MediaType& output) {
  if (Failed(CheckInputType(input))) return VFW_E_TYPE_NOT_ACCEPTED;
  if (output.major != MajorType::Video || output.subtype != Subtype::Rgb24 ||
      output.formatType != FormatType::VideoInfo || output.format.size() < kVideoInfoHeaderSize)
    return VFW_E_TYPE_NOT_ACCEPTED;
  // The stream's own size, rows bottom-up.
  if (output.videoWidth() != PictureWidth(input) || output.videoHeight() != PictureHeight(input))
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT GenericVideoDecoder::DecideBufferSize(std::size_t& bufferSize) {
  bufferSize = static_cast<std::size_t>(outputType().videoWidth()) *
               static_cast<std::size_t>(std::abs(outputType().videoHeight())) * 3;
  return S_OK;
}

HRESULT GenericVideoDecoder::Transform(MediaSample&, MediaSample&) { return E_UNEXPECTED; }

HRESULT GenericVideoDecoder::StartStreaming() {
  if (!input().isConnected()) return S_OK;  // nothing will come
  const MediaType& type = inputType();
  const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(CodecIdForCompression(type.subtype)));
  if (!codec) return VFW_E_TYPE_NOT_ACCEPTED;
  auto decoding = std::make_unique<Decoding>();
  decoding->codec.reset(avcodec_alloc_context3(codec));
  decoding->decoded.reset(av_frame_alloc());
  decoding->lastPicture.reset(av_frame_alloc());
  decoding->packet.reset(av_packet_alloc());
  if (!decoding->codec || !decoding->decoded || !decoding->lastPicture || !decoding->packet) return E_OUTOFMEMORY;

  AVCodecContext& context = *decoding->codec;
  context.codec_tag = type.subtype;
  context.width = PictureWidth(type);
  context.height = PictureHeight(type);
  context.bits_per_coded_sample = ReadLE16(type.format, VideoInfoField::BitCount);
  // What follows the bitmap header is the codec's own set-up data.
  const std::size_t extraSize = type.format.size() - kVideoInfoHeaderSize;
  if (extraSize > 0 && extraSize < static_cast<std::size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
    context.extradata = static_cast<std::uint8_t*>(av_mallocz(extraSize + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context.extradata) return E_OUTOFMEMORY;
    std::memcpy(context.extradata, type.format.data() + kVideoInfoHeaderSize, extraSize);
    context.extradata_size = static_cast<int>(extraSize);
  }
  context.thread_count = CodecThreadCount();
  context.thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  if (avcodec_open2(&context, codec, nullptr) < 0) return E_FAIL;

  const std::int64_t period = type.avgTimePerFrame();
  decoding->period = period > 0 ? period : kDefaultFramePeriod;
  decoding_ = std::move(decoding);
  return S_OK;
}

HRESULT GenericVideoDecoder::StopStreaming() {
  decoding_.reset();
  return S_OK;
}

void GenericVideoDecoder::ResetTiming(const MediaSample& first) {
  Decoding& decoding = *decoding_;
  decoding.timingKnown = true;
  decoding.baseTime = first.time() ? first.time()->start : 0;
  decoding.baseMediaFrame = first.mediaTime() ? first.mediaTime()->start : -1;
  if (inputType().avgTimePerFrame() <= 0 && first.time() && first.time()->stop > first.time()->start)
    decoding.period = first.time()->stop - first.time()->start;
  decoding.nextSlot = 0;
  decoding.framesIn = 0;
}

HRESULT GenericVideoDecoder::Receive(MediaSample& sample) {
  if (!decoding_) return E_UNEXPECTED;
  Decoding& decoding = *decoding_;
  if (!decoding.timingKnown || sample.isDiscontinuity()) {
    // A new segment (a seek): what the decoder still holds belongs before it.
    avcodec_flush_buffers(decoding.codec.get());
    av_frame_unref(decoding.lastPicture.get());
    decoding.havePicture = false;
    decoding.discontinuityPending = true;
    ResetTiming(sample);
  }
  ++decoding.framesIn;
  // An empty chunk is a frame the recorder dropped: it shows the frame before. (An empty packet
  // would also tell the decoder that the stream has ended.)
  if (sample.actualLength() == 0) return SkipOrRepeat();
  if (sample.actualLength() > static_cast<std::size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return SkipOrRepeat();

  AVPacket& packet = *decoding.packet;
  av_packet_unref(&packet);
  packet.data = sample.pointer();  // the decoder copies what it keeps
  packet.size = static_cast<int>(sample.actualLength());
  packet.flags = sample.isSyncPoint() ? AV_PKT_FLAG_KEY : 0;
  int sent = avcodec_send_packet(decoding.codec.get(), &packet);
  if (sent == AVERROR(EAGAIN)) {
    const HRESULT received = ReceivePictures(false);
    if (Failed(received)) return received;
    sent = avcodec_send_packet(decoding.codec.get(), &packet);
  }
  packet.data = nullptr;
  packet.size = 0;
  if (sent < 0) {
    const HRESULT shown = SkipOrRepeat();
    if (Failed(shown)) return shown;
  }
  return ReceivePictures(false);
}

// Gives every picture the decoder has ready.
HRESULT GenericVideoDecoder::ReceivePictures(bool draining) {
  Decoding& decoding = *decoding_;
  std::int64_t failures = 0;
  while (true) {
    const int received = avcodec_receive_frame(decoding.codec.get(), decoding.decoded.get());
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return S_OK;
    if (received < 0) {
      // A frame the decoder gave up on (frame threads report it late). Each frame fails once at
      // most: more failures than frames would be a decoder that cannot go on.
      const HRESULT shown = SkipOrRepeat();
      if (Failed(shown)) return shown;
      if (draining && ++failures <= decoding.framesIn) continue;
      return S_OK;
    }
    av_frame_unref(decoding.lastPicture.get());
    av_frame_move_ref(decoding.lastPicture.get(), decoding.decoded.get());
    decoding.havePicture = true;
    const HRESULT delivered = DeliverLastPicture();
    if (Failed(delivered)) return delivered;
  }
}

HRESULT GenericVideoDecoder::SkipOrRepeat() {
  Decoding& decoding = *decoding_;
  if (decoding.havePicture) return DeliverLastPicture();
  ++decoding.nextSlot;
  return S_OK;
}

HRESULT GenericVideoDecoder::DeliverLastPicture() {
  Decoding& decoding = *decoding_;
  const AVFrame& picture = *decoding.lastPicture;
  const int width = outputType().videoWidth();
  const int height = outputType().videoHeight();
  if (picture.width <= 0 || picture.height <= 0 || picture.format < 0) return S_OK;

  bool fullRange = picture.color_range == AVCOL_RANGE_JPEG;
  const AVPixelFormat format = WithoutFullRangeAlias(static_cast<AVPixelFormat>(picture.format), fullRange);
  const int colourSpace = ScaleColourSpace(picture.colorspace);
  // A picture of another size than the stream declares is scaled to it, so that every sample has the agreed size.
  if (!decoding.scaler || decoding.scalerWidth != picture.width || decoding.scalerHeight != picture.height ||
      decoding.scalerFormat != format || decoding.scalerFullRange != fullRange ||
      decoding.scalerColourSpace != colourSpace) {
    decoding.scaler.reset(sws_getContext(picture.width, picture.height, format, width, height, AV_PIX_FMT_BGR24,
                                         SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!decoding.scaler) return E_FAIL;
    const bool yuv = !(av_pix_fmt_desc_get(format)->flags & AV_PIX_FMT_FLAG_RGB);
    if (yuv)
      sws_setColorspaceDetails(decoding.scaler.get(), sws_getCoefficients(colourSpace), fullRange ? 1 : 0,
                               sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    decoding.scalerWidth = picture.width;
    decoding.scalerHeight = picture.height;
    decoding.scalerFormat = format;
    decoding.scalerFullRange = fullRange;
    decoding.scalerColourSpace = colourSpace;
  }

  MediaSample& out = outputSample();
  out.resetProperties();
  const int stride = width * 3;
  const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  out.reserve(size);
  // Bottom-up rows: start at the last row and walk the destination backwards.
  std::uint8_t* destination[4] = {out.pointer() + static_cast<std::ptrdiff_t>(stride) * (height - 1), nullptr, nullptr,
                                  nullptr};
  const int destinationStride[4] = {-stride, 0, 0, 0};
  sws_scale(decoding.scaler.get(), picture.data, picture.linesize, 0, picture.height, destination, destinationStride);
  out.setActualLength(size);

  const std::int64_t slot = decoding.nextSlot++;
  const std::int64_t start = decoding.baseTime + slot * decoding.period;
  out.setTime(MediaSample::Times{start, start + decoding.period});
  if (decoding.baseMediaFrame >= 0)
    out.setMediaTime(MediaSample::Times{decoding.baseMediaFrame + slot, decoding.baseMediaFrame + slot + 1});
  out.setSyncPoint(true);
  out.setDiscontinuity(decoding.discontinuityPending);
  decoding.discontinuityPending = false;
  return output().Deliver(out);
}

// At the end: the pictures the decoder holds back, then, when frames gave no picture, the last
// picture again so that the stream keeps its number of frames.
HRESULT GenericVideoDecoder::Drain() {
  Decoding& decoding = *decoding_;
  if (!decoding.timingKnown) return S_OK;
  HRESULT result = S_OK;
  if (avcodec_send_packet(decoding.codec.get(), nullptr) >= 0) result = ReceivePictures(true);
  while (Succeeded(result) && decoding.havePicture && decoding.nextSlot < decoding.framesIn)
    result = DeliverLastPicture();
  // Ready for a new segment should the stream be sought and played again.
  avcodec_flush_buffers(decoding.codec.get());
  decoding.timingKnown = false;
  return result;
}

HRESULT GenericVideoDecoder::EndOfStream(InputPin& pin) {
  if (decoding_ && state() != FilterState::Stopped) Drain();
  return TransformFilter::EndOfStream(pin);
}

}  // namespace kelvane::dshow
