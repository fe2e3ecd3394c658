// Video Decompressor: compressed video of any codec FFmpeg knows by its AVI FourCC in, 24-bit RGB pictures out.
#pragma once

#include <cstdint>
#include <memory>

#include "dshow/graph/transform_filter.h"

namespace kelvane::dshow {

// Decodes the video streams of AVI files that are not DV (MJPEG, MPEG-4 Visual, H.264...) so that
// they can be rendered or re-encoded. Pictures come out bottom-up (blue, green, red), at the size
// the stream declares, one per frame of the stream and timed at the stream's frame period from
// the first frame received. Decoders that hold pictures back (B-frames, frame threads) give the
// rest at the end of the stream. A frame that cannot be decoded shows the picture before it; frames
// before the first picture that decodes are left out (their time is kept for the pictures after).
class GenericVideoDecoder final : public TransformFilter {
 public:
  GenericVideoDecoder();
  ~GenericVideoDecoder() override;

  HRESULT CheckInputType(const MediaType& type) override;
  HRESULT CheckTransform(const MediaType& input, const MediaType& output) override;
  HRESULT GetOutputMediaType(int position, MediaType& type) override;
  HRESULT DecideBufferSize(std::size_t& bufferSize) override;
  // Not used: the decoder gives pictures at its own pace, so Receive delivers them itself.
  HRESULT Transform(MediaSample& in, MediaSample& out) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(MediaSample& sample) override;
  using TransformFilter::Receive;
  HRESULT EndOfStream(InputPin& pin) override;

  // The FFmpeg codec identifier decoding this compression code (0 when FFmpeg has no decoder for it).
  static int CodecIdForCompression(FourCC compression);

 private:
  struct Decoding;

  HRESULT ReceivePictures(bool draining);
  HRESULT DeliverLastPicture();
  HRESULT SkipOrRepeat();
  HRESULT Drain();
  void ResetTiming(const MediaSample& first);

  std::unique_ptr<Decoding> decoding_;
};

}  // namespace kelvane::dshow
