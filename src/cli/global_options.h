// The options every command of kelvane-cli takes, before or after the command's name.
#pragma once

#include <string>
#include <vector>

namespace kelvane::cli {

struct GlobalOptions {
  bool verbose = false;  // --verbose: what the program does, on the debug channels, on stderr
};

// Takes the global options out of `arguments` (the command line after the program's name, the
// command's name included). A "--" ends the search: what follows it are files. An option's value
// ("--param --verbose") is left to its option.
GlobalOptions TakeGlobalOptions(std::vector<std::string>& arguments);

// Switches on what the options ask for: --verbose turns every kelvane.* logging category on, its
// lines going to stderr. A QT_LOGGING_RULES setting of the environment still has the last word.
void ApplyGlobalOptions(const GlobalOptions& options);

}  // namespace kelvane::cli
