// DV Video Encoder on libavcodec's dvvideo encoder; pictures of another size resampled or scaled to the frame.
#include "dshow/filters/dv_video_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "dshow/filters/decoded_picture.h"
#include "formats/changed_blocks.h"
#include "formats/dv_segment_encoder.h"
#include "formats/dv_video_segments.h"
#include "formats/rgb_to_yuv.h"
#include "formats/time_texts.h"

namespace kelvane::dshow {
namespace {

struct SystemFormat {
  int width = 720;
  int height = 576;
  std::size_t frameSize = kFrameSize625_50;
  std::int64_t avgTimePerFrame = kFramePeriod625_50;
  ExactPeriod period = kExactPeriod625_50;
  AVRational timeBase{1, 25};
  AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P;
  AVRational aspect4By3{16, 15};
  AVRational aspect16By9{64, 45};
};

SystemFormat FormatOf(DvSystem system) {
  if (system == DvSystem::System625_50) return {};
  return {.width = 720,
          .height = 480,
          .frameSize = kFrameSize525_60,
          .avgTimePerFrame = kFramePeriod525_60,
          .period = kExactPeriod525_60,
          .timeBase = {1001, 30000},
          .pixelFormat = AV_PIX_FMT_YUV411P,
          .aspect4By3 = {8, 9},
          .aspect16By9 = {32, 27}};
}

// Sides beyond this are no video picture the program handles.
constexpr std::int32_t kLargestSide = 8192;

// Where the rows of an RGB24 picture lie in its buffer.
struct PictureLayout {
  int width = 0;
  int height = 0;  // rows, always positive
  bool bottomUp = true;
  std::size_t stride = 0;
  std::size_t bytes = 0;
};

std::optional<PictureLayout> LayoutOf(const MediaType& type) {
  if (type.format.size() < kVideoInfoHeaderSize) return std::nullopt;
  const std::int32_t width = type.videoWidth();
  const std::int32_t height = type.videoHeight();
  if (width <= 0 || width > kLargestSide || height == 0 || height < -kLargestSide || height > kLargestSide)
    return std::nullopt;
  PictureLayout layout;
  layout.width = width;
  layout.height = std::abs(height);
  layout.bottomUp = height > 0;  // a negative height means rows from the top
  // Rows of a bitmap are padded to 4 bytes, unless the image size says they are packed tight
  // (as the program's own filters make them).
  const std::size_t tight = static_cast<std::size_t>(width) * 3;
  const std::size_t sizeImage = ReadLE32(type.format, VideoInfoField::SizeImage);
  layout.stride = sizeImage == tight * static_cast<std::size_t>(layout.height) ? tight : (tight + 3) & ~std::size_t{3};
  layout.bytes = layout.stride * static_cast<std::size_t>(layout.height);
  return layout;
}

YuvPlanes PlanesOf(const AVFrame& frame) {
  return {{frame.data[0], frame.data[1], frame.data[2]}, {frame.linesize[0], frame.linesize[1], frame.linesize[2]}};
}

ConstYuvPlanes ConstPlanesOf(const AVFrame& frame) {
  return {{frame.data[0], frame.data[1], frame.data[2]}, {frame.linesize[0], frame.linesize[1], frame.linesize[2]}};
}

ChromaSubsampling SubsamplingOf(DvSystem system) {
  return FormatOf(system).pixelFormat == AV_PIX_FMT_YUV420P ? ChromaSubsampling::Yuv420 : ChromaSubsampling::Yuv411;
}

// Makes `work` a picture of the layout, keeping its planes when it already is one.
bool PrepareWorkPlanes(FramePtr& work, const PictureScaler::Layout& layout) {
  if (work && work->width == layout.width && work->height == layout.height && work->format == layout.format)
    return true;
  work.reset(av_frame_alloc());
  if (!work) return false;
  work->width = layout.width;
  work->height = layout.height;
  work->format = layout.format;
  if (av_frame_get_buffer(work.get(), 0) >= 0) return true;
  work.reset();
  return false;
}

}  // namespace

DvVideoEncoder::DvVideoEncoder() : TransformFilter(kRegisteredName), converter_(FormatOf(system_).period) {}

// The encoding thread must be done with the pictures, packets and pool before they go.
DvVideoEncoder::~DvVideoEncoder() { DropEncoding(); }

HRESULT DvVideoEncoder::SetVideoFormat(DvSystem system) {
  if (system == system_) return S_OK;
  if (state() != FilterState::Stopped) return VFW_E_NOT_STOPPED;
  // The connected output was agreed with the other system's frame size.
  if (output().isConnected()) return VFW_E_ALREADY_CONNECTED;
  system_ = system;
  converter_.SetOutputPeriod(FormatOf(system_).period);
  return S_OK;
}

HRESULT DvVideoEncoder::SetFormatResolution(int videoFormat, int dvFormat, int resolution, bool withDvInfo) {
  if ((videoFormat != kVideoFormatNtsc && videoFormat != kVideoFormatPal) || dvFormat != kDvFormatDvsd ||
      resolution != kResolution720x480 || withDvInfo)
    return E_INVALIDARG;
  return SetVideoFormat(videoFormat == kVideoFormatNtsc ? DvSystem::System525_60 : DvSystem::System625_50);
}

void DvVideoEncoder::GetFormatResolution(int& videoFormat, int& dvFormat, int& resolution, bool& withDvInfo) const {
  videoFormat = system_ == DvSystem::System525_60 ? kVideoFormatNtsc : kVideoFormatPal;
  dvFormat = kDvFormatDvsd;
  resolution = kResolution720x480;
  withDvInfo = false;
}

HRESULT DvVideoEncoder::CheckInputType(const MediaType& type) {
  if (type.major != MajorType::Video || type.subtype != Subtype::Rgb24 || type.formatType != FormatType::VideoInfo ||
      !LayoutOf(type) || ReadLE16(type.format, VideoInfoField::BitCount) != 24)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT DvVideoEncoder::GetOutputMediaType(int position, MediaType& type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  const SystemFormat format = FormatOf(system_);
  type = MakeVideoType(Subtype::Dvsd, format.width, format.height, 24, static_cast<std::uint32_t>(format.frameSize),
                       format.avgTimePerFrame);
  return S_OK;
}

HRESULT DvVideoEncoder::CheckTransform(const MediaType& input, const MediaType& output) {
  if (Failed(CheckInputType(input))) return VFW_E_TYPE_NOT_ACCEPTED;
  const SystemFormat format = FormatOf(system_);
  if (output.major != MajorType::Video || output.subtype != Subtype::Dvsd ||
      output.formatType != FormatType::VideoInfo || output.format.size() < kVideoInfoHeaderSize ||
      output.videoWidth() != format.width || output.videoHeight() != format.height)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT DvVideoEncoder::DecideBufferSize(std::size_t& bufferSize) {
  bufferSize = FormatOf(system_).frameSize;
  return S_OK;
}

// Encoded frames come from a pool of frame-sized buffers, so that encoding allocates nothing per frame.
int DvVideoEncoder::GetEncodeBuffer(AVCodecContext* context, AVPacket* packet, int flags) {
  auto* pool = static_cast<AVBufferPool*>(context->opaque);
  if (!pool || packet->size < 0 || static_cast<std::size_t>(packet->size) > kFrameSize625_50)
    return avcodec_default_get_encode_buffer(context, packet, flags);
  packet->buf = av_buffer_pool_get(pool);
  if (!packet->buf) return AVERROR(ENOMEM);
  packet->data = packet->buf->data;
  return 0;
}

HRESULT DvVideoEncoder::StartStreaming() {
  const SystemFormat format = FormatOf(system_);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
  if (!codec) return E_FAIL;
  codec_.reset(avcodec_alloc_context3(codec));
  for (FramePtr& picture : pictures_) picture.reset(av_frame_alloc());
  for (PacketPtr& frame : encodedFrames_) frame.reset(av_packet_alloc());
  heldFrame_.reset(av_packet_alloc());
  readyFrame_.reset(av_packet_alloc());
  packetPool_.reset(av_buffer_pool_init(kFrameSize625_50 + AV_INPUT_BUFFER_PADDING_SIZE, nullptr));
  const auto allocated = [](const auto& pointer) { return pointer != nullptr; };
  if (!codec_ || !std::all_of(pictures_.begin(), pictures_.end(), allocated) ||
      !std::all_of(encodedFrames_.begin(), encodedFrames_.end(), allocated) || !heldFrame_ || !readyFrame_ ||
      !packetPool_) {
    StopStreaming();
    return E_OUTOFMEMORY;
  }
  codec_->width = format.width;
  codec_->height = format.height;
  codec_->pix_fmt = format.pixelFormat;
  codec_->time_base = format.timeBase;
  codec_->framerate = av_inv_q(format.timeBase);
  codec_->sample_aspect_ratio = wideScreen_ ? format.aspect16By9 : format.aspect4By3;
  codec_->field_order = AV_FIELD_BB;  // DV: the bottom field first
  codec_->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
  codec_->chroma_sample_location = AVCHROMA_LOC_TOPLEFT;
  // One thread: the encoding thread is the second processor's work, while this one decodes and
  // converts the next picture. Pictures in flight overlap better than slices of one picture.
  codec_->thread_count = 1;
  if (codec->capabilities & AV_CODEC_CAP_DR1) {
    codec_->opaque = packetPool_.get();
    codec_->get_encode_buffer = &DvVideoEncoder::GetEncodeBuffer;
  }
  if (avcodec_open2(codec_.get(), codec, nullptr) < 0) {
    StopStreaming();
    return E_FAIL;
  }
  for (FramePtr& picture : pictures_) {
    picture->format = format.pixelFormat;
    picture->width = format.width;
    picture->height = format.height;
    if (av_frame_get_buffer(picture.get(), 0) < 0) {
      StopStreaming();
      return E_FAIL;
    }
    picture->interlaced_frame = 1;
    picture->top_field_first = 0;
  }
  nextPicture_ = 0;
  nextPts_ = 0;
  haveHeldFrame_ = false;
  anyPictureEncoded_ = false;
  inFlight_.clear();
  converter_.SetOutputPeriod(format.period);
  converter_.Restart(0);
  discontinuityPending_ = false;
  return S_OK;
}

HRESULT DvVideoEncoder::StopStreaming() {
  DropEncoding();
  scaler_.Reset();
  secondFieldScaler_.Reset();
  for (FramePtr& planes : fieldPlanes_) planes.reset();
  heldFrame_.reset();
  readyFrame_.reset();
  for (PacketPtr& frame : encodedFrames_) frame.reset();
  haveHeldFrame_ = false;
  for (FramePtr& picture : pictures_) picture.reset();
  for (RecodingSource& source : recodingSources_) source.decoded.reset();
  codec_.reset();
  packetPool_.reset();  // freed once the last buffer has come back
  return S_OK;
}

void DvVideoEncoder::DropEncoding() {
  encoder_.WaitAll();
  inFlight_.clear();
}

bool DvVideoEncoder::PrepareResamplers(int sourceRows, int targetRows, int chromaBlockRows) {
  if (lumaResampler_.sourceRows() != sourceRows || lumaResampler_.targetRows() != targetRows)
    lumaResampler_ = VerticalResampler(sourceRows, targetRows);
  const int chromaSourceRows = sourceRows / chromaBlockRows;
  const int chromaTargetRows = targetRows / chromaBlockRows;
  if (chromaResampler_.sourceRows() != chromaSourceRows || chromaResampler_.targetRows() != chromaTargetRows)
    chromaResampler_ = VerticalResampler(chromaSourceRows, chromaTargetRows);
  return !lumaResampler_.empty() && !chromaResampler_.empty();
}

bool DvVideoEncoder::ConvertPicture(const MediaSample& picture, AVFrame& frame, RecodingSource& recoding) {
  recoding.decoded.reset();
  const std::optional<PictureLayout> layout = LayoutOf(inputType());
  if (!layout || picture.actualLength() < layout->bytes) return false;
  // The encoder may still hold the previous picture's planes; then they are replaced, not overwritten.
  if (av_frame_make_writable(&frame) < 0) return false;
  const SystemFormat format = FormatOf(system_);

  // A picture of another height is scaled one field at a time: scaling the frame as a whole
  // would blend lines of the two fields, taken 1/50 or 1/60 s apart.
  const bool byField = layout->height != format.height && layout->height % 2 == 0;
  const int sourceRows = byField ? layout->height / 2 : layout->height;
  const int targetRows = byField ? format.height / 2 : format.height;

  // The picture seen from its top row down.
  const auto stride = static_cast<std::ptrdiff_t>(layout->stride);
  const std::uint8_t* topRow = picture.data().data();
  std::ptrdiff_t rowStep = stride;
  if (layout->bottomUp) {
    topRow += stride * (layout->height - 1);
    rowStep = -stride;
  }
  const ChromaSubsampling frameSubsampling =
      format.pixelFormat == AV_PIX_FMT_YUV420P ? ChromaSubsampling::Yuv420 : ChromaSubsampling::Yuv411;
  if (layout->width == format.width && layout->height == format.height) {
    // No scaling: straight into the frame's planes, faster than libswscale's unscaled paths from RGB.
    const ConstPictureView view{topRow, layout->width, layout->height, rowStep};
    // Where the picture is still the one a DV frame of this system decoded to, its planes come back.
    // The decoder's own buffer, changed in place, would equal itself: only another is compared.
    if (const std::shared_ptr<const DecodedPicture>& decoded = picture.decodedPicture();
        decoded && decoded->rgb.data() != picture.data().data() && decoded->planes &&
        decoded->planes->format == format.pixelFormat &&
        decoded->planes->width == format.width && decoded->planes->height == format.height &&
        decoded->rgb.size() == static_cast<std::size_t>(format.width) * static_cast<std::size_t>(format.height) * 3) {
      const auto decodedStride = static_cast<std::ptrdiff_t>(format.width) * 3;
      const ConstPictureView original{decoded->rgb.data() + decodedStride * (format.height - 1), format.width,
                                      format.height, -decodedStride};
      // The tiles still as decoded are copied on the encoding thread, and only where they are coded.
      if (ConvertChangedBgrToYuv(view, original, ConstPlanesOf(*decoded->planes), PlanesOf(frame), frameSubsampling,
                                 RowLoops::Fastest, &recoding.changes, UnchangedTiles::LeftAsTheyAre)) {
        recoding.decoded = decoded;
        return true;
      }
    }
    return ConvertBgrToYuv(view, PlanesOf(frame), frameSubsampling);
  }

  // Otherwise each field (or the picture) is converted at its own size into the frame's chroma
  // layout, or into 4:4:4 when its size does not divide into the layout's blocks, and those planes
  // are scaled: from planes it costs a third of what it costs from RGB.
  const bool dividesIntoBlocks = layout->width % 4 == 0 && sourceRows % 2 == 0;
  const ChromaSubsampling workSubsampling = dividesIntoBlocks ? frameSubsampling : ChromaSubsampling::Yuv444;
  const AVPixelFormat workFormat = dividesIntoBlocks ? format.pixelFormat : AV_PIX_FMT_YUV444P;
  const PictureScaler::Layout fieldSize{layout->width, sourceRows, workFormat};
  const PictureScaler::Layout target{format.width, targetRows, format.pixelFormat};
  const int fields = byField ? 2 : 1;
  auto convertField = [&](FramePtr& work, int field) {
    if (!PrepareWorkPlanes(work, fieldSize)) return false;
    const ConstPictureView view{topRow + rowStep * field, layout->width, sourceRows, rowStep * fields};
    return ConvertBgrToYuv(view, PlanesOf(*work), workSubsampling);
  };
  auto targetPlane = [&](int plane, int field) {
    return frame.data[plane] + static_cast<std::ptrdiff_t>(frame.linesize[plane]) * field;
  };

  if (dividesIntoBlocks && layout->width == format.width) {
    // Only the rows change (PAL <-> NTSC): each field is converted and resampled on a thread of its own.
    if (!PrepareResamplers(sourceRows, targetRows, BlockOf(frameSubsampling).height)) return false;
    auto resampleField = [&](FramePtr& work, int field) {
      if (!convertField(work, field)) return false;
      const int chromaWidth = format.width / BlockOf(frameSubsampling).width;
      for (int plane = 0; plane < 3; ++plane) {
        const VerticalResampler& resampler = plane == 0 ? lumaResampler_ : chromaResampler_;
        const int width = plane == 0 ? format.width : chromaWidth;
        const ConstPlaneView from{work->data[plane], width, resampler.sourceRows(), work->linesize[plane]};
        const PlaneView to{targetPlane(plane, field), width, resampler.targetRows(),
                           static_cast<std::ptrdiff_t>(frame.linesize[plane]) * fields};
        if (!resampler.Resample(from, to)) return false;
      }
      return true;
    };
    if (fields == 1) return resampleField(fieldPlanes_[0], 0);
    secondField_.Start([&] { return resampleField(fieldPlanes_[1], 1); });
    const bool firstResampled = resampleField(fieldPlanes_[0], 0);
    const bool secondResampled = secondField_.Wait();
    return firstResampled && secondResampled;
  }

  // Otherwise libswscale scales the planes.
  const int flags = SWS_BICUBIC;
  if (!scaler_.Prepare(fieldSize, target, flags)) return false;
  auto scaleField = [&](PictureScaler& scaler, FramePtr& work, int field) {
    if (!convertField(work, field)) return false;
    std::uint8_t* targetPlanes[4] = {};
    int targetStrides[4] = {};
    for (int plane = 0; plane < 3; ++plane) {
      targetPlanes[plane] = targetPlane(plane, field);
      targetStrides[plane] = frame.linesize[plane] * fields;
    }
    return scaler.Scale(work->data, work->linesize, targetPlanes, targetStrides);
  };
  if (fields == 2 && !PictureScaler::SplitsBetweenThreads(format.pixelFormat)) {
    // The fields are apart in both pictures: each one is converted and scaled on a thread of its own.
    if (!secondFieldScaler_.Prepare(fieldSize, target, flags)) return false;
    secondField_.Start([&] { return scaleField(secondFieldScaler_, fieldPlanes_[1], 1); });
    const bool firstScaled = scaleField(scaler_, fieldPlanes_[0], 0);
    const bool secondScaled = secondField_.Wait();
    return firstScaled && secondScaled;
  }
  for (int field = 0; field < fields; ++field)
    if (!scaleField(scaler_, fieldPlanes_[0], field)) return false;
  return true;
}

bool DvVideoEncoder::RecodeChangedSegments(AVFrame& frame, const RecodingSource& source, AVPacket& packet,
                                           bool wide) {
  const SystemFormat format = FormatOf(system_);
  if (!source.decoded || source.decoded->frame.size() != format.frameSize || !packetPool_) return false;
  const int sequences = SequencesOf(system_);
  changedSegments_.clear();
  for (int sequence = 0; sequence < sequences; ++sequence)
    for (int segment = 0; segment < kSegmentsPerSequence; ++segment)
      for (int index = 0; index < kMacroblocksPerSegment; ++index) {
        const DvMacroblock macroblock = MacroblockOf(system_, sequence, segment, index);
        if (source.changes.AnyIn(macroblock.x, macroblock.y, macroblock.width, macroblock.height)) {
          changedSegments_.push_back(static_cast<std::size_t>(sequence * kSegmentsPerSequence + segment));
          break;
        }
      }
  if (changedSegments_.size() * 2 > static_cast<std::size_t>(VideoSegmentsOf(system_))) return false;
  av_packet_unref(&packet);
  packet.buf = av_buffer_pool_get(packetPool_.get());
  if (!packet.buf) return false;
  packet.data = packet.buf->data;
  packet.size = static_cast<int>(format.frameSize);
  std::memcpy(packet.data, source.decoded->frame.data(), format.frameSize);
  const ConstYuvPlanes decoded = ConstPlanesOf(*source.decoded->planes);
  const ChromaSubsampling subsampling = SubsamplingOf(system_);
  const ConstYuvPlanes planes = ConstPlanesOf(frame);
  for (const std::size_t number : changedSegments_) {
    const int sequence = static_cast<int>(number) / kSegmentsPerSequence;
    const int segment = static_cast<int>(number) % kSegmentsPerSequence;
    // The segment's macroblocks, drawn on or not, are coded from the picture: its tiles still as decoded first.
    for (int index = 0; index < kMacroblocksPerSegment; ++index) {
      const DvMacroblock macroblock = MacroblockOf(system_, sequence, segment, index);
      CopyUnchangedTiles(decoded, PlanesOf(frame), subsampling, source.changes, macroblock.x, macroblock.y,
                         macroblock.width, macroblock.height);
    }
    EncodeVideoSegment(planes, system_, sequence, segment, packet.data + VideoSegmentOffset(sequence, segment));
  }
  WriteWideScreen({packet.data, format.frameSize}, sequences, wide);
  return true;
}

bool DvVideoEncoder::EncodeFrame(AVFrame& frame, const RecodingSource& source, AVPacket& packet, bool wide) {
  if (RecodeChangedSegments(frame, source, packet, wide)) return true;
  // The whole frame is coded: every tile still as decoded takes its samples first.
  if (source.decoded)
    CopyUnchangedTiles(ConstPlanesOf(*source.decoded->planes), PlanesOf(frame), SubsamplingOf(system_), source.changes,
                       0, 0, frame.width, frame.height);
  const SystemFormat format = FormatOf(system_);
  // The encoder writes the aspect of each frame from the context.
  codec_->sample_aspect_ratio = wide ? format.aspect16By9 : format.aspect4By3;
  frame.sample_aspect_ratio = codec_->sample_aspect_ratio;
  frame.interlaced_frame = 1;
  frame.top_field_first = 0;
  frame.pts = nextPts_++;
  av_packet_unref(&packet);
  if (avcodec_send_frame(codec_.get(), &frame) < 0) return false;
  if (avcodec_receive_packet(codec_.get(), &packet) < 0) return false;
  return static_cast<std::size_t>(packet.size) == format.frameSize;
}

DvVideoEncoder::Delivery DvVideoEncoder::PlanDelivery(const MediaSample& picture,
                                                      const FrameRateConverter::Placement& placement) {
  Delivery delivery;
  std::int64_t index = placement.firstOutput;
  auto place = [&] {
    const std::int64_t number = converter_.OutputFrameNumber(index);
    const OutputFrame frame{{converter_.OutputStart(index), converter_.OutputStop(index)}, number};
    ++index;
    return frame;
  };
  for (std::int64_t i = 0; i < placement.repeatsOfPrevious; ++i) delivery.repeats.push_back(place());
  for (std::int64_t i = 0; i < placement.framesOfPicture; ++i) delivery.pictureFrames.push_back(place());
  // Repeats of nothing are not delivered: a discontinuity waits for the first frame that is.
  const bool delivers = placement.framesOfPicture > 0 || (placement.repeatsOfPrevious > 0 && anyPictureEncoded_);
  if (delivers) delivery.discontinuity = std::exchange(discontinuityPending_, false);
  if (placement.framesOfPicture > 0) anyPictureEncoded_ = true;
  delivery.preroll = picture.isPreroll();
  delivery.headerBlocks = picture.sourceHeaderBlocks();
  return delivery;
}

HRESULT DvVideoEncoder::DeliverFrame(const AVPacket& frame, const OutputFrame& place, const Delivery& delivery,
                                     bool& discontinuity) {
  MediaSample& out = outputSample();
  out.resetProperties();
  out.setTime(place.times);
  out.setMediaTime(MediaSample::Times{place.number, place.number + 1});
  out.setSyncPoint(true);
  out.setPreroll(delivery.preroll);
  out.setDiscontinuity(std::exchange(discontinuity, false));
  out.setSourceHeaderBlocks(delivery.headerBlocks);
  // Copied for every delivery: filters downstream change frames in place.
  out.assign({frame.data, static_cast<std::size_t>(frame.size)});
  return output().Deliver(out);
}

HRESULT DvVideoEncoder::Deliver(const Delivery& delivery, PacketPtr* encoded) {
  bool discontinuity = delivery.discontinuity;
  if (haveHeldFrame_) {
    for (const OutputFrame& place : delivery.repeats) {
      const HRESULT delivered = DeliverFrame(*heldFrame_, place, delivery, discontinuity);
      if (Failed(delivered) || delivered == S_FALSE) return delivered;
    }
  }
  if (!encoded) return S_OK;
  std::swap(heldFrame_, *encoded);
  haveHeldFrame_ = true;
  for (const OutputFrame& place : delivery.pictureFrames) {
    const HRESULT delivered = DeliverFrame(*heldFrame_, place, delivery, discontinuity);
    if (Failed(delivered) || delivered == S_FALSE) return delivered;
  }
  return S_OK;
}

HRESULT DvVideoEncoder::TakeEncoded(std::optional<Delivery>& taken) {
  taken.reset();
  if (inFlight_.empty()) return S_OK;
  InFlight oldest = std::move(inFlight_.front());
  inFlight_.pop_front();
  encoder_.WaitFor(oldest.ticket);
  if (!encodedWell_[oldest.picture]) return E_FAIL;
  std::swap(readyFrame_, encodedFrames_[oldest.picture]);
  taken = std::move(oldest.delivery);
  return S_OK;
}

HRESULT DvVideoEncoder::DeliverEncoded() {
  while (!inFlight_.empty()) {
    std::optional<Delivery> encoded;
    const HRESULT taken = TakeEncoded(encoded);
    if (Failed(taken)) return taken;
    if (!encoded) continue;
    const HRESULT delivered = Deliver(*encoded, &readyFrame_);
    if (delivered != S_OK) return delivered;
  }
  return S_OK;
}

bool DvVideoEncoder::WantsSample(InputPin&, const MediaSample& sample) {
  if (!codec_ || !converter_.started() || !sample.time() || sample.isDiscontinuity()) return true;
  FrameRateConverter trial = converter_;
  return trial.PlacePicture(sample.time()->start, inputType().avgTimePerFrame()).total() > 0;
}

HRESULT DvVideoEncoder::Receive(MediaSample& sample) {
  if (!codec_) return E_UNEXPECTED;
  if (sample.isDiscontinuity()) {
    // A new time base; pictures without times go on from where the output stands.
    if (converter_.started()) converter_.Restart(converter_.EndOfOutput());
    discontinuityPending_ = true;
  }
  std::optional<std::int64_t> start;
  if (sample.time()) start = sample.time()->start;
  const FrameRateConverter::Placement placement = converter_.PlacePicture(start, inputType().avgTimePerFrame());
  // A dropped picture gives nothing: the picture on the encoding thread goes on undisturbed, and its
  // frames go with the next picture's.
  if (placement.total() == 0) return S_OK;
  const bool encodes = placement.framesOfPicture > 0;
  const std::size_t index = nextPicture_;  // the others may be on the encoding thread
  AVFrame& picture = *pictures_[index];
  RecodingSource& source = recodingSources_[index];
  // Converted before any of its frames goes: a picture that cannot be converted delivers none.
  if (encodes && !ConvertPicture(sample, picture, source)) {
    const HRESULT before = DeliverEncoded();
    return Failed(before) ? before : E_FAIL;
  }
  Delivery delivery = PlanDelivery(sample, placement);

  if (!encodes) {
    // Repeats of the picture before: after the frames of every picture still being encoded.
    const HRESULT before = DeliverEncoded();
    if (before != S_OK) return before;
    return Deliver(delivery, nullptr);
  }
  // With the queue full, the oldest picture's frames go while this one and those before it are encoded.
  std::optional<Delivery> oldest;
  if (inFlight_.size() >= kPicturesInFlight) {
    const HRESULT taken = TakeEncoded(oldest);
    if (Failed(taken)) return taken;
  }
  const bool wide = wideScreen_;
  const std::uint64_t ticket = encoder_.Start([this, index, wide] {
    encodedWell_[index] = EncodeFrame(*pictures_[index], recodingSources_[index], *encodedFrames_[index], wide);
  });
  inFlight_.push_back({std::move(delivery), index, ticket});
  nextPicture_ = (index + 1) % kPictures;
  if (oldest) return Deliver(*oldest, &readyFrame_);
  return S_OK;
}

HRESULT DvVideoEncoder::EndOfStream(InputPin& pin) {
  const HRESULT delivered = DeliverEncoded();
  if (Failed(delivered)) {
    // The last picture could not be encoded: the run fails rather than end without it.
    notifyGraph(GraphEvent::ErrorAbort, delivered);
    return delivered;
  }
  return TransformFilter::EndOfStream(pin);
}

HRESULT DvVideoEncoder::Transform(MediaSample& in, MediaSample& out) {
  DropEncoding();
  AVFrame& picture = *pictures_[nextPicture_];
  RecodingSource& source = recodingSources_[nextPicture_];
  PacketPtr& encoded = encodedFrames_[nextPicture_];
  if (!codec_ || !ConvertPicture(in, picture, source) || !EncodeFrame(picture, source, *encoded, wideScreen_))
    return E_FAIL;
  std::swap(heldFrame_, encoded);
  haveHeldFrame_ = true;
  out.assign({heldFrame_->data, static_cast<std::size_t>(heldFrame_->size)});
  out.setSyncPoint(true);
  return S_OK;
}

void DvVideoEncoder::NewSegment(InputPin& pin, std::int64_t start, std::int64_t stop) {
  // The frames of the picture being encoded belong to the segment before.
  if (codec_) {
    const HRESULT delivered = DeliverEncoded();
    if (Failed(delivered)) notifyGraph(GraphEvent::ErrorAbort, delivered);
  }
  converter_.Restart(start);
  // The output keeps the input's clock, so the segment's bounds go on unchanged.
  TransformFilter::NewSegment(pin, start, stop);
}

}  // namespace kelvane::dshow
