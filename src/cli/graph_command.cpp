// kelvane-cli graph BUILDER SOURCE [DESTINATION] [options]: builds one of the conversion module's
// graphs and runs it to the end with a progress bar (the scans print the scenes they find).
#include <charconv>
#include <cstdio>
#include <map>
#include <ostream>

#include "cli/cli_commands.h"
#include "cli/interruption.h"
#include "dshow/graph/graph_runner.h"
#include "dshow/graphs/conversion_graphs.h"
#include "formats/date_format.h"
#include "framework/same_file.h"

namespace kelvane::cli {
namespace {

using namespace kelvane::dshow;

// NTSC applies only to the re-encoding builders. The hour shift applies to the Standard and
// HeaderRewrite builders, and the aspect only to HeaderRewrite. The frame range applies to any
// builder through its seeking interface.
struct GraphOptions {
  bool ntsc = false;
  double shiftDays = 0;
  std::optional<bool> wide;
  std::optional<std::int64_t> fromFrame;
  std::optional<std::int64_t> toFrame;
};

// The whole text as a number: "10abc" or "" is not one.
template <typename Number>
std::optional<Number> WholeNumber(const std::optional<std::string>& text) {
  // A missing value (the option given last on the line) and an empty one both fail.
  if (!text || text->empty()) return std::nullopt;
  Number value{};
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, value);
  // Example: for "10abc", parsing stops at 'a', so stop differs from end and nullopt is returned.
  // A value too large for Number fails through its error code.
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// The frames [from, to) must lie in the file: an empty or outside range would write a file that is
// not the one asked for.
std::optional<std::string> RangeProblem(const GraphOptions& options, std::int64_t frames) {
  // A missing bound falls back to the whole file. Example: with 100 frames and only --from 10, the
  // range is [10, 100).
  const std::int64_t from = options.fromFrame.value_or(0);
  const std::int64_t to = options.toFrame.value_or(frames);
  // Example with 100 frames: --from 100 is outside and --to 101 is beyond the end. --from 50 --to
  // 50 is rejected as empty, while --to 100 is accepted.
  if (from < 0 || from >= frames)
    return "--from " + std::to_string(from) + " is outside the file (frames 0 to " + std::to_string(frames - 1) + ")";
  if (to > frames) return "--to " + std::to_string(to) + " is beyond the end of the file (" + std::to_string(frames) + " frames)";
  if (to <= from) return "--to " + std::to_string(to) + " must come after --from " + std::to_string(from);
  return std::nullopt;
}

void PrintProgress(std::ostream& err, std::int64_t position, std::int64_t duration) {
  if (duration <= 0) return;
  // The percentage is capped at 100 and drawn as a 20-character bar, one '#' per 5 percent.
  // Example: 37% gives 7 '#' and 13 spaces. The "\r" redraws the same line each time.
  const int percent = static_cast<int>(std::min<std::int64_t>(100, position * 100 / duration));
  err << "\r[" << std::string(static_cast<std::size_t>(percent / 5), '#') << std::string(static_cast<std::size_t>(20 - percent / 5), ' ')
      << "] " << percent << "%" << std::flush;
}

}  // namespace

int RunGraphCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  std::vector<std::string> positional;
  GraphOptions options;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    // Calling value() consumes the next argument by advancing i, whatever that argument looks
    // like. At the end of the line it gives nullopt, which is reported as "needs a number".
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= arguments.size()) return std::nullopt;
      return arguments[++i];
    };
    // After "--" every argument is a file, even one whose name starts with "-".
    if (optionsEnded) {
      positional.push_back(a);
    } else if (a == "--") {
      optionsEnded = true;
    } else if (a == "--ntsc") {
      options.ntsc = true;
    } else if (a == "--wide") {
      options.wide = true;
    } else if (a == "--narrow") {
      options.wide = false;
    } else if (a == "--shift-hours" || a == "--from" || a == "--to") {
      const std::optional<std::string> text = value();
      bool valid = true;
      if (a == "--shift-hours") {
        // A decimal number of hours, in the C notation ("-1.5").
        const std::optional<double> hours = [&]() -> std::optional<double> {
          if (!text || text->empty()) return std::nullopt;
          std::size_t used = 0;
          try {
            // The used == size check rejects trailing text such as "2h". Any parse exception gives
            // nullopt, and so a usage error.
            const double parsed = std::stod(*text, &used);
            if (used == text->size()) return parsed;
          } catch (const std::exception&) {
          }
          return std::nullopt;
        }();
        valid = hours.has_value();
        // Hours are stored as days. Example: "-1.5" gives -0.0625 and "12" gives 0.5.
        if (hours) options.shiftDays = *hours / 24;
      } else {
        const std::optional<std::int64_t> frame = WholeNumber<std::int64_t>(text);
        valid = frame.has_value();
        (a == "--from" ? options.fromFrame : options.toFrame) = frame;
      }
      if (!valid) {
        err << "kelvane-cli graph: " << a << " needs a number\n";
        return kUsageError;
      }
    } else if (a.starts_with("--")) {
      err << "kelvane-cli graph: unknown option " << a << "\n";
      return kUsageError;
    } else {
      positional.push_back(a);
    }
  }
  // Whether a destination is required depends on the builder, so that check comes after the lookup
  // below.
  if (positional.size() < 2 || positional.size() > 3) {
    err << "kelvane-cli graph: give a builder, a source and (for the writing graphs) a destination\n";
    return kUsageError;
  }
  const std::string& builder = positional[0];
  const std::string& source = positional[1];
  const std::string destination = positional.size() == 3 ? positional[2] : std::string{};
  // Checked before anything is built or written: the source must not become its own conversion.
  if (!destination.empty() && IsSameFile(source, destination)) {
    err << "kelvane-cli graph: " << destination << " is the source file itself: it would be replaced by its own "
        << builder << " result\n";
    return kUsageError;
  }

  TCdm module;
  using Writing = MediaSeeking* (TCdm::*)(const std::string&, const std::string&);
  using Reencoding = MediaSeeking* (TCdm::*)(const std::string&, const std::string&, bool);
  using Scanning = MediaSeeking* (TCdm::*)(const std::string&);
  // The three tables are grouped by signature: writing builders take a source and a destination,
  // re-encoding builders also take the NTSC flag, and scans take only the source.
  const std::map<std::string, Writing> writing = {
      {"ToType1", &TCdm::BuildToType1},           {"ToType2", &TCdm::BuildToType2},
      {"RepairType2", &TCdm::BuildRepairType2},   {"RecompressType2", &TCdm::BuildRecompressType2},
      {"HeaderRewrite", &TCdm::BuildHeaderRewrite}, {"ExtractAudio", &TCdm::BuildExtractAudio},
      {"CutType1", &TCdm::BuildCutType1},         {"CutType2", &TCdm::BuildCutType2}};
  const std::map<std::string, Reencoding> reencoding = {{"StandardType1", &TCdm::BuildStandardType1},
                                                        {"StandardType2", &TCdm::BuildStandardType2},
                                                        {"IncrustType1", &TCdm::BuildIncrustType1},
                                                        {"IncrustType2", &TCdm::BuildIncrustType2}};
  const std::map<std::string, Scanning> scanning = {{"ScanByDate", &TCdm::BuildScanByDate},
                                                    {"ScanForSrt", &TCdm::BuildScanForSrt},
                                                    {"ScanByContent", &TCdm::BuildScanByContent}};
  MediaSeeking* seeking = nullptr;
  if (auto w = writing.find(builder); w != writing.end()) {
    if (destination.empty()) {
      err << "kelvane-cli graph " << builder << ": give a destination\n";
      return kUsageError;
    }
    seeking = (module.*(w->second))(source, destination);
  } else if (auto r = reencoding.find(builder); r != reencoding.end()) {
    if (destination.empty()) {
      err << "kelvane-cli graph " << builder << ": give a destination\n";
      return kUsageError;
    }
    seeking = (module.*(r->second))(source, destination, options.ntsc);
  } else if (auto s = scanning.find(builder); s != scanning.end()) {
    seeking = (module.*(s->second))(source);
  } else {
    err << "kelvane-cli graph: unknown builder " << builder << "\n";
    return kUsageError;
  }
  // A null seeking means building failed. The graph's recorded failures are printed one per line.
  if (!seeking) {
    err << "kelvane-cli: " << source << ": the " << builder << " graph cannot be built for this file\n";
    for (const std::string& line : FailureLines(module.graph().Failures())) err << "kelvane-cli: " << line << "\n";
    return kFileError;
  }
  // These settings are placed on the built graph's DV header stage before the run starts.
  if (builder == "StandardType1" || builder == "StandardType2")
    module.dvHeader().settings() = StandardConversionSettings(options.shiftDays);
  if (builder == "HeaderRewrite") {
    DvHeaderRewriteSettings& rewrite = module.dvHeader().settings();
    rewrite.CopyHeaders = false;
    rewrite.Shift = options.shiftDays;
    // The aspect is rewritten only when --wide or --narrow was given. Otherwise RewriteAspect is
    // left as it was.
    if (options.wide) {
      rewrite.RewriteAspect = true;
      rewrite.WideScreen = *options.wide;
    }
  }
  if (options.fromFrame || options.toFrame) {
    // The range is checked and set in frame units, then the time format is switched back to
    // MediaTime before the run.
    seeking->SetTimeFormat(TimeFormat::Frame);
    if (const std::optional<std::string> problem = RangeProblem(options, seeking->GetDuration())) {
      err << "kelvane-cli graph: " << source << ": " << *problem << "\n";
      return kUsageError;
    }
    seeking->SetPositions(options.fromFrame, options.toFrame);
    seeking->SetTimeFormat(TimeFormat::MediaTime);
  }
  // Both callbacks write to out, while progress goes to err. A scan's scene lines show the start
  // frame, end frame and start datecode, and its cut lines show frame numbers.
  module.detector().detector().SetOnSceneFound([&](const FrameInfo& start, const FrameInfo& end) {
    out << "scene\t" << start.frameNumber << '\t' << end.frameNumber << '\t'
        << (start.datecodeValid ? FormatDateTime("yyyy-mm-dd hh:nn:ss", start.datecode) : "N/A") << '\n';
  });
  module.contentDetector().detector().SetOnSceneChange([&](std::uint32_t frame) { out << "cut\t" << frame << '\n'; });
  // The handler does nothing because RunGraphToEnd is given the interruption flag and stops on its
  // own.
  const InterruptionStop interruptible([] {});  // the run polls the interruption itself
  const GraphRunOutcome outcome = RunGraphToEnd(
      module.graph(), seeking, [&](std::int64_t p, std::int64_t d) { PrintProgress(err, p, d); }, &InterruptionRequested());
  // Ends the progress line so later messages start on a fresh line.
  err << "\n";
  // Damaged stretches the source read past are told whether the run then succeeded or not.
  for (const std::string& skipped : outcome.skipped.texts) err << "kelvane-cli: " << source << ": " << skipped << "\n";
  // An interrupted run is no error of the graph: the caller tells of the signal.
  if (outcome.aborted && InterruptionRequested().load()) return kFileError;
  if (!outcome.succeeded()) {
    err << "kelvane-cli: " << source << ": the " << builder << " graph "
        << (outcome.started ? "stopped on an error" : "could not start");
    if (outcome.failures.empty())
      err << " (0x" << std::hex << static_cast<std::uint32_t>(outcome.result) << std::dec << ")";
    err << "\n";
    for (const std::string& line : FailureLines(outcome.failures)) err << "kelvane-cli: " << line << "\n";
    return kFileError;
  }
  // A run that succeeded but left no destination file is still an error, reported with the
  // destination's own error text.
  if (!destination.empty() && !module.destination().producedDestination()) {
    err << "kelvane-cli: " << destination << ": " << module.destination().lastError() << "\n";
    return kFileError;
  }
  // A run that skipped damaged frames still returns kFileError, even though everything readable
  // was written.
  if (!outcome.skipped.empty()) {
    // What could be read was written; the rest of the source is not in it.
    err << "kelvane-cli: " << source << ": damaged, " << outcome.skipped.frames
        << (outcome.skipped.frames == 1 ? " frame" : " frames") << " could not be read"
        << (destination.empty() ? "" : "; " + destination + " holds all the others") << "\n";
    return kFileError;
  }
  return kSuccess;
}

}  // namespace kelvane::cli
