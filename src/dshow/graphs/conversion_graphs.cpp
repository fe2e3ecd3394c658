// TCdm: the module's filters, the graph reset, the writer set-up and the conversion builders.
#include "dshow/graphs/conversion_graphs.h"

#include <algorithm>
#include <exception>

namespace kelvane::dshow {
namespace {

using Frames = ConversionGraph::Frames;
using Picture = ConversionGraph::Picture;
using Sound = ConversionGraph::Sound;
using Result = ConversionGraph::Result;

// The conversions, by what sets them apart. The filters are added in the order given: it settles
// which of the filters that are not connected to one another starts first.
const ConversionGraph kToType1{
    .filters = {CdmFilter::AviSplitter, CdmFilter::DvMuxer, CdmFilter::DvSplitter, CdmFilter::AviMux, CdmFilter::Acm1,
                CdmFilter::Acm2},
    .frames = Frames::IntoDvMuxer,
    .sound = Sound::WrappersIntoDvMuxer,
    .result = Result::Interleaved,
};
const ConversionGraph kToType2{
    .filters = {CdmFilter::AviSplitter, CdmFilter::DvSplitter, CdmFilter::AviMux, CdmFilter::Acm1, CdmFilter::Acm2},
    .frames = Frames::SplitIntoAviMux,
    .sound = Sound::WithFrames,
    .result = Result::InAviMux,
};
// Every stream of the file, not only the first two: a second sound stream (the other stereo pair
// of a 4-channel recording) must not be lost by a repair.
const ConversionGraph kRepairType2{
    .filters = {CdmFilter::AviSplitter, CdmFilter::DvSplitter, CdmFilter::AviMux},
    .frames = Frames::EveryStreamIntoAviMux,
    .sound = Sound::WithFrames,
    .result = Result::InAviMux,
};
// The header rewriter and the wrappers are added only when a stream reaches them.
const ConversionGraph kRecompressType2{
    .filters = {CdmFilter::AviSplitter, CdmFilter::DvSplitter, CdmFilter::AviMux, CdmFilter::Encoder,
                CdmFilter::DvMuxer},
    .frames = Frames::Encoded,
    .sound = Sound::ResampledIntoDvMuxer,
    .result = Result::Split,
};
const ConversionGraph kHeaderRewrite{
    .filters = {CdmFilter::AviSplitter, CdmFilter::AviMux, CdmFilter::Acm1, CdmFilter::Acm2,
                CdmFilter::HeaderRewriter},
    .frames = Frames::Rewritten,
    .sound = Sound::WrappersIntoAviMux,
    .result = Result::InAviMux,
};
const ConversionGraph kStandardType1{
    .filters = {CdmFilter::Encoder, CdmFilter::Decoder, CdmFilter::AviSplitter, CdmFilter::DvMuxer,
                CdmFilter::DvSplitter, CdmFilter::AviMux, CdmFilter::Deinterlacer, CdmFilter::SceneDetector,
                CdmFilter::HeaderRewriter},
    .frames = Frames::ReencodedFromDvSplitter,
    .picture = Picture::Deinterlaced,
    .sound = Sound::DvSplitterIntoDvMuxer,
    .result = Result::Interleaved,
};
const ConversionGraph kStandardType2{
    .filters = {CdmFilter::Encoder, CdmFilter::Decoder, CdmFilter::AviSplitter, CdmFilter::DvMuxer,
                CdmFilter::DvSplitter, CdmFilter::AviMux, CdmFilter::Acm1, CdmFilter::Acm2, CdmFilter::Deinterlacer,
                CdmFilter::SceneDetector, CdmFilter::HeaderRewriter},
    .frames = Frames::Reencoded,
    .picture = Picture::Deinterlaced,
    .sound = Sound::WrappersIntoDvMuxer,
    .result = Result::Split,
};
const ConversionGraph kIncrustType1{
    .filters = {CdmFilter::Encoder, CdmFilter::Decoder, CdmFilter::AviSplitter, CdmFilter::DvMuxer, CdmFilter::AviMux,
                CdmFilter::DvSplitter, CdmFilter::Superposer, CdmFilter::SceneDetector, CdmFilter::HeaderRewriter},
    .frames = Frames::ReencodedFromDvSplitter,
    .picture = Picture::Superimposed,
    .sound = Sound::DvSplitterIntoDvMuxer,
    .result = Result::Interleaved,
};
const ConversionGraph kIncrustType2{
    .filters = {CdmFilter::Encoder, CdmFilter::Decoder, CdmFilter::AviSplitter, CdmFilter::DvMuxer, CdmFilter::Acm1,
                CdmFilter::Acm2, CdmFilter::AviMux, CdmFilter::SecondDvSplitter, CdmFilter::Superposer,
                CdmFilter::SceneDetector, CdmFilter::HeaderRewriter},
    .frames = Frames::Reencoded,
    .picture = Picture::Superimposed,
    .sound = Sound::WrappersIntoDvMuxer,
    .result = Result::SplitBySecondSplitter,
};

bool Encodes(Frames frames) {
  return frames == Frames::Encoded || frames == Frames::ReencodedFromDvSplitter || frames == Frames::Reencoded;
}

MediaType MajorOnly(MajorType major) {
  MediaType type;
  type.major = major;
  return type;
}

std::optional<std::uint32_t> RateFromFrequenceDV(int frequence) {
  switch (frequence) {
    case TCdmSettings::kFrequence32000: return 32000;
    case TCdmSettings::kFrequence44100: return 44100;
    case TCdmSettings::kFrequence48000: return 48000;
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

void TCdm::Add(CdmFilter filter) {
  switch (filter) {
    case CdmFilter::AviSplitter: return Add(avisplitter_, "avisplitter");
    case CdmFilter::DvSplitter: return Add(dvsplitter_, "dvsplitter");
    case CdmFilter::SecondDvSplitter: return Add(dvsplitter2_, "dvsplitter2");
    case CdmFilter::DvMuxer: return Add(dvmuxer_, "dvmuxer");
    case CdmFilter::AviMux: return Add(avimux_, "avimux");
    case CdmFilter::Acm1: return Add(acm1_, "acm1");
    case CdmFilter::Acm2: return Add(acm2_, "acm2");
    case CdmFilter::Encoder: return Add(DVenc_, "DVenc");
    case CdmFilter::Decoder: return Add(DVdecoder_, "DVdecoder");
    case CdmFilter::Deinterlacer: return Add(deinterlacer_, "dv_Deinter");
    case CdmFilter::Superposer: return Add(superposer_, "dv_Superposer");
    case CdmFilter::SceneDetector: return Add(detector_, "dv_SceneDetect");
    case CdmFilter::HeaderRewriter: return Add(dvHeader_, "dv_DVHeader");
  }
}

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
  DVenc_->SetFormatResolution(ntsc ? DvVideoEncoder::kVideoFormatNtsc : DvVideoEncoder::kVideoFormatPal,
                              DvVideoEncoder::kDvFormatDvsd, DvVideoEncoder::kResolution720x480, /*withDvInfo=*/false);
}

MediaSeeking* TCdm::BuildToType1(const std::string& source, const std::string& destination) {
  return BuildConversion(kToType1, source, destination);
}

MediaSeeking* TCdm::BuildToType2(const std::string& source, const std::string& destination) {
  return BuildConversion(kToType2, source, destination);
}

MediaSeeking* TCdm::BuildRepairType2(const std::string& source, const std::string& destination) {
  return BuildConversion(kRepairType2, source, destination);
}

MediaSeeking* TCdm::BuildRecompressType2(const std::string& source, const std::string& destination) {
  return BuildConversion(kRecompressType2, source, destination, settings_.StandardDV != TCdmSettings::kStandardPal);
}

MediaSeeking* TCdm::BuildHeaderRewrite(const std::string& source, const std::string& destination) {
  return BuildConversion(kHeaderRewrite, source, destination);
}

MediaSeeking* TCdm::BuildStandardType1(const std::string& source, const std::string& destination, bool ntsc) {
  return BuildConversion(kStandardType1, source, destination, ntsc);
}

MediaSeeking* TCdm::BuildStandardType2(const std::string& source, const std::string& destination, bool ntsc) {
  return BuildConversion(kStandardType2, source, destination, ntsc);
}

MediaSeeking* TCdm::BuildIncrustType1(const std::string& source, const std::string& destination, bool ntsc) {
  return BuildConversion(kIncrustType1, source, destination, ntsc);
}

MediaSeeking* TCdm::BuildIncrustType2(const std::string& source, const std::string& destination, bool ntsc) {
  return BuildConversion(kIncrustType2, source, destination, ntsc);
}

// The frames first, then the sound that joins them (a sound type settled before the result is
// connected is the one the AVI Mux is offered), then the result into the AVI Mux.
MediaSeeking* TCdm::BuildConversion(const ConversionGraph& graph, const std::string& source,
                                    const std::string& destination, bool ntsc) {
  ResetGraph();
  try {
    SetUpWriter(source, destination);
    for (CdmFilter filter : graph.filters) Add(filter);
    if (graph.picture == Picture::Superimposed) {
      // The text covers a small part of each picture: the encoder takes the rest back as decoded
      // and codes again only the few segments drawn on. That leaves the encoder's thread time to
      // spare, which decoding each frame ahead on a thread of its own puts to use.
      DVdecoder_->SetKeepsDecodedPictures(true);
      DVdecoder_->SetDecodesAhead(true);
    }
    if (Encodes(graph.frames)) SetUpEncoder(ntsc);
    Connect(source_->outputPin(0), avisplitter_->inputPin(0));
    if (SplitterPinCount() < 2) return nullptr;  // a file without streams has nothing to convert
    if (!ConnectFrames(graph)) return nullptr;
    ConnectSound(graph.sound);
    ConnectResult(graph.result);
    Connect(avimux_->outputPin(0), destination_->inputPin(0));
    return Finish(avimux_->seeking());
  } catch (const std::exception&) {
    return graphSeeking_;
  }
}

bool TCdm::ConnectFrames(const ConversionGraph& graph) {
  switch (graph.frames) {
    case Frames::IntoDvMuxer: ConnectFramesIntoMuxer(); return true;
    case Frames::SplitIntoAviMux: ConnectSplitStreamsIntoAviMux(); return true;
    case Frames::EveryStreamIntoAviMux: return ConnectEveryStreamIntoAviMux();
    case Frames::Encoded: ConnectEncodedFrames(); return true;
    case Frames::Rewritten: return ConnectRewrittenFrames();
    case Frames::ReencodedFromDvSplitter: return ConnectReencodedFrames(true, graph.picture);
    case Frames::Reencoded: return ConnectReencodedFrames(false, graph.picture);
  }
  return false;
}

void TCdm::ConnectSound(Sound sound) {
  switch (sound) {
    case Sound::WithFrames: return;
    case Sound::WrappersIntoDvMuxer: return ConnectSoundThroughWrappers(false);
    case Sound::WrappersIntoAviMux: return ConnectSoundThroughWrappers(true);
    case Sound::ResampledIntoDvMuxer: {
      const std::optional<std::uint32_t> rate = RateFromFrequenceDV(settings_.FrequenceDV);
      if (RenderSoundThroughWrapper(CdmFilter::Acm1, 1) && rate) SetAudioRate(*acm1_, *rate);
      // A second sound stream, once the first has given the DV Muxer a second sound input.
      if (dvmuxer_->pinCount() >= 3 && RenderSoundThroughWrapper(CdmFilter::Acm2, 2) && rate) SetAudioRate(*acm2_, *rate);
      return;
    }
    case Sound::DvSplitterIntoDvMuxer:
      for (std::size_t j = 0; OutputPin* out = dvsplitter_->outputPin(j); ++j) Connect(out, MuxerFreeInput());
      return;
  }
}

void TCdm::ConnectResult(Result result) {
  switch (result) {
    case Result::InAviMux: return;
    case Result::Interleaved: Connect(&dvmuxer_->output(), AviMuxInput(1)); return;
    case Result::Split: return ConnectMuxerThroughSplitter(*dvsplitter_);
    case Result::SplitBySecondSplitter: return ConnectMuxerThroughSplitter(*dvsplitter2_);
  }
}

// Straight into the DV Muxer's video input, or through the DV Splitter for an interleaved stream.
void TCdm::ConnectFramesIntoMuxer() {
  for (std::size_t i = 0; i + 1 < SplitterPinCount(); ++i) {
    OutputPin* out = SplitterOutput(i);
    if (Connect(out, &dvmuxer_->videoInput())) return;
    if (Connect(out, dvsplitter_->inputPin(0))) {
      Connect(dvsplitter_->outputPin(0), &dvmuxer_->videoInput());
      return;
    }
  }
}

// Each DV Splitter output in order into the AVI Mux; the first two sound streams the wrappers
// take go through them.
void TCdm::ConnectSplitStreamsIntoAviMux() {
  Connect(SplitterOutput(0), dvsplitter_->inputPin(0));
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
}

// Each stream goes to the AVI Mux's free input, which is input k + 1 as long as the streams
// before it were taken; false when no DV video reached it (a sound-only file has nothing to repair).
bool TCdm::ConnectEveryStreamIntoAviMux() {
  const MediaType video = MajorOnly(MajorType::Video);
  const MediaType audio = MajorOnly(MajorType::Audio);
  const MediaType interleaved = MajorOnly(MajorType::Interleaved);
  for (std::size_t k = 0; k + 1 < SplitterPinCount(); ++k) {
    OutputPin* out = SplitterOutput(k);
    if (Connect(out, AviMuxLastInput(), &video)) continue;
    if (Connect(out, AviMuxLastInput(), &audio)) continue;
    if (Connect(out, dvsplitter_->inputPin(0), &interleaved)) Connect(dvsplitter_->outputPin(0), AviMuxLastInput());
  }
  const auto dvVideo = [](const auto& pin) {
    const MediaType type = pin->isConnected() ? pin->connectionMediaType() : MediaType{};
    return pin->direction() == PinDirection::Input && type.major == MajorType::Video && type.subtype == Subtype::Dvsd;
  };
  return std::any_of(avimux_->pins().begin(), avimux_->pins().end(), dvVideo);
}

// The first stream the encoder can take, with whatever decoders it needs, then the header
// rewriter that gives the frames the 16:9 flag of RatioDV.
void TCdm::ConnectEncodedFrames() {
  for (std::size_t i = 0; i + 1 < SplitterPinCount(); ++i) {
    if (Failed(fg_->RenderStream(*SplitterOutput(i), std::nullopt, nullptr, DVenc_.get()))) continue;
    Add(CdmFilter::HeaderRewriter);
    Connect(DVenc_->outputPin(0), dvHeader_->inputPin(0));
    Connect(dvHeader_->outputPin(0), &dvmuxer_->videoInput());
    dvHeader_->settings().WideScreen = settings_.RatioDV == TCdmSettings::kRatio16x9;
    dvHeader_->settings().RewriteAspect = true;
    dvHeader_->settings().CopyHeaders = false;
    return;
  }
}

// The DV stream (interleaved or video) through the rewriter into the AVI Mux's first input.
bool TCdm::ConnectRewrittenFrames() {
  bool rewritten = false;
  for (std::size_t i = 0; i + 1 < SplitterPinCount() && !rewritten; ++i)
    rewritten = Connect(SplitterOutput(i), dvHeader_->inputPin(0));
  if (!rewritten) return false;
  Connect(dvHeader_->outputPin(0), AviMuxInput(1));
  return true;
}

// The scene detector takes the DV frames (of the file, or of the DV Splitter that takes the file's
// interleaved stream); the re-encoding chain follows it. False when the detector takes none.
bool TCdm::ConnectReencodedFrames(bool fromDvSplitter, Picture picture) {
  bool detected = false;
  if (fromDvSplitter) {
    for (std::size_t i = 0; i + 1 < SplitterPinCount(); ++i)
      if (Connect(SplitterOutput(i), dvsplitter_->inputPin(0))) break;
    for (std::size_t j = 0; OutputPin* out = dvsplitter_->outputPin(j); ++j)
      if ((detected = Connect(out, detector_->inputPin(0)))) break;
  } else {
    for (std::size_t i = 0; i + 1 < SplitterPinCount() && !detected; ++i)
      detected = Connect(SplitterOutput(i), detector_->inputPin(0));
  }
  if (!detected) return false;
  if (picture == Picture::Superimposed)
    ConnectReencodingChain(*superposer_);
  else
    ConnectReencodingChain(*deinterlacer_);
  return true;
}

// Detector, decoder, the picture filter (deinterlacer or superimposer), encoder, rewriter, DV Muxer.
void TCdm::ConnectReencodingChain(BaseFilter& pictureFilter) {
  if (!Connect(detector_->outputPin(0), DVdecoder_->inputPin(0))) return;
  Connect(DVdecoder_->outputPin(0), pictureFilter.inputPin(0));
  Connect(pictureFilter.outputPin(0), DVenc_->inputPin(0));
  Connect(DVenc_->outputPin(0), dvHeader_->inputPin(0));
  Connect(dvHeader_->outputPin(0), &dvmuxer_->videoInput());
}

// The first sound stream through acm1 and the next through acm2, into the DV Muxer's first and
// second sound inputs, or into the AVI Mux's inputs after the rewritten frames (looked for from
// the splitter's second output on: the first is the DV stream's place).
void TCdm::ConnectSoundThroughWrappers(bool intoAviMux) {
  std::size_t target = 0;
  for (AcmWrapper* wrapper : {acm1_.get(), acm2_.get()}) {
    for (std::size_t i = intoAviMux ? 1 : 0; i + 1 < SplitterPinCount(); ++i) {
      if (!Connect(SplitterOutput(i), wrapper->inputPin(0))) continue;
      Connect(wrapper->outputPin(0), intoAviMux ? AviMuxInput(2 + target) : MuxerInput(1 + target));
      break;
    }
    ++target;
  }
}

// The first sound stream the DV Muxer takes (decoded as needed) on its sound input `muxerPin`, then
// `wrapper` put in between; false when no sound reached that input.
bool TCdm::RenderSoundThroughWrapper(CdmFilter wrapper, std::size_t muxerPin) {
  AcmWrapper& acm = wrapper == CdmFilter::Acm1 ? *acm1_ : *acm2_;
  for (std::size_t i = 0; i + 1 < SplitterPinCount(); ++i) {
    if (Failed(fg_->RenderStream(*SplitterOutput(i), MajorType::Audio, nullptr, dvmuxer_.get()))) continue;
    InputPin* soundInput = MuxerInput(muxerPin);
    if (!soundInput || !soundInput->isConnected()) return false;
    auto* upstream = static_cast<OutputPin*>(soundInput->connectedTo());
    fg_->Disconnect(*soundInput);
    Add(wrapper);
    Connect(upstream, acm.inputPin(0));
    Connect(acm.outputPin(0), soundInput);
    return true;
  }
  return false;
}

// The DV Muxer's frames split again, each stream into the AVI Mux's free input: a type 2 file.
void TCdm::ConnectMuxerThroughSplitter(DvSplitter& splitter) {
  Connect(&dvmuxer_->output(), splitter.inputPin(0));
  for (std::size_t j = 0; OutputPin* out = splitter.outputPin(j); ++j) Connect(out, AviMuxLastInput());
}

}  // namespace kelvane::dshow
