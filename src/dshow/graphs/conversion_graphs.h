// TCdm, the conversion data module: one graph at a time for the file-writing, scan, cut and sound
// commands, built from the system filters and the module's own filter instances.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dshow/filters/acm_wrapper.h"
#include "dshow/filters/avi_mux.h"
#include "dshow/filters/avi_splitter.h"
#include "dshow/filters/dv_deinter.h"
#include "dshow/filters/dv_dvheader.h"
#include "dshow/filters/dv_muxer.h"
#include "dshow/filters/dv_scenedetect_filter.h"
#include "dshow/filters/dv_splitter.h"
#include "dshow/filters/dv_superposer.h"
#include "dshow/filters/dv_video_decoder.h"
#include "dshow/filters/dv_video_encoder.h"
#include "dshow/filters/dv_wavedest.h"
#include "dshow/filters/file_source.h"
#include "dshow/filters/file_writer.h"
#include "dshow/filters/infinite_tee.h"
#include "dshow/filters/scene_detect_contenu_filter.h"
#include "dshow/graph/filter_graph.h"
#include "dshow/graph/null_renderer.h"

namespace kelvane::dshow {

// Settings the re-encoding builder reads from the program's action table.
struct TCdmSettings {
  static constexpr int kStandardPal = 0;
  static constexpr int kFrequence32000 = 0;
  static constexpr int kFrequence44100 = 1;
  static constexpr int kFrequence48000 = 2;
  static constexpr int kRatio16x9 = 1;

  int StandardDV = kStandardPal;       // any other value: NTSC
  int FrequenceDV = kFrequence48000;   // other values: the sound keeps its rate
  int RatioDV = 0;                     // kRatio16x9, anything else 4:3
};

// The module's filters, as a conversion graph lists the ones it holds.
enum class CdmFilter {
  AviSplitter,
  DvSplitter,
  SecondDvSplitter,
  DvMuxer,
  AviMux,
  Acm1,
  Acm2,
  Encoder,
  Decoder,
  Deinterlacer,
  Superposer,
  SceneDetector,
  HeaderRewriter,
};

// What one conversion graph is made of. Every conversion reads the file through the AVI Splitter
// and writes it through the AVI Mux and the file writer; in between they differ in the filters
// they add, in the way the DV frames go, in the way the sound joins them and in the way the
// result reaches the AVI Mux. TCdm builds every one of them from its description.
struct ConversionGraph {
  // The way the DV frames go.
  enum class Frames {
    // Into the DV Muxer as they are (through the DV Splitter for an interleaved stream).
    IntoDvMuxer,
    // The first stream split by the DV Splitter, each of its streams into the AVI Mux: the first
    // two sound streams through acm1 and acm2.
    SplitIntoAviMux,
    // Every stream of the file into the AVI Mux as it is, interleaved ones split first; no graph
    // for a file without DV video.
    EveryStreamIntoAviMux,
    // The first stream the encoder takes, decoded as it needs, encoded and given the 16:9 flag
    // of RatioDV, into the DV Muxer.
    Encoded,
    // The first stream the header rewriter takes, into the AVI Mux; no graph without one.
    Rewritten,
    // The DV Splitter's video (the file's interleaved stream split) or the file's own video
    // stream, through the scene detector, decoded, through the picture filter and encoded again,
    // into the DV Muxer; no graph without one the detector takes.
    ReencodedFromDvSplitter,
    Reencoded,
  };
  // The filter between the decoder and the encoder of the re-encoded frames.
  enum class Picture { None, Deinterlaced, Superimposed };
  // The way the sound joins the frames.
  enum class Sound {
    // With the frames: nothing more to connect.
    WithFrames,
    // The first two sound streams of the file through acm1 and acm2 into the DV Muxer's sound
    // inputs, or into the AVI Mux's inputs after the frames.
    WrappersIntoDvMuxer,
    WrappersIntoAviMux,
    // The first two sound streams the DV Muxer takes (decoded as needed), each through its
    // wrapper, resampled at the rate of FrequenceDV.
    ResampledIntoDvMuxer,
    // The DV Splitter's sound outputs into the DV Muxer as they are.
    DvSplitterIntoDvMuxer,
  };
  // The way the result reaches the AVI Mux.
  enum class Result {
    // Already there.
    InAviMux,
    // The DV Muxer's interleaved frames: a type 1 file.
    Interleaved,
    // The DV Muxer's frames split again by a DV Splitter (the first or the second): a type 2 file.
    Split,
    SplitBySecondSplitter,
  };

  std::vector<CdmFilter> filters;  // added in this order, after the file source and the writer
  Frames frames;
  Picture picture = Picture::None;
  Sound sound;
  Result result;
};

class TCdm {
 public:
  TCdm();
  ~TCdm();
  TCdm(const TCdm&) = delete;
  TCdm& operator=(const TCdm&) = delete;

  FilterGraph& graph() { return *fg_; }
  TCdmSettings& settings() { return settings_; }

  // Stops and drops the previous graph, makes a new one with fresh system filters, clears the
  // detector's callbacks and puts the header rewriter back to its construction values.
  void ResetGraph();

  // Conversion graphs. Each returns the seeking interface the command follows (the AVI Mux's for
  // these writing graphs), or null when the build failed.
  MediaSeeking* BuildToType1(const std::string& source, const std::string& destination);
  MediaSeeking* BuildToType2(const std::string& source, const std::string& destination);
  MediaSeeking* BuildRepairType2(const std::string& source, const std::string& destination);
  MediaSeeking* BuildRecompressType2(const std::string& source, const std::string& destination);
  MediaSeeking* BuildHeaderRewrite(const std::string& source, const std::string& destination);
  MediaSeeking* BuildStandardType1(const std::string& source, const std::string& destination, bool ntsc);
  MediaSeeking* BuildStandardType2(const std::string& source, const std::string& destination, bool ntsc);
  MediaSeeking* BuildIncrustType1(const std::string& source, const std::string& destination, bool ntsc);
  MediaSeeking* BuildIncrustType2(const std::string& source, const std::string& destination, bool ntsc);

  // Scan, cut and sound graphs.
  MediaSeeking* BuildScanByDate(const std::string& source);
  MediaSeeking* BuildScanForSrt(const std::string& source);
  MediaSeeking* BuildScanByContent(const std::string& source);
  MediaSeeking* BuildExtractAudio(const std::string& source, const std::string& destination);
  MediaSeeking* BuildCutType1(const std::string& source, const std::string& destination);
  MediaSeeking* BuildCutType2(const std::string& source, const std::string& destination);

  // The seeking interface the last build handed back (null after a failed build).
  MediaSeeking* GraphSeeking() const { return graphSeeking_; }

  // The module's own filters, one instance each for the module's life.
  Tdv_sceneDetect& detector() { return *detector_; }
  Tdv_Superposer& superposer() { return *superposer_; }
  Tdv_DVheader& dvHeader() { return *dvHeader_; }
  Tdv_deinter& deinterlacer() { return *deinterlacer_; }
  Tdv_WaveDest& waveDest() { return *waveDest_; }
  TSceneDetectContenu& contentDetector() { return *contentDetector_; }
  TDV_MediaStamper& mediaStamper() { return *mediaStamper_; }

  // The system filters of the current graph.
  FileSourceFilter& source() { return *source_; }
  FileWriter& destination() { return *destination_; }
  AviSplitter& avisplitter() { return *avisplitter_; }
  DvSplitter& dvsplitter() { return *dvsplitter_; }
  DvSplitter& dvsplitter2() { return *dvsplitter2_; }
  DvMuxer& dvmuxer() { return *dvmuxer_; }
  AviMux& avimux() { return *avimux_; }
  AcmWrapper& acm1() { return *acm1_; }
  AcmWrapper& acm2() { return *acm2_; }
  DvVideoDecoder& DVdecoder() { return *DVdecoder_; }
  DvVideoEncoder& DVenc() { return *DVenc_; }
  NullRenderer& nullrender() { return *nullrender_; }
  InfiniteTee& infinite() { return *infinite_; }

 private:
  // Builds the conversion `graph` describes from `source` into `destination`; `ntsc`: the
  // system the encoder writes, for the graphs that encode.
  MediaSeeking* BuildConversion(const ConversionGraph& graph, const std::string& source,
                                const std::string& destination, bool ntsc = false);
  bool ConnectFrames(const ConversionGraph& graph);
  void ConnectSound(ConversionGraph::Sound sound);
  void ConnectResult(ConversionGraph::Result result);
  void ConnectFramesIntoMuxer();
  void ConnectSplitStreamsIntoAviMux();
  bool ConnectEveryStreamIntoAviMux();
  void ConnectEncodedFrames();
  bool ConnectRewrittenFrames();
  bool ConnectReencodedFrames(bool fromDvSplitter, ConversionGraph::Picture picture);
  void ConnectSoundThroughWrappers(bool intoAviMux);
  bool RenderSoundThroughWrapper(CdmFilter wrapper, std::size_t muxerPin);
  void ConnectMuxerThroughSplitter(DvSplitter& splitter);

  // The writer set-up common to the writing graphs: false when the source cannot even be opened.
  bool SetUpWriter(const std::string& source, const std::string& destination);
  void Add(const std::shared_ptr<BaseFilter>& filter, const std::string& name);
  void Add(CdmFilter filter);
  bool Connect(OutputPin* output, InputPin* input, const MediaType* type = nullptr);
  // Output `index` of the AVI Splitter (its outputs come first; the input is its last pin).
  OutputPin* SplitterOutput(std::size_t index) const;
  std::size_t SplitterPinCount() const { return avisplitter_->pinCount(); }
  // The DV Muxer's pin at `index` as an input (null when it is not one).
  InputPin* MuxerInput(std::size_t index) const;
  // The DV Muxer's free input: its video input until that is taken, then its free sound input
  // (the last input, just before its output).
  InputPin* MuxerFreeInput() const { return MuxerInput(dvmuxer_->pinCount() - 2); }
  InputPin* AviMuxInput(std::size_t index) const;
  InputPin* AviMuxLastInput() const;
  MediaSeeking* Finish(MediaSeeking* seeking);
  // Video settings of the re-encoding graphs.
  void SetUpEncoder(bool ntsc);
  void ConnectReencodingChain(BaseFilter& pictureFilter);
  // The first of the AVI Splitter's outputs the scene detector takes, or else (`fallBackToRenderer`)
  // its output 1 on the Null Renderer; a scan ends on the Null Renderer.
  MediaSeeking* BuildDetectorScan(const std::string& source, bool fallBackToRenderer);

  std::unique_ptr<FilterGraph> fg_;
  TCdmSettings settings_;
  MediaSeeking* graphSeeking_ = nullptr;

  std::shared_ptr<Tdv_sceneDetect> detector_;
  std::shared_ptr<Tdv_Superposer> superposer_;
  std::shared_ptr<Tdv_DVheader> dvHeader_;
  std::shared_ptr<Tdv_deinter> deinterlacer_;
  std::shared_ptr<Tdv_WaveDest> waveDest_;
  std::shared_ptr<TSceneDetectContenu> contentDetector_;
  std::shared_ptr<TDV_MediaStamper> mediaStamper_;

  std::shared_ptr<FileSourceFilter> source_;
  std::shared_ptr<FileWriter> destination_;
  std::shared_ptr<AviSplitter> avisplitter_;
  std::shared_ptr<DvSplitter> dvsplitter_;
  std::shared_ptr<DvSplitter> dvsplitter2_;
  std::shared_ptr<DvMuxer> dvmuxer_;
  std::shared_ptr<AviMux> avimux_;
  std::shared_ptr<AcmWrapper> acm1_;
  std::shared_ptr<AcmWrapper> acm2_;
  std::shared_ptr<DvVideoDecoder> DVdecoder_;
  std::shared_ptr<DvVideoEncoder> DVenc_;
  std::shared_ptr<NullRenderer> nullrender_;
  std::shared_ptr<InfiniteTee> infinite_;
};

}  // namespace kelvane::dshow
