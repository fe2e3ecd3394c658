// DV Video Encoder: 24-bit RGB pictures in, full-resolution dvsd frames of the chosen system out, at its frame rate.
#pragma once

#include <atomic>
#include <memory>

#include "dshow/ffmpeg_support.h"
#include "dshow/frame_rate_converter.h"
#include "dshow/picture_scaler.h"
#include "dshow/transform_filter.h"
#include "formats/dv_packs.h"

extern "C" {
#include <libavutil/buffer.h>
}

namespace kelvane::dshow {

// Pictures of any size are scaled to the system's 720x576 or 720x480 (field by field, so that
// the two fields of an interlaced picture stay apart) and encoded by libavcodec's DV encoder
// with slice threads. When the picture rate differs from the system's, pictures are repeated
// or dropped so that the output lasts as long as the input: each output frame is delivered
// while the picture it shows is being received, so filters downstream that read per-frame facts
// from filters upstream (the DV header rewriter) see the facts of that picture.
//
// The frames carry no recording date or timecode: the header rewriter puts the source's packs
// back. Their VAUX says 4:3 unless SetWideScreen(true) is asked for.
class DvVideoEncoder final : public TransformFilter {
 public:
  static constexpr const char* kRegisteredName = "DV Video Encoder";

  // The numeric settings of the encoder's format interface.
  static constexpr int kVideoFormatNtsc = 2000;
  static constexpr int kVideoFormatPal = 2001;
  static constexpr int kDvFormatDvsd = 2007;
  static constexpr int kResolution720x480 = 2012;  // full resolution, whatever the system

  DvVideoEncoder();
  ~DvVideoEncoder() override;

  // The system of the frames made (625/50 PAL by default). Only while stopped, and only to the
  // system of the output connection when there is one (VFW_E_ALREADY_CONNECTED otherwise).
  HRESULT SetVideoFormat(DvSystem system);
  DvSystem VideoFormat() const { return system_; }
  // put_IFormatResolution: video format NTSC (2000) or PAL (2001), DV format DVSD (2007), full
  // resolution (2012), no DVINFO; anything else is E_INVALIDARG (nothing changes).
  HRESULT SetFormatResolution(int videoFormat, int dvFormat, int resolution, bool withDvInfo);
  void GetFormatResolution(int& videoFormat, int& dvFormat, int& resolution, bool& withDvInfo) const;

  // 16:9 in the VAUX control pack of the frames made from now on.
  void SetWideScreen(bool on) { wideScreen_ = on; }
  bool WideScreen() const { return wideScreen_.load(); }

  HRESULT CheckInputType(const MediaType& type) override;
  HRESULT CheckTransform(const MediaType& input, const MediaType& output) override;
  HRESULT GetOutputMediaType(int position, MediaType& type) override;
  HRESULT DecideBufferSize(std::size_t& bufferSize) override;
  // One picture, one frame, without rate conversion.
  HRESULT Transform(MediaSample& in, MediaSample& out) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  // Delivers the 0, 1 or more frames the picture fills (with the repeats of the previous picture
  // a hole in the times asks for). E_FAIL, with nothing delivered, when it cannot be encoded.
  HRESULT Receive(MediaSample& sample) override;
  using TransformFilter::Receive;
  void NewSegment(InputPin& pin, std::int64_t start, std::int64_t stop) override;

 private:
  struct BufferPoolDeleter {
    void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
  };

  // Converts the picture into frame_ and encodes it into spareFrame_; false on any failure.
  bool EncodePicture(const MediaSample& picture);
  bool ConvertPicture(const MediaSample& picture);
  // Delivers `encoded` as output frame `index` of the converter, `count` times from `index` on.
  HRESULT DeliverFrames(const AVPacket& encoded, std::int64_t index, std::int64_t count, const MediaSample& input);
  static int GetEncodeBuffer(AVCodecContext* context, AVPacket* packet, int flags);

  DvSystem system_ = DvSystem::System625_50;
  std::atomic<bool> wideScreen_{false};

  CodecContextPtr codec_;
  FramePtr frame_;
  PacketPtr heldFrame_;   // the last frame delivered, for repeats
  PacketPtr spareFrame_;  // where the next picture is encoded
  bool haveHeldFrame_ = false;
  std::unique_ptr<AVBufferPool, BufferPoolDeleter> packetPool_;
  PictureScaler scaler_;

  FrameRateConverter converter_;
  bool discontinuityPending_ = false;
};

}  // namespace kelvane::dshow
