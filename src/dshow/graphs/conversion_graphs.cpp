// TCdm: the module's filters, the graph reset, the writer set-up and the conversion builders.
#include "dshow/graphs/conversion_graphs.h"

#include <algorithm>
#include <exception>

namespace kelvane::dshow {
namespace {

MediaType MajorOnly(MajorType major) {
  MediaType type;
  type.major = major;
  return type;
}

std::optional<std::uint32_t> RateFromFrequenceDV(int frequence) {
  switch (frequence) {
    case 0: return 32000;
    case 1: return 44100;
    case 2: return 48000;
    default: return std::nullopt;
  }
}

}  // namespace

TCdm::TCdm() : fg_(std::make_unique<FilterGraph>()) {
  // The own filters, created once in this order and reused by every graph.
  detector_ = std::make_shared<Tdv_sceneDetect>();
  superposer_ = std::make_shared<Tdv_Superposer>(*detector_);
  // Its pictures only go into files: no preview paints from it.
  superposer_->SetKeepsOnlyTextRows(true);
  dvHeader_ = std::make_shared<Tdv_DVheader>(detector_);
  deinterlacer_ = std::make_shared<Tdv_deinter>();
  waveDest_ = std::make_shared<Tdv_WaveDest>();
  contentDetector_ = std::make_shared<TSceneDetectContenu>();
  mediaStamper_ = std::make_shared<TDV_MediaStamper>();
  ResetGraph();
}

TCdm::~TCdm() {
  fg_->Stop();
  fg_->Clear();
}

void TCdm::ResetGraph() {
  if (fg_) {
    fg_->Stop();
    fg_->Clear();  // detaches every component and every own filter
  }
  fg_ = std::make_unique<FilterGraph>();
  graphSeeking_ = nullptr;
  source_ = std::make_shared<FileSourceFilter>();
  destination_ = std::make_shared<FileWriter>();
  avisplitter_ = std::make_shared<AviSplitter>();
  dvsplitter_ = std::make_shared<DvSplitter>();
  dvsplitter2_ = std::make_shared<DvSplitter>();
  dvmuxer_ = std::make_shared<DvMuxer>();
  avimux_ = std::make_shared<AviMux>();
  acm1_ = std::make_shared<AcmWrapper>();
  acm2_ = std::make_shared<AcmWrapper>();
  DVdecoder_ = std::make_shared<DvVideoDecoder>();
  // The decoder only feeds the encoder, whose thread holds the second processor: decoding on the
  // graph's thread alone keeps both busy without waits.
  DVdecoder_->SetThreads(1);
  DVenc_ = std::make_shared<DvVideoEncoder>();
  nullrender_ = std::make_shared<NullRenderer>();
  infinite_ = std::make_shared<InfiniteTee>();
  DvSceneDetector& logic = detector_->detector();
  logic.SetOnSceneFound({});
  logic.SetOnTitleChange({});
  logic.SetOnDetectEnd({});
  dvHeader_->ResetSettings();
}

void TCdm::Add(const std::shared_ptr<BaseFilter>& filter, const std::string& name) { fg_->AddFilter(filter, name); }

bool TCdm::Connect(OutputPin* output, InputPin* input, const MediaType* type) {
  if (!output || !input) return false;
  return Succeeded(fg_->ConnectDirect(*output, *input, type));
}

OutputPin* TCdm::SplitterOutput(std::size_t index) const { return avisplitter_->outputPin(index); }

InputPin* TCdm::MuxerInput(std::size_t index) const {
  Pin* pin = dvmuxer_->pin(index);
  return pin && pin->direction() == PinDirection::Input ? static_cast<InputPin*>(pin) : nullptr;
}

InputPin* TCdm::AviMuxInput(std::size_t index) const {
  Pin* pin = avimux_->pin(index);
  return pin && pin->direction() == PinDirection::Input ? static_cast<InputPin*>(pin) : nullptr;
}

InputPin* TCdm::AviMuxLastInput() const { return AviMuxInput(avimux_->pinCount() - 1); }

MediaSeeking* TCdm::Finish(MediaSeeking* seeking) {
  graphSeeking_ = seeking;
  return seeking;
}

// The file source and the writer; a load that merely fails leaves the splitter without outputs.
bool TCdm::SetUpWriter(const std::string& source, const std::string& destination) {
  Add(source_, "source");
  source_->Load(source);
  Add(destination_, "destination");
  destination_->SetFileName(destination);
  destination_->SetMode(FileWriter::kModeOverwrite);
  return true;
}

void TCdm::SetUpEncoder(bool ntsc) {
  DVenc_->SetFormatResolution(ntsc ? 2000 : 2001, 2007, 2012, false);
}

MediaSeeking* TCdm::BuildToType1(const std::string& source, const std::string& destination) {
  ResetGraph();
  try {
    SetUpWriter(source, destination);
    Add(avisplitter_, "avisplitter");
    Add(dvmuxer_, "dvmuxer");
    Add(dvsplitter_, "dvsplitter");
    Add(avimux_, "avimux");
    Add(acm1_, "acm1");
    Add(acm2_, "acm2");
    Connect(source_->outputPin(0), avisplitter_->inputPin(0));
    if (SplitterPinCount() < 2) return nullptr;
    // 1. Video: straight into the DV Muxer, or through the DV Splitter for an interleaved stream.
    for (std::size_t i = 0; i + 1 < SplitterPinCount(); ++i) {
      OutputPin* out = SplitterOutput(i);
      if (Connect(out, &dvmuxer_->videoInput())) break;
      if (Connect(out, dvsplitter_->inputPin(0))) {
        Connect(dvsplitter_->outputPin(0), &dvmuxer_->videoInput());
        break;
      }
    }
    // 2 and 3. The first and second sound streams through the wrappers into the DV Muxer.
    for (std::size_t i = 0; i + 1 < SplitterPinCount(); ++i) {
      const bool taken = Connect(SplitterOutput(i), acm1_->inputPin(0));
      Connect(acm1_->outputPin(0), MuxerInput(1));
      if (taken) break;
    }
    for (std::size_t i = 0; i + 1 < SplitterPinCount(); ++i) {
      const bool taken = Connect(SplitterOutput(i), acm2_->inputPin(0));
      Connect(acm2_->outputPin(0), MuxerInput(2));
      if (taken) break;
    }
    // 4.
    Connect(&dvmuxer_->output(), AviMuxInput(1));
    Connect(avimux_->outputPin(0), destination_->inputPin(0));
    return Finish(avimux_->seeking());
  } catch (const std::exception&) {
    return graphSeeking_;
  }
}

MediaSeeking* TCdm::BuildToType2(const std::string& source, const std::string& destination) {
  ResetGraph();
  try {
    SetUpWriter(source, destination);
    Add(avisplitter_, "avisplitter");
    Add(dvsplitter_, "dvsplitter");
    Add(avimux_, "avimux");
    Add(acm1_, "acm1");
    Add(acm2_, "acm2");
    Connect(source_->outputPin(0), avisplitter_->inputPin(0));
    Connect(SplitterOutput(0), dvsplitter_->inputPin(0));
    // Each DV Splitter output in order; the first two sound streams through the wrappers.
    AcmWrapper* wrappers[] = {acm1_.get(), acm2_.get()};
    std::size_t wrapperCounter = 0;
    for (std::size_t j = 0; OutputPin* out = dvsplitter_->outputPin(j); ++j) {
      AcmWrapper* wrapper = wrapperCounter < 2 ? wrappers[wrapperCounter] : nullptr;
      if (wrapper && Connect(out, wrapper->inputPin(0))) {
        Connect(wrapper->outputPin(0), AviMuxLastInput());
        ++wrapperCounter;
      } else {
        Connect(out, AviMuxLastInput());
      }
    }
    Connect(avimux_->outputPin(0), destination_->inputPin(0));
    return Finish(avimux_->seeking());
  } catch (const std::exception&) {
    return graphSeeking_;
  }
}

MediaSeeking* TCdm::BuildRepairType2(const std::string& source, const std::string& destination) {
  ResetGraph();
  try {
    SetUpWriter(source, destination);
    Add(avisplitter_, "avisplitter");
    Add(dvsplitter_, "dvsplitter");
    Add(avimux_, "avimux");
    Connect(source_->outputPin(0), avisplitter_->inputPin(0));
    const MediaType video = MajorOnly(MajorType::Video);
    const MediaType audio = MajorOnly(MajorType::Audio);
    const MediaType interleaved = MajorOnly(MajorType::Interleaved);
    // Every stream of the file, not only the first two: a second sound stream (the other stereo
    // pair of a 4-channel recording) must not be lost by a repair. Each goes to the AVI Mux's free
    // input, which is input k + 1 as long as the streams before it were taken.
    for (std::size_t k = 0; k + 1 < SplitterPinCount(); ++k) {
      OutputPin* out = SplitterOutput(k);
      if (Connect(out, AviMuxLastInput(), &video)) continue;
      if (Connect(out, AviMuxLastInput(), &audio)) continue;
      if (Connect(out, dvsplitter_->inputPin(0), &interleaved)) Connect(dvsplitter_->outputPin(0), AviMuxLastInput());
    }
    // A repaired type 2 file holds DV video: without it (a sound-only file) there is nothing to repair.
    const auto dvVideo = [](const auto& pin) {
      const MediaType type = pin->isConnected() ? pin->connectionMediaType() : MediaType{};
      return pin->direction() == PinDirection::Input && type.major == MajorType::Video && type.subtype == Subtype::Dvsd;
    };
    if (std::none_of(avimux_->pins().begin(), avimux_->pins().end(), dvVideo)) return nullptr;
    Connect(avimux_->outputPin(0), destination_->inputPin(0));
    return Finish(avimux_->seeking());
  } catch (const std::exception&) {
    return graphSeeking_;
  }
}

MediaSeeking* TCdm::BuildRecompressType2(const std::string& source, const std::string& destination) {
  ResetGraph();
  try {
    SetUpWriter(source, destination);
    Add(avisplitter_, "avisplitter");
    Add(dvsplitter_, "dvsplitter");
    Add(avimux_, "avimux");
    Add(DVenc_, "DVenc");
    Add(dvmuxer_, "dvmuxer");
    SetUpEncoder(settings_.StandardDV != 0);
    Connect(source_->outputPin(0), avisplitter_->inputPin(0));
    // 1.
    Connect(avimux_->outputPin(0), destination_->inputPin(0));
    // 2. The first stream the encoder can take, with whatever decoders it needs.
    for (std::size_t i = 0; i + 1 < SplitterPinCount(); ++i) {
      if (Failed(fg_->RenderStream(*SplitterOutput(i), std::nullopt, nullptr, DVenc_.get()))) continue;
      Add(dvHeader_, "dv_DVHeader");
      Connect(DVenc_->outputPin(0), dvHeader_->inputPin(0));
      Connect(dvHeader_->outputPin(0), &dvmuxer_->videoInput());
      dvHeader_->settings().WideScreen = settings_.RatioDV == 1;
      dvHeader_->settings().RewriteAspect = true;
      dvHeader_->settings().CopyHeaders = false;
      break;
    }
    // 3. The first sound stream into the DV Muxer, then through acm1.
    auto soundThroughWrapper = [&](AcmWrapper& wrapper, std::size_t muxerPin) {
      for (std::size_t i = 0; i + 1 < SplitterPinCount(); ++i) {
        if (Failed(fg_->RenderStream(*SplitterOutput(i), MajorType::Audio, nullptr, dvmuxer_.get()))) continue;
        InputPin* soundInput = MuxerInput(muxerPin);
        if (!soundInput || !soundInput->isConnected()) return false;
        auto* upstream = static_cast<OutputPin*>(soundInput->connectedTo());
        fg_->Disconnect(*soundInput);
        Add(wrapper.shared_from_this(), &wrapper == acm1_.get() ? "acm1" : "acm2");
        Connect(upstream, wrapper.inputPin(0));
        Connect(wrapper.outputPin(0), soundInput);
        return true;
      }
      return false;
    };
    // 5 (taken before the DV Splitter is connected, so that the types it offers the AVI Mux are
    // the resampled sound's: a type changed after that connection could not be written).
    const std::optional<std::uint32_t> rate = RateFromFrequenceDV(settings_.FrequenceDV);
    if (soundThroughWrapper(*acm1_, 1) && rate) SetAudioRate(*acm1_, *rate);
    // 6. A second sound stream through acm2.
    if (dvmuxer_->pinCount() >= 3 && soundThroughWrapper(*acm2_, 2) && rate) SetAudioRate(*acm2_, *rate);
    // 4. The frames through the DV Splitter into the AVI Mux.
    Connect(&dvmuxer_->output(), dvsplitter_->inputPin(0));
    for (std::size_t j = 1; j < dvsplitter_->pinCount(); ++j)
      Connect(static_cast<OutputPin*>(dvsplitter_->pin(j)), AviMuxInput(j));
    return Finish(avimux_->seeking());
  } catch (const std::exception&) {
    return graphSeeking_;
  }
}

MediaSeeking* TCdm::BuildHeaderRewrite(const std::string& source, const std::string& destination) {
  ResetGraph();
  try {
    SetUpWriter(source, destination);
    Add(avisplitter_, "avisplitter");
    Add(avimux_, "avimux");
    Add(acm1_, "acm1");
    Add(acm2_, "acm2");
    Add(dvHeader_, "dv_DVHeader");
    Connect(source_->outputPin(0), avisplitter_->inputPin(0));
    if (SplitterPinCount() < 2) return nullptr;
    // 1. The DV stream (interleaved or video) through the rewriter.
    bool rewritten = false;
    for (std::size_t i = 0; i + 1 < SplitterPinCount() && !rewritten; ++i)
      rewritten = Connect(SplitterOutput(i), dvHeader_->inputPin(0));
    if (!rewritten) return nullptr;
    // 2.
    Connect(dvHeader_->outputPin(0), AviMuxInput(1));
    // 3. Sound streams through the wrappers.
    if (SplitterPinCount() > 2) {
      std::size_t nextMuxInput = 2;
      for (AcmWrapper* wrapper : {acm1_.get(), acm2_.get()}) {
        for (std::size_t i = 1; i + 1 < SplitterPinCount(); ++i) {
          if (!Connect(SplitterOutput(i), wrapper->inputPin(0))) continue;
          Connect(wrapper->outputPin(0), AviMuxInput(nextMuxInput));
          break;
        }
        ++nextMuxInput;
      }
    }
    // 4.
    Connect(avimux_->outputPin(0), destination_->inputPin(0));
    return Finish(avimux_->seeking());
  } catch (const std::exception&) {
    return graphSeeking_;
  }
}

// Detector, decoder, the picture filter (deinterlacer or superimposer), encoder, rewriter, DV Muxer.
bool TCdm::ConnectReencodingChain(BaseFilter& pictureFilter) {
  if (!Connect(detector_->outputPin(0), DVdecoder_->inputPin(0))) return false;
  Connect(DVdecoder_->outputPin(0), pictureFilter.inputPin(0));
  Connect(pictureFilter.outputPin(0), DVenc_->inputPin(0));
  Connect(DVenc_->outputPin(0), dvHeader_->inputPin(0));
  Connect(dvHeader_->outputPin(0), &dvmuxer_->videoInput());
  return true;
}

MediaSeeking* TCdm::BuildStandardType1(const std::string& source, const std::string& destination, bool ntsc) {
  ResetGraph();
  try {
    SetUpWriter(source, destination);
    Add(DVenc_, "DVenc");
    Add(DVdecoder_, "DVdecoder");
    Add(avisplitter_, "avisplitter");
    Add(dvmuxer_, "dvmuxer");
    Add(dvsplitter_, "dvsplitter");
    Add(avimux_, "avimux");
    Add(deinterlacer_, "dv_Deinter");
    Add(detector_, "dv_SceneDetect");
    Add(dvHeader_, "dv_DVHeader");
    SetUpEncoder(ntsc);
    Connect(source_->outputPin(0), avisplitter_->inputPin(0));
    if (SplitterPinCount() <= 1) return nullptr;
    // 1.
    for (std::size_t i = 0; i + 1 < SplitterPinCount(); ++i)
      if (Connect(SplitterOutput(i), dvsplitter_->inputPin(0))) break;
    // 2. The detector takes the DV Splitter's video.
    bool detected = false;
    for (std::size_t j = 1; j < dvsplitter_->pinCount() && !detected; ++j)
      detected = Connect(static_cast<OutputPin*>(dvsplitter_->pin(j)), detector_->inputPin(0));
    if (!detected) return nullptr;
    // 3.
    ConnectReencodingChain(*deinterlacer_);
    // 4. The sound outputs into the DV Muxer's free sound input.
    for (std::size_t j = 1; j < dvsplitter_->pinCount(); ++j)
      Connect(static_cast<OutputPin*>(dvsplitter_->pin(j)), MuxerInput(dvmuxer_->pinCount() - 2));
    // 5.
    Connect(&dvmuxer_->output(), AviMuxInput(1));
    Connect(avimux_->outputPin(0), destination_->inputPin(0));
    return Finish(avimux_->seeking());
  } catch (const std::exception&) {
    return graphSeeking_;
  }
}

MediaSeeking* TCdm::BuildStandardType2(const std::string& source, const std::string& destination, bool ntsc) {
  ResetGraph();
  try {
    SetUpWriter(source, destination);
    Add(DVenc_, "DVenc");
    Add(DVdecoder_, "DVdecoder");
    Add(avisplitter_, "avisplitter");
    Add(dvmuxer_, "dvmuxer");
    Add(dvsplitter_, "dvsplitter");
    Add(avimux_, "avimux");
    Add(acm1_, "acm1");
    Add(acm2_, "acm2");
    Add(deinterlacer_, "dv_Deinter");
    Add(detector_, "dv_SceneDetect");
    Add(dvHeader_, "dv_DVHeader");
    SetUpEncoder(ntsc);
    Connect(source_->outputPin(0), avisplitter_->inputPin(0));
    if (SplitterPinCount() < 2) return nullptr;
    // 1.
    bool detected = false;
    for (std::size_t i = 0; i + 1 < SplitterPinCount() && !detected; ++i)
      detected = Connect(SplitterOutput(i), detector_->inputPin(0));
    if (!detected) return nullptr;
    // 2.
    ConnectReencodingChain(*deinterlacer_);
    // 3. Sound through the wrappers into the DV Muxer's sound inputs 1 and 2.
    std::size_t muxerPin = 1;
    for (AcmWrapper* wrapper : {acm1_.get(), acm2_.get()}) {
      for (std::size_t i = 0; i + 1 < SplitterPinCount(); ++i)
        if (Connect(SplitterOutput(i), wrapper->inputPin(0)) && Connect(wrapper->outputPin(0), MuxerInput(muxerPin)))
          break;
      ++muxerPin;
    }
    // 4.
    Connect(&dvmuxer_->output(), dvsplitter_->inputPin(0));
    for (std::size_t j = 1; j < dvsplitter_->pinCount(); ++j)
      Connect(static_cast<OutputPin*>(dvsplitter_->pin(j)), AviMuxLastInput());
    // 5.
    Connect(avimux_->outputPin(0), destination_->inputPin(0));
    return Finish(avimux_->seeking());
  } catch (const std::exception&) {
    return graphSeeking_;
  }
}

MediaSeeking* TCdm::BuildIncrustType2(const std::string& source, const std::string& destination, bool ntsc) {
  ResetGraph();
  try {
    SetUpWriter(source, destination);
    Add(DVenc_, "DVenc");
    Add(DVdecoder_, "DVdecoder");
    Add(avisplitter_, "avisplitter");
    Add(dvmuxer_, "dvmuxer");
    Add(acm1_, "acm1");
    Add(acm2_, "acm2");
    Add(avimux_, "avimux");
    Add(dvsplitter2_, "dvsplitter2");
    Add(superposer_, "dv_Superposer");
    // The text covers a small part of each picture: the encoder takes the rest back as decoded
    // and codes again only the few segments drawn on. That leaves the encoder's thread time to
    // spare, which decoding each frame ahead on a thread of its own puts to use.
    DVdecoder_->SetKeepsDecodedPictures(true);
    DVdecoder_->SetDecodesAhead(true);
    Add(detector_, "dv_SceneDetect");
    Add(dvHeader_, "dv_DVHeader");
    SetUpEncoder(ntsc);
    Connect(source_->outputPin(0), avisplitter_->inputPin(0));
    if (SplitterPinCount() < 2) return nullptr;
    // 1.
    bool detected = false;
    for (std::size_t i = 0; i + 1 < SplitterPinCount() && !detected; ++i)
      detected = Connect(SplitterOutput(i), detector_->inputPin(0));
    if (!detected) return nullptr;
    // 2.
    ConnectReencodingChain(*superposer_);
    // 3.
    std::size_t muxerPin = 1;
    for (AcmWrapper* wrapper : {acm1_.get(), acm2_.get()}) {
      for (std::size_t i = 0; i + 1 < SplitterPinCount(); ++i) {
        if (!Connect(SplitterOutput(i), wrapper->inputPin(0))) continue;
        Connect(wrapper->outputPin(0), MuxerInput(muxerPin));
        break;
      }
      ++muxerPin;
    }
    // 4.
    Connect(&dvmuxer_->output(), dvsplitter2_->inputPin(0));
    for (std::size_t j = 1; j < dvsplitter2_->pinCount(); ++j)
      Connect(static_cast<OutputPin*>(dvsplitter2_->pin(j)), AviMuxInput(j));
    // 5.
    Connect(avimux_->outputPin(0), destination_->inputPin(0));
    return Finish(avimux_->seeking());
  } catch (const std::exception&) {
    return graphSeeking_;
  }
}

MediaSeeking* TCdm::BuildIncrustType1(const std::string& source, const std::string& destination, bool ntsc) {
  ResetGraph();
  try {
    SetUpWriter(source, destination);
    Add(DVenc_, "DVenc");
    Add(DVdecoder_, "DVdecoder");
    Add(avisplitter_, "avisplitter");
    Add(dvmuxer_, "dvmuxer");
    Add(avimux_, "avimux");
    Add(dvsplitter_, "dvsplitter");
    Add(superposer_, "dv_Superposer");
    // The text covers a small part of each picture: the encoder takes the rest back as decoded
    // and codes again only the few segments drawn on. That leaves the encoder's thread time to
    // spare, which decoding each frame ahead on a thread of its own puts to use.
    DVdecoder_->SetKeepsDecodedPictures(true);
    DVdecoder_->SetDecodesAhead(true);
    Add(detector_, "dv_SceneDetect");
    Add(dvHeader_, "dv_DVHeader");
    Connect(source_->outputPin(0), avisplitter_->inputPin(0));
    if (SplitterPinCount() < 2) return nullptr;
    // 1.
    for (std::size_t i = 0; i + 1 < SplitterPinCount(); ++i)
      if (Connect(SplitterOutput(i), dvsplitter_->inputPin(0))) break;
    SetUpEncoder(ntsc);
    // 2.
    bool detected = false;
    for (std::size_t j = 1; j < dvsplitter_->pinCount() && !detected; ++j)
      detected = Connect(static_cast<OutputPin*>(dvsplitter_->pin(j)), detector_->inputPin(0));
    if (!detected) return nullptr;
    // 3.
    ConnectReencodingChain(*superposer_);
    // 4.
    for (std::size_t j = 1; j < dvsplitter_->pinCount(); ++j)
      Connect(static_cast<OutputPin*>(dvsplitter_->pin(j)), MuxerInput(dvmuxer_->pinCount() - 2));
    // 5.
    Connect(&dvmuxer_->output(), AviMuxInput(1));
    Connect(avimux_->outputPin(0), destination_->inputPin(0));
    return Finish(avimux_->seeking());
  } catch (const std::exception&) {
    return graphSeeking_;
  }
}

}  // namespace kelvane::dshow
