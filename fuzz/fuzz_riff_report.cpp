// Fuzzes the RIFF structure report on arbitrary bytes and checks it always closes properly.
#include <cstdint>
#include <cstdlib>

#include "formats/riff_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvane::MemoryByteSource source(std::span<const std::uint8_t>(data, size));
  kelvane::RiffReportOptions options;
  const kelvane::RiffReport report = kelvane::BuildRiffReport(source, "fuzz.avi", options);
  if (report.lines.empty() || report.lines.back() != std::string(50, '-')) std::abort();
  (void)kelvane::RiffReportPlainText(report);
  return 0;
}
