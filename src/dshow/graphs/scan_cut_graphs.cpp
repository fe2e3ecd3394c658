// TCdm: the scan graphs (datecode, subtitles, content), the sound extraction and the scene cuts.
#include <exception>

#include "dshow/graphs/conversion_graphs.h"

namespace kelvane::dshow {

MediaSeeking* TCdm::BuildScanByDate(const std::string& source) { return BuildDetectorScan(source, true); }

MediaSeeking* TCdm::BuildScanForSrt(const std::string& source) { return BuildDetectorScan(source, false); }

MediaSeeking* TCdm::BuildDetectorScan(const std::string& source, bool fallBackToRenderer) {
  ResetGraph();
  try {
    Add(source_, "source");
    Add(detector_, "scenedetect");
    Add(avisplitter_, "avisplitter");
    Add(nullrender_, "nullrender");
    if (Failed(source_->Load(source))) return nullptr;
    if (!Connect(source_->outputPin(0), avisplitter_->inputPin(0))) return nullptr;
    bool detected = false;
    for (std::size_t i = 0; i + 1 < SplitterPinCount() && !detected; ++i)
      detected = Connect(SplitterOutput(i), detector_->inputPin(0));
    if (!detected) {
      if (fallBackToRenderer) Connect(SplitterOutput(1), nullrender_->inputPin(0));
      return nullptr;
    }
    Connect(detector_->outputPin(0), nullrender_->inputPin(0));
    return Finish(fg_->Seeking());
  } catch (const std::exception&) {
    return graphSeeking_;
  }
}

MediaSeeking* TCdm::BuildScanByContent(const std::string& source) {
  ResetGraph();
  try {
    Add(source_, "source");
    Add(contentDetector_, "scenedetectContenu");
    Add(mediaStamper_, "MediaStamper");
    contentDetector_->SetStamper(mediaStamper_);
    Add(avisplitter_, "avisplitter");
    Add(nullrender_, "nullrender");
    if (Failed(source_->Load(source))) return nullptr;
    if (!Connect(source_->outputPin(0), avisplitter_->inputPin(0))) return nullptr;
    // The stamper takes the splitter's stream as it is; decoders go between it and the detector.
    fg_->RenderStream(*avisplitter_, std::nullopt, mediaStamper_.get(), contentDetector_.get());
    fg_->RenderStream(*contentDetector_, std::nullopt, nullptr, nullrender_.get());
    Connect(contentDetector_->outputPin(0), nullrender_->inputPin(0));
    return Finish(fg_->Seeking());
  } catch (const std::exception&) {
    return graphSeeking_;
  }
}

MediaSeeking* TCdm::BuildExtractAudio(const std::string& source, const std::string& destination) {
  ResetGraph();
  try {
    SetUpWriter(source, destination);
    Add(avisplitter_, "avisplitter");
    Add(waveDest_, "dv_WaveDest");
    Add(nullrender_, "nullrender");
    Add(dvsplitter_, "dvsplitter");
    Add(infinite_, "infinite");
    Add(acm1_, "acm1");
    Connect(source_->outputPin(0), avisplitter_->inputPin(0));
    // Which outputs are the first video and the first sound (read from the pins' types, which is
    // what pausing with each output on the Null Renderer would show); an interleaved stream is
    // split first and its outputs looked at instead.
    OutputPin* videoPin = nullptr;
    OutputPin* soundPin = nullptr;
    bool interleavedSeen = false;
    auto classify = [&](OutputPin* pin) {
      MediaType type;
      if (pin->GetMediaType(0, type) != S_OK) return;
      if (type.major == MajorType::Video && !videoPin) videoPin = pin;
      if (type.major == MajorType::Audio && !soundPin) soundPin = pin;
    };
    for (std::size_t i = 0; i + 1 < SplitterPinCount(); ++i) {
      OutputPin* out = SplitterOutput(i);
      MediaType type;
      if (out->GetMediaType(0, type) != S_OK) continue;
      if (type.major == MajorType::Interleaved) {
        if (interleavedSeen) continue;
        interleavedSeen = true;
        if (!Connect(out, dvsplitter_->inputPin(0))) continue;
        for (std::size_t j = 0; OutputPin* split = dvsplitter_->outputPin(j); ++j) classify(split);
        continue;
      }
      classify(out);
    }
    if (!soundPin) return nullptr;  // nothing to extract
    if (videoPin) {
      // The picture goes nowhere; the sound through the wrapper (or straight) to the WAV writer.
      Connect(videoPin, nullrender_->inputPin(0));
      const bool wrapped = Connect(soundPin, acm1_->inputPin(0)) && Connect(acm1_->outputPin(0), waveDest_->inputPin(0));
      if (!wrapped) {
        if (acm1_->inputPin(0)->isConnected()) fg_->Disconnect(*acm1_->inputPin(0));
        Connect(soundPin, waveDest_->inputPin(0));
      }
    } else {
      // Sound only: the tee gives the graph a renderer besides the writer.
      Connect(soundPin, infinite_->inputPin(0));
      Connect(infinite_->outputPin(0), waveDest_->inputPin(0));
      Connect(infinite_->outputPin(1), nullrender_->inputPin(0));
    }
    Connect(waveDest_->outputPin(0), destination_->inputPin(0));
    return Finish(fg_->Seeking());
  } catch (const std::exception&) {
    return graphSeeking_;
  }
}

MediaSeeking* TCdm::BuildCutType1(const std::string& source, const std::string& destination) {
  ResetGraph();
  try {
    SetUpWriter(source, destination);
    Add(avisplitter_, "avisplitter");
    Add(infinite_, "infinite");
    Add(nullrender_, "nullrender");
    Add(avimux_, "avimux");
    Connect(source_->outputPin(0), avisplitter_->inputPin(0));
    Connect(SplitterOutput(0), infinite_->inputPin(0));
    // The copy is of the file's interleaved DV stream: a file without one (sound only, another
    // layout) would give a file that holds no DV frames.
    if (!infinite_->inputPin(0)->isConnected() ||
        infinite_->inputPin(0)->connectionMediaType().major != MajorType::Interleaved)
      return nullptr;
    Connect(infinite_->outputPin(0), AviMuxInput(1));
    Connect(infinite_->outputPin(1), nullrender_->inputPin(0));
    Connect(avimux_->outputPin(0), destination_->inputPin(0));
    return Finish(nullrender_->seeking());
  } catch (const std::exception&) {
    return graphSeeking_;
  }
}

MediaSeeking* TCdm::BuildCutType2(const std::string& source, const std::string& destination) {
  ResetGraph();
  try {
    SetUpWriter(source, destination);
    Add(avisplitter_, "avisplitter");
    Add(dvmuxer_, "dvmuxer");
    Add(dvsplitter_, "dvsplitter");
    Add(avimux_, "avimux");
    Add(acm1_, "acm1");
    Add(acm2_, "acm2");
    Add(infinite_, "infinite");
    Add(nullrender_, "nullrender");
    Connect(source_->outputPin(0), avisplitter_->inputPin(0));
    if (SplitterPinCount() < 2) return nullptr;
    // Each stream into the DV Muxer's free input (the video input first, then a sound input); the
    // DV Muxer's frames split again into the AVI Mux.
    for (std::size_t i = 0; i + 1 < SplitterPinCount(); ++i) Connect(SplitterOutput(i), MuxerFreeInput());
    ConnectMuxerThroughSplitter(*dvsplitter_);
    Connect(avimux_->outputPin(0), destination_->inputPin(0));
    // With sound streams, the first two each go through a wrapper on their way.
    if (SplitterPinCount() >= 3) {
      AcmWrapper* wrappers[] = {acm1_.get(), acm2_.get()};
      std::size_t used = 0;
      for (std::size_t i = 0; i + 1 < SplitterPinCount(); ++i) {
        OutputPin* out = SplitterOutput(i);
        if (!out->isConnected() || out->connectionMediaType().major != MajorType::Audio) continue;
        auto* downstream = static_cast<InputPin*>(out->connectedTo());
        fg_->Disconnect(*out);
        if (used < 2 && Connect(out, wrappers[used]->inputPin(0))) {
          Connect(wrappers[used]->outputPin(0), downstream);
          ++used;
        } else {
          Connect(out, downstream);
        }
      }
    }
    // The splitter's first output through the tee, whose other branch ends on the Null Renderer
    // (the first output: a file without sound has no second one, and would get no renderer).
    Connect(&dvmuxer_->output(), dvsplitter_->inputPin(0));
    if (OutputPin* out = SplitterOutput(0); out && out->isConnected()) {
      auto* downstream = static_cast<InputPin*>(out->connectedTo());
      fg_->Disconnect(*out);
      Connect(out, infinite_->inputPin(0));
      Connect(infinite_->outputPin(0), downstream);
      Connect(infinite_->outputPin(1), nullrender_->inputPin(0));
    }
    return Finish(nullrender_->seeking());
  } catch (const std::exception&) {
    return graphSeeking_;
  }
}

}  // namespace kelvane::dshow
