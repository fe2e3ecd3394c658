// The commands of kelvane-cli, each given its arguments and the streams to print on.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kelvane::cli {

// Exit statuses.
inline constexpr int kSuccess = 0;
inline constexpr int kFileError = 1;
inline constexpr int kUsageError = 2;

void PrintUsage(std::ostream& out);

int RunRiffCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
int RunProbeCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
int RunGraphCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
int RunRunCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
int RunCommandsCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
int RunSettingsCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
int RunFramesCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
int RunInfoCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
// The info command as the whole run of a program (argv[1] is "info"): its process settings, a core
// application (nothing is drawn, and it starts much faster than a GUI one), then the command.
int RunInfoProgram(int argc, char** argv);

}  // namespace kelvane::cli
