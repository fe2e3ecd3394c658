// TCdm, the conversion data module: one graph at a time for the file-writing, scan, cut and sound
// commands, built from the system filters and the module's own filter instances.
#pragma once

#include <memory>
#include <string>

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
  int StandardDV = 0;   // 0 PAL, any other value NTSC
  int FrequenceDV = 2;  // 0: 32000 Hz, 1: 44100 Hz, 2: 48000 Hz (others: no rate set)
  int RatioDV = 0;      // 1: 16:9, anything else 4:3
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
  // The writer set-up common to the writing graphs: false when the source cannot even be opened.
  bool SetUpWriter(const std::string& source, const std::string& destination);
  void Add(const std::shared_ptr<BaseFilter>& filter, const std::string& name);
  bool Connect(OutputPin* output, InputPin* input, const MediaType* type = nullptr);
  // Output `index` of the AVI Splitter (its outputs come first; the input is its last pin).
  OutputPin* SplitterOutput(std::size_t index) const;
  std::size_t SplitterPinCount() const { return avisplitter_->pinCount(); }
  // The DV Muxer's pin at `index` as an input (null when it is not one).
  InputPin* MuxerInput(std::size_t index) const;
  InputPin* AviMuxInput(std::size_t index) const;
  InputPin* AviMuxLastInput() const;
  MediaSeeking* Finish(MediaSeeking* seeking);
  // Video settings of the re-encoding graphs.
  void SetUpEncoder(bool ntsc);
  bool ConnectReencodingChain(BaseFilter& pictureFilter);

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
