// The media probe: each splitter output in turn through the detector (or straight) to a Null Renderer,
// paused for its first samples; interleaved DV through the DV Splitter for its video and sound types.
#include "dshow/graphs/media_probe.h"

#include <algorithm>

#include "dshow/filters/avi_splitter.h"
#include "dshow/filters/dv_scenedetect_filter.h"
#include "dshow/filters/dv_splitter.h"
#include "dshow/filters/file_source.h"
#include "dshow/graph/filter_graph.h"
#include "dshow/graph/null_renderer.h"

namespace kelvane::dshow {
namespace {

// The longest wait, in milliseconds, for the graph to reach pause.
constexpr int kPauseWaitMs = 1000;

template <std::size_t N>
void CopyFormat(const MediaType& type, std::array<std::uint8_t, N>& into) {
  std::copy_n(type.format.begin(), N, into.begin());
}

// Stops the graph and then reads the duration from the graph's seeking interface in media time
// (100 ns units); 0 when the graph gives no seeking interface.
std::int64_t StopAndReadDuration(FilterGraph& graph) {
  graph.Stop();
  MediaSeeking* seeking = graph.Seeking();
  if (!seeking) return 0;
  seeking->SetTimeFormat(TimeFormat::MediaTime);
  return seeking->GetDuration();
}

}  // namespace

TdmList::TdmList() : detector_(std::make_shared<Tdv_sceneDetect>()) {}

TdmList::~TdmList() = default;

TdmList& TdmList::Shared() {
  // Built on the first call; C++ makes that construction thread-safe.
  static TdmList module;
  return module;
}

MediaProbe TdmList::ProbeFileAndCopy(const std::string& path, bool* ran) {
  // The probe and the copy happen under the same lock, so the copy cannot mix the results of two
  // probes.
  std::lock_guard guard(mutex_);
  const bool result = ProbeFile(path);
  if (ran) *ran = result;
  return probe_;
}

bool TdmList::ProbeFile(const std::string& path) {
  probe_.HasAudioFormat = false;
  probe_.HasVideoFormat = false;
  probe_.HasDvInfo = false;
  probe_.DetectorConnected = false;
  probe_.VideoDuration = 0;
  probe_.AudioDuration = 0;
  probe_.AudioChannels = 0;
  // The channels of the file's sound streams, and of the sound inside its interleaved DV stream:
  // when there is the latter, a sound stream beside it is a copy of the same pairs.
  int streamChannels = 0;
  int interleavedChannels = 0;

  FilterGraph graph;
  graph.SetUseReferenceClock(false);
  auto aviSplitter = std::make_shared<AviSplitter>();
  auto dvSplitter = std::make_shared<DvSplitter>();
  auto nullRenderer = std::make_shared<NullRenderer>();
  auto source = std::make_shared<FileSourceFilter>();
  graph.AddFilter(aviSplitter, "AVI Splitter");
  graph.AddFilter(dvSplitter, "DV Splitter");
  graph.AddFilter(nullRenderer, "Null Renderer");
  graph.AddFilter(source, "File Source (Async.)");
  // The module's single detector joins each new probe graph and is disconnected again after every
  // stream.
  graph.AddFilter(detector_, "SceneDetect");

  bool result = true;
  if (Failed(source->Load(path))) {
    result = false;
  } else {
    graph.ConnectDirect(*source->outputPin(0), *aviSplitter->inputPin(0));
    // The splitter's last pin is its input, so 3 pins mean 2 streams.
    probe_.StreamCount = static_cast<std::int32_t>(aviSplitter->pinCount()) - 1;
    InputPin& rendererInput = *nullRenderer->inputPin(0);
    for (std::int32_t i = 0; i < probe_.StreamCount && result; ++i) {
      OutputPin& output = *aviSplitter->outputPin(static_cast<std::size_t>(i));
      // The detector is tried first; an output it will not take goes straight to the Null
      // Renderer.
      const bool detected = Succeeded(graph.ConnectDirect(output, *detector_->inputPin(0)));
      if (detected) {
        probe_.DetectorConnected = true;
        graph.ConnectDirect(*detector_->outputPin(0), rendererInput);
      } else {
        graph.ConnectDirect(output, rendererInput);
      }
      // Pausing pushes the first samples through, so the detector has recorded the first frame
      // before its record is read.
      graph.Pause();
      graph.WaitForPaused(kPauseWaitMs);
      // The connection type is read while the output is still connected.
      const MediaType type = output.connectionMediaType();
      if (detected) {
        const FrameInfo first = detector_->CurrentFrameInfo();
        probe_.FirstDatecodeValid = first.datecodeValid;
        probe_.FirstTimecodeValid = first.timecodeValid;
        probe_.FirstDatecode = first.datecode;
        probe_.FirstTimecode = first.timecode;
        probe_.FirstWideScreen = first.wide;
      }
      const std::int64_t duration = StopAndReadDuration(graph);
      graph.Disconnect(rendererInput);
      // The detector's pins are freed on every pass, so the next output can connect to it.
      graph.Disconnect(*detector_->outputPin(0));
      graph.Disconnect(*detector_->inputPin(0));
      graph.Disconnect(output);

      // Only the first video and the first sound format are kept, each with the duration of its
      // own stream.
      if (type.major == MajorType::Video) {
        if (!probe_.HasVideoFormat && type.format.size() >= probe_.ProbeVideoFormat.size()) {
          CopyFormat(type, probe_.ProbeVideoFormat);
          probe_.HasVideoFormat = true;
          probe_.VideoDuration = duration;
        }
      } else if (type.major == MajorType::Audio) {
        // Every sound stream counts: two stereo streams give 4.
        streamChannels += type.channels();
        if (!probe_.HasAudioFormat && type.format.size() >= probe_.ProbeAudioFormat.size()) {
          CopyFormat(type, probe_.ProbeAudioFormat);
          probe_.HasAudioFormat = true;
          probe_.AudioDuration = duration;
        }
      } else if (type.major == MajorType::Interleaved && !probe_.HasDvInfo) {
        if (type.format.size() >= probe_.ProbeDvInfo.size()) {
          CopyFormat(type, probe_.ProbeDvInfo);
          probe_.HasDvInfo = true;
          probe_.VideoDuration = duration;
          probe_.AudioDuration = duration;
        }
        // An interleaved stream the DV Splitter will not take ends the probe with false.
        if (Failed(graph.ConnectDirect(output, *dvSplitter->inputPin(0)))) {
          result = false;
          break;
        }
        // The DV Splitter's pin 0 is its input, so its outputs start at 1; each one is paused on
        // the Null Renderer in turn to learn its type.
        for (std::size_t pinIndex = 1; pinIndex < dvSplitter->pinCount(); ++pinIndex) {
          auto* dvOutput = static_cast<OutputPin*>(dvSplitter->pin(pinIndex));
          if (Failed(graph.ConnectDirect(*dvOutput, rendererInput))) continue;
          graph.Pause();
          graph.WaitForPaused(kPauseWaitMs);
          const MediaType dvType = dvOutput->connectionMediaType();
          graph.Stop();
          if (dvType.major == MajorType::Audio) interleavedChannels += dvType.channels();
          // Video or sound formats found inside the interleaved stream are used only when no
          // separate stream has supplied one yet.
          if (dvType.major == MajorType::Video && !probe_.HasVideoFormat &&
              dvType.format.size() >= probe_.ProbeVideoFormat.size()) {
            CopyFormat(dvType, probe_.ProbeVideoFormat);
            probe_.HasVideoFormat = true;
            probe_.VideoDuration = duration;
          } else if (dvType.major == MajorType::Audio && !probe_.HasAudioFormat &&
                     dvType.format.size() >= probe_.ProbeAudioFormat.size()) {
            CopyFormat(dvType, probe_.ProbeAudioFormat);
            probe_.HasAudioFormat = true;
            probe_.AudioDuration = duration;
          }
          graph.Disconnect(*dvOutput);
          graph.Disconnect(rendererInput);
        }
      }
    }
  }
  graph.Stop();
  graph.Clear();
  // Four-channel DV gives two stereo pairs, so 4; a stereo stream beside it (2) is then ignored.
  // With no interleaved sound, the streams' sum is used.
  probe_.AudioChannels = interleavedChannels > 0 ? interleavedChannels : streamChannels;
  return result;
}

}  // namespace kelvane::dshow
