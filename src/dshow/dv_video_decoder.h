// DV Video Decoder: dvsd frames in, full-resolution 24-bit RGB pictures (bottom-up rows of blue, green, red) out.
#pragma once

#include <memory>
#include <vector>

#include "dshow/decoded_picture.h"
#include "dshow/ffmpeg_support.h"
#include "dshow/picture_scaler.h"
#include "dshow/transform_filter.h"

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

  HRESULT CheckInputType(const MediaType& type) override;
  HRESULT CheckTransform(const MediaType& input, const MediaType& output) override;
  HRESULT GetOutputMediaType(int position, MediaType& type) override;
  HRESULT DecideBufferSize(std::size_t& bufferSize) override;
  HRESULT Transform(MediaSample& in, MediaSample& out) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;

 private:
  // Decodes one DV frame into `out`; false when the frame cannot be decoded.
  bool DecodeInto(std::span<const std::uint8_t> frame, MediaSample& out);
  // Gives `out` the decoded planes (taken from picture_) and copies of its picture and of `frame`.
  void KeepDecodedPicture(std::span<const std::uint8_t> frame, MediaSample& out);

  CodecContextPtr codec_;
  FramePtr picture_;
  PacketPtr packet_;
  PictureScaler scaler_;
  int threads_ = 0;
  bool keepsDecodedPictures_ = false;
  // Decoded pictures made before, reused once no sample holds them any more.
  std::vector<std::shared_ptr<DecodedPicture>> keptPictures_;
};

}  // namespace kelvane::dshow
