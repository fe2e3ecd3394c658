// Tdv_DVheader, the DV header rewriter, and TDV_MediaStamper, which notes the media times passing through.
#pragma once

#include <atomic>
#include <memory>

#include "dshow/filters/dv_scenedetect_filter.h"
#include "dshow/graph/transform_filter.h"
#include "formats/dv_header_rewrite.h"

namespace kelvane::dshow {

class Tdv_DVheader final : public InPlaceTransformFilter {
 public:
  // The detector upstream whose saved blocks are put back into each frame (not owned).
  explicit Tdv_DVheader(std::shared_ptr<Tdv_sceneDetect> detector);

  // The fields the building command sets before the graph runs.
  DvHeaderRewriteSettings& settings() { return settings_; }
  void SetShift(double days) { settings_.Shift = days; }
  void SetIntroducedDatecode(TDateTime value) { settings_.NextDatecode = value; }
  // Back to the construction values (the graph reset).
  void ResetSettings() {
    settings_ = DvHeaderRewriteSettings{};
    run_ = DvHeaderRewriteRun{};
  }

  HRESULT CheckInputType(const MediaType& type) override;
  HRESULT StartStreaming() override;
  HRESULT Transform(MediaSample& sample) override;

 private:
  std::shared_ptr<Tdv_sceneDetect> detector_;
  DvHeaderRewriteSettings settings_;
  DvHeaderRewriteRun run_;  // what one run carries from frame to frame
  SavedBlocks saved_{};
};

class TDV_MediaStamper final : public InPlaceTransformFilter {
 public:
  TDV_MediaStamper();

  std::int64_t LastMediaStart() const { return lastMediaStart_.load(); }
  std::int64_t LastMediaStop() const { return lastMediaStop_.load(); }

  HRESULT CheckInputType(const MediaType&) override { return S_OK; }
  HRESULT Transform(MediaSample& sample) override;

 private:
  std::atomic<std::int64_t> lastMediaStart_{0};
  std::atomic<std::int64_t> lastMediaStop_{0};
};

}  // namespace kelvane::dshow
