// The options every command of kelvane-cli takes, wherever they stand before the files.
#include "cli/global_options.h"

#include <QLoggingCategory>
#include <algorithm>
#include <array>
#include <string_view>

namespace kelvane::cli {
namespace {

constexpr std::string_view kVerbose = "--verbose";

// The commands' options that take the next argument as their value, whatever it looks like.
constexpr std::array<std::string_view, 5> kOptionsWithValue = {"--param", "--set", "--shift-hours", "--from", "--to"};

bool TakesValue(const std::string& option) {
  return std::find(kOptionsWithValue.begin(), kOptionsWithValue.end(), option) != kOptionsWithValue.end();
}

}  // namespace

GlobalOptions TakeGlobalOptions(std::vector<std::string>& arguments) {
  GlobalOptions options;
  std::vector<std::string> kept;
  kept.reserve(arguments.size());
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!optionsEnded && argument == kVerbose) {
      options.verbose = true;
      continue;
    }
    kept.push_back(argument);
    if (optionsEnded) continue;
    if (argument == "--") {
      optionsEnded = true;
    } else if (TakesValue(argument) && i + 1 < arguments.size()) {
      kept.push_back(arguments[++i]);
    }
  }
  arguments = std::move(kept);
  return options;
}

void ApplyGlobalOptions(const GlobalOptions& options) {
  if (options.verbose) QLoggingCategory::setFilterRules(QStringLiteral("kelvane.*.debug=true"));
}

}  // namespace kelvane::cli
