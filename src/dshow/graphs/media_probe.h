// The media probe: a short-lived graph per file that reads each stream's type, the durations and the
// first frame's datecode, timecode and aspect.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "formats/date_time.h"
#include "formats/dv_packs.h"

namespace kelvane::dshow {

class Tdv_sceneDetect;

struct MediaProbe {
  std::array<std::uint8_t, 18> ProbeAudioFormat{};  // WAVEFORMATEX of the first sound stream
  std::array<std::uint8_t, 88> ProbeVideoFormat{};  // VIDEOINFOHEADER of the first video stream
  std::array<std::uint8_t, 32> ProbeDvInfo{};       // DVINFO of the interleaved DV stream
  bool HasAudioFormat = false;
  bool HasVideoFormat = false;
  bool HasDvInfo = false;
  std::int32_t StreamCount = 0;
  // The channels of the sound: every stereo pair of an interleaved DV stream (both pairs of 4-channel
  // DV), else every sound stream together.
  std::int32_t AudioChannels = 0;
  std::int64_t VideoDuration = 0;  // 100 ns
  std::int64_t AudioDuration = 0;
  bool DetectorConnected = false;
  bool FirstDatecodeValid = false;
  bool FirstTimecodeValid = false;
  TDateTime FirstDatecode = 0;
  Timecode FirstTimecode{};
  bool FirstWideScreen = false;
};

// The list's data module: one detector for its whole life, one graph per probe, one shared record.
// One probe at a time: ProbeFile and the reading of the record are serialised by the caller holding
// lock() (ProbeFileAndCopy does both).
class TdmList {
 public:
  TdmList();
  ~TdmList();
  TdmList(const TdmList&) = delete;
  TdmList& operator=(const TdmList&) = delete;

  // True when the probe ran; false when the file could not be loaded or its interleaved stream
  // would not go into the DV Splitter. The record holds the results either way.
  bool ProbeFile(const std::string& path);
  const MediaProbe& record() const { return probe_; }
  std::mutex& lock() { return mutex_; }

  // Probes under the lock and gives a copy of the record (and the result through `ran`).
  MediaProbe ProbeFileAndCopy(const std::string& path, bool* ran = nullptr);

  // The process-wide module.
  static TdmList& Shared();

 private:
  MediaProbe probe_;
  std::shared_ptr<Tdv_sceneDetect> detector_;
  std::mutex mutex_;
};

}  // namespace kelvane::dshow
