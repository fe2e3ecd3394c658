// DV Splitter: interleaved DV frames in (input first), then the video frames and the sound of one or two stereo pairs out.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "dshow/graph/base_filter.h"
#include "formats/dv_audio.h"

namespace kelvane::dshow {

class DvSplitter final : public BaseFilter {
 public:
  DvSplitter();

  HRESULT CheckMediaType(Pin& pin, const MediaType& type) override;
  HRESULT GetMediaType(Pin& pin, int position, MediaType& type) override;
  HRESULT CompleteConnect(Pin& pin, Pin& peer) override;
  void BreakConnect(Pin& pin) override;
  HRESULT Receive(InputPin& pin, MediaSample& sample) override;
  HRESULT Pause() override;

  // The sound layout the outputs were made for (from the first frame, else the DVINFO, else 48 kHz).
  const DvAudioFrameLayout& audioLayout() const { return audioLayout_; }

 private:
  struct AudioOutput {
    OutputPin* pin = nullptr;
    MediaType type;
    MediaSample sample;
    double silenceCarry = 0;  // fraction of a sample owed by frames that had no sound
  };

  void BuildOutputs(const FirstSample& firstFrame);
  void RemoveOutputs();
  // Fills the output's sample with this frame's sound (silence of the right length when the frame has none).
  HRESULT PrepareAudio(AudioOutput& output, int pair, std::span<const std::uint8_t> frame, int sequences,
                       const MediaSample& input);

  bool system625_ = true;
  DvAudioFrameLayout audioLayout_{};
  OutputPin* videoOutput_ = nullptr;
  MediaType videoType_;
  std::vector<AudioOutput> audioOutputs_;
  std::vector<std::int16_t> pcm_;
};

}  // namespace kelvane::dshow
