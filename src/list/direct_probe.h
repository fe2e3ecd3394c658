// The media probe's results for one file without running its graph: the splitters are connected (which
// reads the file's index and first frames) and each DV stream's first frame goes straight to a detector.
#pragma once

#include <memory>
#include <string>

#include "dshow/graphs/media_probe.h"
#include "formats/byte_source.h"

namespace kelvane {

// Fills `probe` as TdmList::ProbeFile fills its record (formats, stream count, durations, detector
// connection and first-frame facts) and gives what ProbeFile gives: false when the file cannot be
// loaded or its interleaved stream does not go into the DV Splitter. The fields that ProbeFile keeps
// from an earlier file are reset here. Thread-safe: every call has its own filters. `opened`, when
// given, is the file already open for reading (`path` then only names it).
bool ProbeFileDirect(const std::string& path, dshow::MediaProbe& probe,
                     std::shared_ptr<ByteSource> opened = nullptr);

// How records probe their files: directly (the default), or through the shared graph probe.
enum class RecordProbeMode { Direct, Graph };
void SetRecordProbeMode(RecordProbeMode mode);
RecordProbeMode GetRecordProbeMode();

}  // namespace kelvane
