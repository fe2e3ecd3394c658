// The commands of kelvane-cli, each given its arguments and the streams to print on.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kelvane::cli {

// Exit statuses (a run ended by a signal: 128 + its number, see interruption.h).
inline constexpr int kSuccess = 0;
inline constexpr int kFileError = 1;
inline constexpr int kUsageError = 2;

// The arguments of a command without options: a first "--" (which ends the options) is dropped, so
// that a file whose name starts with "-" can be given after it.
inline std::vector<std::string> OperandsOf(const std::vector<std::string>& arguments) {
  if (!arguments.empty() && arguments.front() == "--") return {arguments.begin() + 1, arguments.end()};
  return arguments;
}

void PrintUsage(std::ostream& out);

int RunRiffCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
int RunProbeCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
int RunGraphCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
int RunRunCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
int RunCommandsCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
int RunSettingsCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
int RunFramesCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
int RunInfoCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
// The info command as the whole run of a program (its first argument besides the global options is
// "info"): its process settings, a core application (nothing is drawn, and it starts much faster
// than a GUI one), then the command.
int RunInfoProgram(int argc, char** argv);

}  // namespace kelvane::cli
