// The DV frames of an AVI file read one by one: their packs through the datecode detector, their pictures through libavcodec.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dshow/filters/ffmpeg_support.h"
#include "dshow/graphs/frame_access.h"
#include "formats/avi_index.h"
#include "formats/byte_source.h"

namespace kelvane::dshow {

class DvFileFrames final : public FrameAccess {
 public:
  // Null (with the reason in `error`) when the file is not an AVI with a DV video stream.
  static std::unique_ptr<DvFileFrames> Open(const std::string& path, std::string* error = nullptr);

  std::uint32_t FrameCount() const override { return static_cast<std::uint32_t>(frames_.size()); }
  double FramesPerSecond() const override { return framesPerSecond_; }
  bool SeekToFrame(std::uint32_t frame) override;
  FrameInfo CurrentFrameInfo() const override { return info_; }
  QImage CurrentPicture() override;

 private:
  DvFileFrames() = default;

  std::unique_ptr<FileByteSource> file_;
  std::vector<AviChunkLocation> frames_;
  double framesPerSecond_ = 0;
  std::vector<std::uint8_t> frame_;  // the current frame's bytes
  FrameInfo info_;
  CodecContextPtr codec_;
  FramePtr picture_;
  PacketPtr packet_;
  ScaleContextPtr scaler_;
};

}  // namespace kelvane::dshow
