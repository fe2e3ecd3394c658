// kelvane-cli-commands: every command of kelvane-cli, the ones that draw, convert and export included.
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/global_options.h"
#include "cli/interruption.h"
#include "cli/run_setup.h"

namespace {

int RunCommandOf(const std::string& command, const std::vector<std::string>& arguments) {
  using namespace kelvane::cli;
  if (command == "riff") return RunRiffCommand(arguments, std::cout, std::cerr);
  if (command == "frames") return RunFramesCommand(arguments, std::cout, std::cerr);
  if (command == "probe") return RunProbeCommand(arguments, std::cout, std::cerr);
  if (command == "graph") return RunGraphCommand(arguments, std::cout, std::cerr);
  if (command == "run") return RunRunCommand(arguments, std::cout, std::cerr);
  if (command == "commands") return RunCommandsCommand(arguments, std::cout, std::cerr);
  if (command == "settings") return RunSettingsCommand(arguments, std::cout, std::cerr);
  std::cerr << "kelvane-cli: unknown command \"" << command << "\"\n\n";
  PrintUsage(std::cerr);
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvane::cli;
  ConfigureAllocatorForManyFiles();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const GlobalOptions options = TakeGlobalOptions(arguments);
  if (!arguments.empty() && arguments.front() == "info") return RunInfoProgram(argc, argv);
  // Text is drawn into pictures with Qt, which needs an application object; no window is ever shown.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qtArgc = 1;
  QGuiApplication application(qtArgc, argv);
  ApplyGlobalOptions(options);
  if (arguments.empty()) {
    PrintUsage(std::cerr);
    return kUsageError;
  }
  const std::string command = arguments.front();
  arguments.erase(arguments.begin());
  if (command == "-h" || command == "--help" || command == "help") {
    PrintUsage(std::cout);
    return kSuccess;
  }
  // From here on a signal stops the run cleanly: no temporary file is left, no destination touched.
  InstallInterruptionHandlers();
  int status = kFileError;
  try {
    status = RunCommandOf(command, arguments);
  } catch (const std::exception& failure) {
    // What no command turned into its own message, a library of FFmpeg that cannot be opened for one,
    // ends the run with that reason.
    std::cerr << "kelvane-cli: " << failure.what() << "\n";
  }
  if (const int signalNumber = InterruptingSignal()) {
    std::cerr << "kelvane-cli: interrupted by SIG" << sigabbrev_np(signalNumber) << "\n";
    return InterruptedExitStatus(signalNumber);
  }
  return status;
}
