// Reading the DV frames of an AVI file one at a time.
#include "dshow/graphs/dv_file_frames.h"

#include "formats/avi_riff.h"
#include "formats/dv_packs.h"

namespace kelvane::dshow {

namespace {

// The first stream that holds whole DV frames (a type 1 interleaved stream or a type 2 video stream).
std::optional<std::size_t> DvVideoStream(const AviFileIndex& index) {
  // Streams are checked in order, and only interleaved ('iavs') or video ('vids') streams qualify.
  // For each one, only its first non-empty chunk is tested: if that size is a DV frame length, the
  // stream is taken; otherwise the break moves on to the next stream. A stream whose chunks are
  // all empty is passed over.
  for (std::size_t s = 0; s < index.streams.size(); ++s) {
    const FourCC type = index.streams[s].type;
    if (type != RiffId::Iavs && type != RiffId::Vids) continue;
    for (const AviChunkLocation& chunk : index.chunks[s])
      if (chunk.size != 0) {
        if (SequencesForFrameLength(chunk.size)) return s;
        break;
      }
  }
  return std::nullopt;
}

}  // namespace

std::unique_ptr<DvFileFrames> DvFileFrames::Open(const std::string& path, std::string* error) {
  // Writes the reason only when the caller passed an `error` pointer; the null it returns converts
  // to the empty `unique_ptr` that Open returns.
  const auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return nullptr;
  };
  std::unique_ptr<DvFileFrames> frames(new DvFileFrames());
  try {
    frames->file_ = std::make_unique<FileByteSource>(path);
  } catch (const FileError& failure) {
    // The byte source reports an unopenable file by throwing `FileError`.
    return fail(failure.what());
  }
  const AviFileIndex index = AviFileIndex::Read(*frames->file_);
  if (!index.ok()) return fail(index.error);
  const std::optional<std::size_t> stream = DvVideoStream(index);
  if (!stream) return fail("no DV video stream");
  // Empty chunks are dropped, so frame numbers (and FrameCount) count only chunks that hold data.
  for (const AviChunkLocation& chunk : index.chunks[*stream])
    if (chunk.size != 0) frames->frames_.push_back(chunk);
  const AviStreamDescription& description = index.streams[*stream];
  // For example, rate 30000 and scale 1001 give 29.97, and 25 over 1 gives 25.0; a zero scale
  // gives 0 rather than a division by zero.
  frames->framesPerSecond_ =
      description.scale != 0 ? static_cast<double>(description.rate) / description.scale : 0.0;

  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
  // A context is allocated only when a DV decoder exists; otherwise the null context fails the
  // check below.
  frames->codec_.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
  frames->picture_.reset(av_frame_alloc());
  frames->packet_.reset(av_packet_alloc());
  if (!frames->codec_ || !frames->picture_ || !frames->packet_ || avcodec_open2(frames->codec_.get(), codec, nullptr) < 0)
    return fail("the DV decoder cannot be opened");
  // Loading frame 0 here means CurrentFrameInfo and CurrentPicture are usable right after Open; a
  // stream with no non-empty chunks fails at this point.
  if (!frames->SeekToFrame(0)) return fail("the first frame cannot be read");
  return frames;
}

bool DvFileFrames::SeekToFrame(std::uint32_t frame) {
  if (frame >= frames_.size()) return false;
  const AviChunkLocation& chunk = frames_[frame];
  // Only sizes that are DV frame lengths get a buffer of that size.
  if (!SequencesForFrameLength(chunk.size)) return false;  // never trust a damaged size with an allocation
  std::vector<std::uint8_t> bytes(chunk.size);
  if (file_->readAt(chunk.offset, bytes) != bytes.size()) return false;
  // A fresh detector for each seek, so nothing from the previously read frame affects this frame's
  // record.
  DvSceneDetector detector;
  detector.StartStreaming(std::nullopt);
  if (!detector.ProcessSample(bytes)) return false;
  // `info_` and `frame_` change only after every step has succeeded, so a failed seek leaves the
  // current frame as it was.
  info_ = detector.LastFrameInfo();
  info_.frameNumber = frame;
  frame_ = std::move(bytes);
  return true;
}

QImage DvFileFrames::CurrentPicture() {
  av_packet_unref(packet_.get());
  // The packet points into `frame_` without copying, so `frame_` must stay unchanged until the
  // decode below finishes.
  packet_->data = frame_.data();
  packet_->size = static_cast<int>(frame_.size());
  if (avcodec_send_packet(codec_.get(), packet_.get()) < 0 || avcodec_receive_frame(codec_.get(), picture_.get()) < 0)
    return {};
  const int width = picture_->width;
  const int height = picture_->height;
  QImage image(width, height, QImage::Format_RGB888);
  // The scaler is reused while the size and pixel format stay the same; `release` hands ownership
  // to `sws_getCachedContext`, and `reset` takes back whatever context it returns.
  scaler_.reset(sws_getCachedContext(scaler_.release(), width, height, static_cast<AVPixelFormat>(picture_->format), width,
                                     height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!scaler_ || image.isNull()) {
    av_frame_unref(picture_.get());
    return {};
  }
  std::uint8_t* destination[4] = {image.bits(), nullptr, nullptr, nullptr};
  // QImage rows may be padded, so the stride comes from `bytesPerLine` and not from width × 3.
  const int destinationStride[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
  sws_scale(scaler_.get(), picture_->data, picture_->linesize, 0, height, destination, destinationStride);
  // Releases the decoded buffers so that `picture_` holds nothing between calls.
  av_frame_unref(picture_.get());
  return image;
}

}  // namespace kelvane::dshow
