// DV Video Encoder: 24-bit RGB pictures in, full-resolution dvsd frames of the chosen system out, at its frame rate.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "dshow/filters/decoded_picture.h"
#include "dshow/filters/ffmpeg_support.h"
#include "dshow/filters/frame_rate_converter.h"
#include "dshow/filters/picture_scaler.h"
#include "dshow/graph/background_task.h"
#include "dshow/graph/transform_filter.h"
#include "formats/changed_blocks.h"
#include "formats/dv_packs.h"
#include "formats/vertical_resampler.h"

extern "C" {
#include <libavutil/buffer.h>
}

namespace kelvane::dshow {

// Pictures of any size are scaled to the system's 720x576 or 720x480 (field by field, so that
// the two fields of an interlaced picture stay apart) and encoded by libavcodec's DV encoder.
// When the picture rate differs from the system's, pictures are repeated or dropped so that the
// output lasts as long as the input.
//
// A picture is converted on the caller's thread, then encoded on a thread of the encoder's own
// while the graph goes on to the next picture: its frames are delivered when the next picture
// arrives (or at the end of the stream). Each frame carries the properties of the picture being
// received when it would have been delivered at once (its source header blocks among them), so
// filters downstream that put per-frame facts back (the DV header rewriter) see the same facts.
//
// A picture still mostly as a DV frame of the system decoded it (the superimposition draws a few
// lines of text on it) is not coded again as a whole: its frame is copied and only the video
// segments holding a macroblock drawn on are coded again, so that the rest of the picture loses
// nothing and the work is a fraction of a whole frame's.
//
// The frames carry no recording date or timecode (those copied from a decoded frame keep its
// header, subcode, VAUX and audio blocks): the header rewriter puts the source's packs back.
// Their VAUX says 4:3 unless SetWideScreen(true) is asked for.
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
  // Starts encoding the picture, then delivers the frames of the picture before: the 0, 1 or
  // more frames it fills, after the repeats of the picture before it that a hole in the times
  // asked for. E_FAIL, with none of its frames delivered, when a picture cannot be encoded.
  HRESULT Receive(MediaSample& sample) override;
  using TransformFilter::Receive;
  // The frames still being encoded go first.
  HRESULT EndOfStream(InputPin& pin) override;
  void NewSegment(InputPin& pin, std::int64_t start, std::int64_t stop) override;
  // No for a picture with times that the frame-rate conversion would drop (one in six from
  // 29.97 fps to 25), so that the filters upstream need not decode it: leaving it out changes
  // nothing, since a dropped picture moves the output on by no frame. Pictures without times or
  // with a discontinuity are always wanted.
  bool WantsSample(InputPin& pin, const MediaSample& sample) override;

 private:
  struct BufferPoolDeleter {
    void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
  };

  // One output frame: its times and its number (media time).
  struct OutputFrame {
    MediaSample::Times times;
    std::int64_t number = 0;
  };
  // What one received picture gives, kept until its frame is encoded.
  struct Delivery {
    std::vector<OutputFrame> repeats;        // repeats of the frame delivered last
    std::vector<OutputFrame> pictureFrames;  // the picture's own frames
    bool discontinuity = false;              // on the first frame delivered
    bool preroll = false;
    std::shared_ptr<const SourceHeaderBlocks> headerBlocks;
  };

  // What a picture converted from a decoded DV frame keeps for its encoding: that frame, and the
  // tiles drawn on since (the only ones converted: the others are copied from the frame's planes
  // where they are coded).
  struct RecodingSource {
    std::shared_ptr<const DecodedPicture> decoded;
    ChangedTiles changes;
  };

  // Converts the picture into `frame`, noting in `recoding` the DV frame it came from, if any (then
  // only the tiles drawn on are converted); false when it cannot be converted.
  bool ConvertPicture(const MediaSample& picture, AVFrame& frame, RecodingSource& recoding);
  // Makes the row resamplers for fields of `sourceRows` into `targetRows`, chroma rows shared by
  // `chromaBlockRows` luma rows; false when they cannot be made.
  bool PrepareResamplers(int sourceRows, int targetRows, int chromaBlockRows);
  // Encodes `frame` into `packet` with the aspect asked for; false on any failure.
  bool EncodeFrame(AVFrame& frame, const RecodingSource& source, AVPacket& packet, bool wide);
  // Copies the source's frame into `packet` and codes again the segments with a macroblock drawn
  // on. False, with nothing done, without a source frame of the system or when the drawing
  // reaches more than half the segments (the whole frame is coded then).
  bool RecodeChangedSegments(AVFrame& frame, const RecodingSource& source, AVPacket& packet, bool wide);
  Delivery PlanDelivery(const MediaSample& picture, const FrameRateConverter::Placement& placement);
  // Waits for the oldest picture being encoded and hands over what it gives (nothing when none is),
  // its frame then in readyFrame_; E_FAIL when it could not be encoded.
  HRESULT TakeEncoded(std::optional<Delivery>& taken);
  // Waits for every picture being encoded and delivers their frames, oldest first.
  HRESULT DeliverEncoded();
  // Delivers the repeats of heldFrame_, then `encoded` (which then becomes heldFrame_) for the picture's times.
  HRESULT Deliver(const Delivery& delivery, PacketPtr* encoded);
  HRESULT DeliverFrame(const AVPacket& frame, const OutputFrame& place, const Delivery& delivery, bool& discontinuity);
  // Waits for the encoding thread and forgets the pictures it was encoding.
  void DropEncoding();
  static int GetEncodeBuffer(AVCodecContext* context, AVPacket* packet, int flags);

  DvSystem system_ = DvSystem::System625_50;
  std::atomic<bool> wideScreen_{false};

  CodecContextPtr codec_;
  // Up to kPicturesInFlight pictures are being encoded, one after the other, while the next is
  // converted into another: the converting and the encoding threads wait less on each other than
  // with one picture in flight, and four absorb the unevenness of both better than two.
  static constexpr std::size_t kPicturesInFlight = 4;
  static constexpr std::size_t kPictures = kPicturesInFlight + 1;
  std::array<FramePtr, kPictures> pictures_;
  std::array<RecodingSource, kPictures> recodingSources_;  // one for each picture
  std::array<PacketPtr, kPictures> encodedFrames_;         // where the encoding thread puts each picture's frame
  std::array<bool, kPictures> encodedWell_{};              // set by the encoding thread
  std::vector<std::size_t> changedSegments_;        // numbers of the segments to code again, on the encoding thread
  std::size_t nextPicture_ = 0;
  std::int64_t nextPts_ = 0;
  PacketPtr heldFrame_;     // the last frame delivered, for repeats
  PacketPtr readyFrame_;    // encoded, being delivered
  bool haveHeldFrame_ = false;
  bool anyPictureEncoded_ = false;  // since streaming started, counting those being encoded
  // A picture on the encoding thread, with what it gives.
  struct InFlight {
    Delivery delivery;
    std::size_t picture = 0;
    std::uint64_t ticket = 0;
  };
  std::deque<InFlight> inFlight_;  // oldest first
  BackgroundQueue encoder_{kPicturesInFlight};
  std::unique_ptr<AVBufferPool, BufferPoolDeleter> packetPool_;
  PictureScaler scaler_;
  std::array<FramePtr, 2> fieldPlanes_;  // each field (or the picture) in YUV before it is scaled
  // The second field of a picture scaled to the other system, on a thread of its own when the
  // scaler does not share its work between threads itself.
  PictureScaler secondFieldScaler_;
  BackgroundTask secondField_;
  // Pictures of the frame's width but another height: the luma and chroma rows of each field.
  VerticalResampler lumaResampler_;
  VerticalResampler chromaResampler_;

  FrameRateConverter converter_;
  bool discontinuityPending_ = false;
};

}  // namespace kelvane::dshow
