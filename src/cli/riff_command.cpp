// kelvane-cli riff FILE: the RIFF structure report as plain text.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <ostream>

#include "cli/cli_commands.h"
#include "formats/date_time.h"
#include "formats/riff_report.h"

namespace kelvane::cli {
namespace {

// Local time now as a date-time value.
TDateTime Now() {
  // localtime_r fills a local std::tm without sharing the static buffer of localtime.
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  // Seconds are capped at 59 so that a leap second of 60 still encodes. If the encoding still
  // fails, 0 is used.
  return TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           std::min(local.tm_sec, 59))
      .value_or(0);
}

}  // namespace

int RunRiffCommand(const std::vector<std::string>& givenArguments, std::ostream& out, std::ostream& err) {
  const std::vector<std::string> arguments = OperandsOf(givenArguments);
  if (arguments.size() != 1) {
    err << "kelvane-cli riff: give exactly one file\n";
    return kUsageError;
  }
  const std::string& path = arguments.front();
  std::error_code error;
  // Only existence is checked. A folder or an unreadable file reaches BuildRiffReport, and its
  // failure is caught below.
  if (!std::filesystem::exists(path, error)) {
    err << "kelvane-cli: " << path << ": no such file\n";
    return kFileError;
  }
  try {
    RiffReportOptions options;
    // The report is given the local time at the moment the command runs.
    options.now = Now();
    const RiffReport report = BuildRiffReport(path, options);
    out << RiffReportPlainText(report);
    return kSuccess;
  } catch (const std::exception& failure) {
    err << "kelvane-cli: " << failure.what() << "\n";
    return kFileError;
  }
}

}  // namespace kelvane::cli
