// kelvane-cli: lists files at once with the core libraries only, and hands every other command to
// kelvane-cli-commands, which carries the drawing, office and conversion code.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/global_options.h"

namespace {

constexpr const char* kCommandsProgram = "kelvane-cli-commands";
constexpr int kCannotRun = 127;

// The commands program sits beside this one, wherever both were built or installed.
std::filesystem::path CommandsProgramPath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || self.empty()) return kCommandsProgram;
  return self.parent_path() / kCommandsProgram;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvane::cli;
  // Listing does not load the graphical libraries: with them, starting took about twice as long.
  std::vector<std::string> command(argv + 1, argv + argc);
  TakeGlobalOptions(command);
  if (!command.empty() && command.front() == "info") return RunInfoProgram(argc, argv);
  const std::string program = CommandsProgramPath().string();
  std::vector<char*> arguments(argv, argv + argc);
  arguments.push_back(nullptr);
  arguments[0] = const_cast<char*>(program.c_str());
  execv(program.c_str(), arguments.data());
  std::cerr << "kelvane-cli: cannot run " << program << ": " << std::strerror(errno) << '\n';
  return kCannotRun;
}
