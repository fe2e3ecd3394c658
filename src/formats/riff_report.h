// The RIFF structure report of an AVI file: chunks, decoded headers and faults, as marked-up lines.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "avi_header_patcher.h"
#include "byte_source.h"
#include "date_format.h"
#include "date_time.h"

namespace kelvane {

struct RiffReportOptions {
  TDateTime now = 0;  // when the analysis is made, for the header
  const RegionalSettings* regionalSettings = nullptr;  // French when null
  const std::atomic<bool>* cancel = nullptr;  // set by the window's "Fermer"
  PumpEvents pumpEvents;                      // called between chunks and index entries
};

struct RiffReport {
  std::vector<std::string> lines;  // marked-up lines (bold, italics, colours)
  bool cancelled = false;
  bool unexpectedEnd = false;
};

// Report for the file at `path`. A missing file gives an empty report; a file that exists but
// cannot be read raises FileOpenError.
RiffReport BuildRiffReport(const std::string& path, const RiffReportOptions& options);
// Report for bytes from any source; `path` is what the report names.
RiffReport BuildRiffReport(ByteSource& source, const std::string& path, const RiffReportOptions& options);

// The report's lines with their tags removed, one per line, each ended by "\n".
std::string RiffReportPlainText(const RiffReport& report);

// "Kelvane 0.1.0": the program named in the report's header.
std::string ProgramNameAndVersion();

}  // namespace kelvane
