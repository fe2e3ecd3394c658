// DV Video Decoder: dvsd frames in, full-resolution 24-bit RGB pictures (bottom-up rows of blue, green, red) out.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "dshow/filters/decoded_picture.h"
#include "dshow/filters/ffmpeg_support.h"
#include "dshow/filters/picture_scaler.h"
#include "dshow/graph/background_task.h"
#include "dshow/graph/transform_filter.h"

namespace kelvane::dshow {

class DvVideoDecoder final : public TransformFilter {
 public:
  DvVideoDecoder();

  // Threads that decode each frame, its slices and its colour conversion: one per processor
  // unless set (0 sets it back), from the next start of streaming. A graph where another thread
  // encodes at the same time goes faster with one: the graph's thread would otherwise wait for
  // helpers that wait for the processor the encoder holds.
  void SetThreads(int threads) { threads_ = threads < 0 ? 0 : threads; }
  int Threads() const { return threads_; }
  // Whether each picture carries its decoded frame (DecodedPicture), for an encoder downstream
  // that takes the decoded planes back where the picture was not drawn on. Off by default.
  void SetKeepsDecodedPictures(bool on) { keepsDecodedPictures_ = on; }
  // Whether each frame is decoded and converted on a thread of the decoder's own while the graph's
  // thread takes the pictures before it downstream: pictures then go three frames late (the last at the end of
  // the stream or of the segment), which suits a graph that writes a file and not one that shows
  // the picture of a position it was seeked to. Off by default; set while stopped.
  void SetDecodesAhead(bool on) { decodesAhead_ = on; }

  HRESULT CheckInputType(const MediaType& type) override;
  HRESULT CheckTransform(const MediaType& input, const MediaType& output) override;
  HRESULT GetOutputMediaType(int position, MediaType& type) override;
  HRESULT DecideBufferSize(std::size_t& bufferSize) override;
  HRESULT Transform(MediaSample& in, MediaSample& out) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(MediaSample& sample) override;
  using TransformFilter::Receive;
  HRESULT EndOfStream(InputPin& pin) override;
  void NewSegment(InputPin& pin, std::int64_t start, std::int64_t stop) override;

 private:
  // Delivers the picture of a slot decoded ahead (the one before when it could not be decoded).
  HRESULT DeliverAhead(std::size_t slot);
  // Waits for the oldest frame being decoded ahead and delivers its picture.
  HRESULT DeliverOldestAhead();
  // Delivers the pictures of every frame being decoded ahead.
  HRESULT DeliverDecodedAhead();

  // A codec with its packet and the scaler to RGB: the graph's thread's when decoding in step, or
  // one for each lane decoding ahead (a frame is decoded whole by one of them).
  struct Decoding {
    CodecContextPtr codec;
    PacketPtr packet;
    PictureScaler scaler;
  };
  // Opens the codec of `decoding`; an HRESULT failure when it cannot.
  HRESULT Open(Decoding& decoding) const;
  static void Close(Decoding& decoding);
  // Decodes one DV frame into `picture`; false (nothing kept) when the frame cannot be decoded.
  bool DecodeFrame(Decoding& decoding, std::span<const std::uint8_t> frame, AVFrame& picture);
  // Converts decoded planes into the RGB picture of `out`; false when they cannot be converted.
  bool ConvertToRgb(Decoding& decoding, const AVFrame& picture, MediaSample& out);
  // Converts the planes `frame` was decoded to into the RGB picture of `out`, which then takes the
  // planes when it keeps decoded pictures; false when they cannot be converted. `picture` is left empty.
  bool PictureFrom(AVFrame& picture, std::span<const std::uint8_t> frame, MediaSample& out);
  // Gives `out` the decoded planes (taken from `picture`), the frame (swapped out of `frame`, which
  // takes the buffer of a frame kept before) and the loan of its own picture's bytes.
  void KeepDecodedPicture(AVFrame& picture, std::vector<std::uint8_t>& frame, MediaSample& out);
  // Takes back the picture bytes lent with the sample just delivered.
  void EndLendingPicture();
  // For a frame that cannot be decoded: the picture before (`before`, or what `out` holds).
  void RepeatPicture(MediaSample& out, const MediaSample* before);

  Decoding decoding_;
  FramePtr picture_;
  int threads_ = 0;
  bool keepsDecodedPictures_ = false;
  bool decodesAhead_ = false;
  // Decoding ahead: up to kFramesAhead frames are decoded and converted to RGB on the lanes'
  // threads, one frame in turn to each, while the picture of the one before them goes downstream.
  // Two lanes let the decoding, the graph's busiest work, spread over both processors. The slots
  // hold the frames, planes and pictures of those samples, and the picture that went last (a frame
  // that cannot be decoded repeats it). The planes are kept (or let go) on the graph's thread, as
  // each picture goes.
  static constexpr std::size_t kFramesAhead = 3;
  static constexpr std::size_t kAheadSlots = kFramesAhead + 2;
  static constexpr std::size_t kLanes = 2;
  struct PendingFrame {
    std::size_t slot = 0;
    std::size_t lane = 0;
    std::uint64_t ticket = 0;
  };
  std::array<std::vector<std::uint8_t>, kAheadSlots> aheadFrames_;
  std::array<FramePtr, kAheadSlots> aheadPlanes_;
  std::array<bool, kAheadSlots> aheadDecoded_{};
  std::array<MediaSample, kAheadSlots> aheadPictures_;
  std::size_t nextAhead_ = 0;
  std::size_t nextLane_ = 0;
  std::deque<PendingFrame> pendingAhead_;  // oldest first
  std::optional<std::size_t> lastDeliveredAhead_;
  std::array<Decoding, kLanes> laneDecodings_;
  std::array<BackgroundQueue, kLanes> lanes_{BackgroundQueue{kFramesAhead}, BackgroundQueue{kFramesAhead}};
  // Decoded pictures made before, reused once no sample holds them any more.
  std::vector<std::shared_ptr<DecodedPicture>> keptPictures_;
  std::shared_ptr<DecodedPicture> lentPicture_;  // the one whose `rgb` is the sample being delivered
  std::vector<std::uint8_t> steppedFrame_;       // decoding in step: the frame to keep
};

}  // namespace kelvane::dshow
