// The media probe's results without running a graph: connection-time types, durations and first frames.
#include "list/direct_probe.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <span>

#include "dshow/filters/avi_splitter.h"
#include "dshow/filters/dv_splitter.h"
#include "dshow/filters/file_source.h"
#include "dshow/graph/filter_graph.h"
#include "dshow/graph/null_renderer.h"
#include "formats/avi_riff.h"
#include "formats/dv_scenedetect.h"
#include "list/head_cached_source.h"

namespace kelvane {
namespace {

using dshow::HRESULT;
using dshow::MajorType;
using dshow::MediaType;

std::atomic<RecordProbeMode> gProbeMode{RecordProbeMode::Direct};

// The file source of the direct probe: the File Source's types over a byte source read through a
// cache of its first block, where the splitter's header walk reads.
class CachedFileSource final : public dshow::BaseFilter, public dshow::ByteStreamProvider {
 public:
  CachedFileSource() : BaseFilter("File Source (Async.)") { addOutputPin("Output"); }

  bool Load(const std::string& path, std::shared_ptr<ByteSource> opened) {
    try {
      source_ = opened ? std::move(opened) : std::make_shared<HeadCachedByteSource>(path);
    } catch (const FileError&) {
      return false;
    }
    std::array<std::uint8_t, 12> head{};
    const bool complete = source_->readExact(0, head);
    const bool riff = complete && ReadLE32(head, 0) == RiffId::Riff;
    const FourCC form = ReadLE32(head, 8);
    subtype_ = riff && (form == MakeFourCC("AVI ") || form == MakeFourCC("avi ")) ? dshow::Subtype::Avi
               : riff && form == MakeFourCC("WAVE")                               ? dshow::Subtype::Wave
                                                                                  : dshow::Subtype::Any;
    return true;
  }

  HRESULT CheckMediaType(dshow::Pin& pin, const MediaType& type) override {
    if (pin.direction() != dshow::PinDirection::Output || !source_) return dshow::VFW_E_TYPE_NOT_ACCEPTED;
    return type.major == MajorType::Stream ? dshow::S_OK : dshow::VFW_E_TYPE_NOT_ACCEPTED;
  }

  HRESULT GetMediaType(dshow::Pin& pin, int position, MediaType& type) override {
    if (position < 0) return dshow::E_INVALIDARG;
    if (pin.direction() != dshow::PinDirection::Output || !source_ || position > 0) return dshow::VFW_S_NO_MORE_ITEMS;
    type = MediaType{};
    type.major = MajorType::Stream;
    type.subtype = subtype_;
    return dshow::S_OK;
  }

  std::shared_ptr<ByteSource> OpenByteStream() override { return source_; }

 private:
  std::shared_ptr<ByteSource> source_;
  FourCC subtype_ = 0;
};

template <std::size_t N>
bool CopyFormat(const MediaType& type, std::array<std::uint8_t, N>& into) {
  if (type.format.size() < N) return false;
  std::copy_n(type.format.begin(), N, into.begin());
  return true;
}

// What the detector filter accepts: an interleaved DV stream or DV video.
bool DetectorTakes(const MediaType& type) {
  return type.major == MajorType::Interleaved || (type.major == MajorType::Video && type.subtype == dshow::Subtype::Dvsd);
}

// The detector's record of a stream's first frame, as the paused graph leaves it.
FrameInfo FirstFrameInfo(const MediaType& type, std::span<const std::uint8_t> firstFrame) {
  DvSceneDetector detector;
  std::optional<std::int64_t> period;
  if (type.formatType == dshow::FormatType::VideoInfo && type.format.size() >= dshow::kVideoInfoHeaderSize &&
      type.avgTimePerFrame() > 0)
    period = type.avgTimePerFrame();
  detector.StartStreaming(period);
  detector.ProcessSample(firstFrame);
  const FrameInfo first = detector.LastFrameInfo();
  detector.Stop();
  return first;
}

// The same record for the first frame of a DV video stream (type 2), read from the frame's first
// sequences only. The detector takes each pack from the first sequence that holds it; when those
// sequences hold every pack the record uses (camcorders write them into every sequence), the rest
// of the frame cannot change the record, and the frame need not be read whole. Empty otherwise.
std::optional<FrameInfo> FirstVideoFrameInfoFromItsHead(const MediaType& type, dshow::AviSplitter& splitter,
                                                         dshow::OutputPin& output) {
  constexpr std::size_t kHeadSequences = 2;
  if (type.major != MajorType::Video) return std::nullopt;  // interleaved DV is read whole for its sound anyway
  const std::optional<std::size_t> length = splitter.FirstSampleLength(output);
  const std::optional<int> sequences = length ? SequencesForFrameLength(*length) : std::nullopt;
  if (!sequences) return std::nullopt;
  const dshow::FirstSample head = splitter.PeekFirstSampleHead(output, kHeadSequences * kDifSequenceSize);
  if (!head) return std::nullopt;
  for (const std::uint8_t pack : {PackId::RecordingDate, PackId::RecordingTime, PackId::Timecode,
                                  PackId::VauxSourceControl})
    if (!FindPack(*head, pack, *sequences)) return std::nullopt;
  // The rest of the frame as no pack: none of its bytes is looked at.
  std::vector<std::uint8_t> frame(*length, PackId::Empty);
  std::copy(head->begin(), head->end(), frame.begin());
  return FirstFrameInfo(type, frame);
}

}  // namespace

void SetRecordProbeMode(RecordProbeMode mode) { gProbeMode = mode; }
RecordProbeMode GetRecordProbeMode() { return gProbeMode.load(); }

bool ProbeFileDirect(const std::string& path, dshow::MediaProbe& probe, std::shared_ptr<ByteSource> opened) {
  probe = dshow::MediaProbe{};
  // The channels of the file's sound streams, and of the sound inside its interleaved DV stream:
  // when there is the latter, a sound stream beside it is a copy of the same pairs.
  int streamChannels = 0;
  int interleavedChannels = 0;

  dshow::FilterGraph graph;
  graph.SetUseReferenceClock(false);
  auto aviSplitter = std::make_shared<dshow::AviSplitter>();
  auto dvSplitter = std::make_shared<dshow::DvSplitter>();
  auto nullRenderer = std::make_shared<dshow::NullRenderer>();
  auto source = std::make_shared<CachedFileSource>();
  graph.AddFilter(aviSplitter, "AVI Splitter");
  graph.AddFilter(dvSplitter, "DV Splitter");
  graph.AddFilter(nullRenderer, "Null Renderer");
  graph.AddFilter(source, "File Source (Async.)");

  bool result = true;
  if (!source->Load(path, std::move(opened))) {
    result = false;
  } else {
    graph.ConnectDirect(*source->outputPin(0), *aviSplitter->inputPin(0));
    aviSplitter->SetTimeFormat(dshow::TimeFormat::MediaTime);
    probe.StreamCount = static_cast<std::int32_t>(aviSplitter->pinCount()) - 1;
    dshow::InputPin& rendererInput = *nullRenderer->inputPin(0);
    for (std::int32_t i = 0; i < probe.StreamCount && result; ++i) {
      dshow::OutputPin& output = *aviSplitter->outputPin(static_cast<std::size_t>(i));
      // Connected alone, as the graph probe connects each stream in turn: its duration is the graph's.
      if (dshow::Failed(graph.ConnectDirect(output, rendererInput))) continue;
      const MediaType type = output.connectionMediaType();
      const std::int64_t duration = aviSplitter->GetDuration();
      graph.Disconnect(rendererInput);
      graph.Disconnect(output);

      if (DetectorTakes(type)) {
        probe.DetectorConnected = true;
        std::optional<FrameInfo> info = FirstVideoFrameInfoFromItsHead(type, *aviSplitter, output);
        if (!info)
          if (const dshow::FirstSample first = aviSplitter->PeekFirstSample(output)) info = FirstFrameInfo(type, *first);
        if (info) {
          probe.FirstDatecodeValid = info->datecodeValid;
          probe.FirstTimecodeValid = info->timecodeValid;
          probe.FirstDatecode = info->datecode;
          probe.FirstTimecode = info->timecode;
          probe.FirstWideScreen = info->wide;
        }
      }

      if (type.major == MajorType::Video) {
        if (!probe.HasVideoFormat && CopyFormat(type, probe.ProbeVideoFormat)) {
          probe.HasVideoFormat = true;
          probe.VideoDuration = duration;
        }
      } else if (type.major == MajorType::Audio) {
        streamChannels += type.channels();
        if (!probe.HasAudioFormat && CopyFormat(type, probe.ProbeAudioFormat)) {
          probe.HasAudioFormat = true;
          probe.AudioDuration = duration;
        }
      } else if (type.major == MajorType::Interleaved && !probe.HasDvInfo) {
        if (CopyFormat(type, probe.ProbeDvInfo)) {
          probe.HasDvInfo = true;
          probe.VideoDuration = duration;
          probe.AudioDuration = duration;
        }
        if (dshow::Failed(graph.ConnectDirect(output, *dvSplitter->inputPin(0)))) {
          result = false;
          break;
        }
        for (std::size_t pinIndex = 1; pinIndex < dvSplitter->pinCount(); ++pinIndex) {
          auto* dvOutput = static_cast<dshow::OutputPin*>(dvSplitter->pin(pinIndex));
          if (dshow::Failed(graph.ConnectDirect(*dvOutput, rendererInput))) continue;
          const MediaType dvType = dvOutput->connectionMediaType();
          if (dvType.major == MajorType::Audio) interleavedChannels += dvType.channels();
          if (dvType.major == MajorType::Video && !probe.HasVideoFormat &&
              CopyFormat(dvType, probe.ProbeVideoFormat)) {
            probe.HasVideoFormat = true;
            probe.VideoDuration = duration;
          } else if (dvType.major == MajorType::Audio && !probe.HasAudioFormat &&
                     CopyFormat(dvType, probe.ProbeAudioFormat)) {
            probe.HasAudioFormat = true;
            probe.AudioDuration = duration;
          }
          graph.Disconnect(*dvOutput);
          graph.Disconnect(rendererInput);
        }
        graph.Disconnect(*dvSplitter->inputPin(0));
        graph.Disconnect(output);
      }
    }
  }
  graph.Clear();
  probe.AudioChannels = interleavedChannels > 0 ? interleavedChannels : streamChannels;
  return result;
}

}  // namespace kelvane
