// DV Video Decoder on libavcodec's dvvideo decoder, with slice threads, and libswscale for the RGB rows.
#include "dshow/filters/dv_video_decoder.h"

#include <algorithm>
#include <utility>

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

HRESULT DvVideoDecoder::Open(Decoding& decoding) const {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
  if (!codec) return E_FAIL;
  decoding.codec.reset(avcodec_alloc_context3(codec));
  decoding.packet.reset(av_packet_alloc());
  if (!decoding.codec || !decoding.packet) return E_OUTOFMEMORY;
  decoding.codec->thread_count = threads_ > 0 ? threads_ : CodecThreadCount();
  decoding.codec->thread_type = FF_THREAD_SLICE;
  if (avcodec_open2(decoding.codec.get(), codec, nullptr) < 0) return E_FAIL;
  return S_OK;
}

void DvVideoDecoder::Close(Decoding& decoding) {
  decoding.scaler.Reset();
  decoding.packet.reset();
  decoding.codec.reset();
}

HRESULT DvVideoDecoder::StartStreaming() {
  nextAhead_ = 0;
  nextLane_ = 0;
  pendingAhead_.clear();
  lastDeliveredAhead_.reset();
  if (!decodesAhead_) {
    // Decoded on the graph's thread, one picture at a time.
    picture_.reset(av_frame_alloc());
    if (!picture_) return E_OUTOFMEMORY;
    return Open(decoding_);
  }
  for (Decoding& lane : laneDecodings_)
    if (const HRESULT opened = Open(lane); Failed(opened)) return opened;
  std::size_t pictureSize = 0;
  DecideBufferSize(pictureSize);
  for (MediaSample& picture : aheadPictures_) picture.reserve(pictureSize);
  for (FramePtr& planes : aheadPlanes_) {
    planes.reset(av_frame_alloc());
    if (!planes) return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT DvVideoDecoder::StopStreaming() {
  for (BackgroundQueue& lane : lanes_) lane.WaitAll();  // the lanes must be done with their codecs and the pictures
  pendingAhead_.clear();
  for (MediaSample& picture : aheadPictures_) picture.resetProperties();
  for (FramePtr& planes : aheadPlanes_) planes.reset();
  for (Decoding& lane : laneDecodings_) Close(lane);
  Close(decoding_);
  EndLendingPicture();
  keptPictures_.clear();
  steppedFrame_ = {};
  picture_.reset();
  return S_OK;
}

bool DvVideoDecoder::DecodeFrame(Decoding& decoding, std::span<const std::uint8_t> frame, AVFrame& picture) {
  if (!decoding.codec || !SequencesForFrameLength(frame.size())) return false;
  AVPacket& packet = *decoding.packet;
  av_packet_unref(&packet);
  packet.data = const_cast<std::uint8_t*>(frame.data());  // the decoder only reads it
  packet.size = static_cast<int>(frame.size());
  if (avcodec_send_packet(decoding.codec.get(), &packet) < 0) return false;
  if (avcodec_receive_frame(decoding.codec.get(), &picture) < 0) return false;
  if (picture.width == outputType().videoWidth() && picture.height == outputType().videoHeight()) return true;
  av_frame_unref(&picture);
  return false;
}

bool DvVideoDecoder::ConvertToRgb(Decoding& decoding, const AVFrame& picture, MediaSample& out) {
  const int width = picture.width;
  const int height = picture.height;
  // Bottom-up rows: start at the last row and walk the destination backwards.
  const int stride = width * 3;
  std::uint8_t* lastRow = out.pointer() + static_cast<std::ptrdiff_t>(stride) * (height - 1);
  bool converted = false;
  if (picture.format == AV_PIX_FMT_YUV411P) {
    // 525/60: libswscale has no fast path from 4:1:1 and takes twice as long as this.
    const ConstYuvPlanes planes{{picture.data[0], picture.data[1], picture.data[2]},
                                {picture.linesize[0], picture.linesize[1], picture.linesize[2]}};
    converted = ConvertYuvToBgr(planes, PictureView{lastRow, width, height, -stride}, ChromaSubsampling::Yuv411);
  } else {
    std::uint8_t* destination[4] = {lastRow, nullptr, nullptr, nullptr};
    const int destinationStride[4] = {-stride, 0, 0, 0};
    converted = decoding.scaler.Prepare({width, height, static_cast<AVPixelFormat>(picture.format)},
                                        {width, height, AV_PIX_FMT_BGR24}, SWS_BILINEAR, threads_) &&
                decoding.scaler.Scale(picture.data, picture.linesize, destination, destinationStride);
  }
  return converted && out.setActualLength(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
}

bool DvVideoDecoder::PictureFrom(AVFrame& picture, std::span<const std::uint8_t> frame, MediaSample& out) {
  const bool converted = ConvertToRgb(decoding_, picture, out);
  if (converted && keepsDecodedPictures_) {
    steppedFrame_.assign(frame.begin(), frame.end());
    KeepDecodedPicture(picture, steppedFrame_, out);
  }
  av_frame_unref(&picture);
  return converted;
}

void DvVideoDecoder::KeepDecodedPicture(AVFrame& picture, std::vector<std::uint8_t>& frame, MediaSample& out) {
  // A picture no sample holds any more is reused: its buffers are already the right size.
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
  av_frame_move_ref(kept->planes.get(), &picture);
  kept->frame.swap(frame);
  kept->rgb = out.data();
  lentPicture_ = kept;
  out.setDecodedPicture(std::move(kept));
}

void DvVideoDecoder::EndLendingPicture() {
  if (lentPicture_) lentPicture_->rgb = {};
  lentPicture_.reset();
}

// A frame that cannot be decoded shows the picture before it (black at the start), so that the
// pictures keep the count and the timing of the frames: `out` gets the bytes of `before`, or keeps
// its own when there is none.
void DvVideoDecoder::RepeatPicture(MediaSample& out, const MediaSample* before) {
  std::size_t pictureSize = 0;
  DecideBufferSize(pictureSize);
  out.reserve(pictureSize);
  if (before && before != &out && before->actualLength() == pictureSize)
    std::copy(before->data().begin(), before->data().end(), out.pointer());
  out.setActualLength(pictureSize);
}

HRESULT DvVideoDecoder::Transform(MediaSample& in, MediaSample& out) {
  // A picture the filters downstream would drop (a frame-rate conversion) is not even decoded.
  if (!output().DownstreamWantsSample(out)) return S_FALSE;
  const std::span<const std::uint8_t> frame = in.data().first(in.actualLength());
  // The output buffer still holds the picture before.
  if (!DecodeFrame(decoding_, frame, *picture_) || !PictureFrom(*picture_, frame, out)) RepeatPicture(out, nullptr);
  out.setSyncPoint(true);
  return S_OK;
}

HRESULT DvVideoDecoder::Receive(MediaSample& sample) {
  if (!decodesAhead_) {
    const HRESULT received = TransformFilter::Receive(sample);
    EndLendingPicture();
    return received;
  }
  if (!laneDecodings_.front().codec) return E_UNEXPECTED;
  // The sample's buffer goes back upstream on return: the frame is decoded from a copy.
  const std::size_t slot = nextAhead_;
  const std::span<const std::uint8_t> frame = sample.data().first(sample.actualLength());
  aheadFrames_[slot].assign(frame.begin(), frame.end());
  MediaSample& picture = aheadPictures_[slot];
  picture.resetProperties();
  picture.copyPropertiesFrom(sample);
  picture.setMediaType(std::nullopt);
  picture.setSyncPoint(true);
  const std::size_t lane = nextLane_;
  const std::uint64_t ticket = lanes_[lane].Start([this, slot, lane] {
    Decoding& decoding = laneDecodings_[lane];
    aheadDecoded_[slot] = DecodeFrame(decoding, aheadFrames_[slot], *aheadPlanes_[slot]) &&
                          ConvertToRgb(decoding, *aheadPlanes_[slot], aheadPictures_[slot]);
  });
  pendingAhead_.push_back({slot, lane, ticket});
  nextAhead_ = (slot + 1) % kAheadSlots;
  nextLane_ = (lane + 1) % kLanes;
  // The oldest picture goes while the frames after it are decoded.
  if (pendingAhead_.size() <= kFramesAhead) return S_OK;
  const HRESULT delivered = DeliverOldestAhead();
  return Failed(delivered) ? delivered : S_OK;
}

HRESULT DvVideoDecoder::DeliverOldestAhead() {
  const PendingFrame oldest = pendingAhead_.front();
  pendingAhead_.pop_front();
  lanes_[oldest.lane].WaitFor(oldest.ticket);
  return DeliverAhead(oldest.slot);
}

HRESULT DvVideoDecoder::DeliverAhead(std::size_t slot) {
  // The slot of the picture that went before this one still holds its bytes.
  MediaSample& picture = aheadPictures_[slot];
  // The slot's frame goes with the decoded picture (the slot takes the buffer of an older one).
  if (aheadDecoded_[slot] && keepsDecodedPictures_)
    KeepDecodedPicture(*aheadPlanes_[slot], aheadFrames_[slot], picture);
  av_frame_unref(aheadPlanes_[slot].get());
  if (!aheadDecoded_[slot])
    RepeatPicture(picture, lastDeliveredAhead_ ? &aheadPictures_[*lastDeliveredAhead_] : nullptr);
  lastDeliveredAhead_ = slot;
  const HRESULT delivered = output().Deliver(picture);
  EndLendingPicture();
  return delivered;
}

HRESULT DvVideoDecoder::DeliverDecodedAhead() {
  while (!pendingAhead_.empty()) {
    const HRESULT delivered = DeliverOldestAhead();
    if (Failed(delivered)) return delivered;
  }
  return S_OK;
}

HRESULT DvVideoDecoder::EndOfStream(InputPin& pin) {
  if (decodesAhead_) {
    const HRESULT delivered = DeliverDecodedAhead();
    if (Failed(delivered)) return delivered;
  }
  return TransformFilter::EndOfStream(pin);
}

void DvVideoDecoder::NewSegment(InputPin& pin, std::int64_t start, std::int64_t stop) {
  // The frame being decoded belongs to the segment before.
  if (decodesAhead_ && laneDecodings_.front().codec) DeliverDecodedAhead();
  TransformFilter::NewSegment(pin, start, stop);
}

}  // namespace kelvane::dshow
