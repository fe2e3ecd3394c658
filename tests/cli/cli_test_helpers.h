// Shared helpers of the kelvane-cli end-to-end tests: the program with a private home, generated DV AVI files, folder listings.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ffmpeg_fixtures.h"
#include "support/riff_builder.h"
#include "support/test_paths.h"

namespace kelvane::test {

inline std::string Quoted(const std::filesystem::path& path) { return ShellQuote(path.string()); }

// The environment of a kelvane-cli run whose preferences and trash live in `home` (never the user's).
inline std::string CliEnvironment(const std::filesystem::path& home) {
  return "HOME=" + Quoted(home) + " XDG_CONFIG_HOME=" + Quoted(home / "config") + " XDG_DATA_HOME=" + Quoted(home / "data") +
         " ";
}

// kelvane-cli with `arguments` (already quoted), its preferences in `home`, no input.
inline CommandResult CliIn(const std::filesystem::path& home, const std::string& arguments) {
  return RunCommand(CliEnvironment(home) + Quoted(CliPath()) + " " + arguments + " </dev/null");
}

// `seconds` of PAL DV recorded on 2005-06-12 14:05:33.
inline std::vector<std::uint8_t> PalDv(double seconds) {
  DvFixtureOptions options;
  options.seconds = seconds;
  options.creationTime = "2005-06-12T14:05:33Z";
  return ReadWholeFile(MakeDvFixture(options));
}

inline std::filesystem::path WriteType1(const std::filesystem::path& path, const std::vector<std::uint8_t>& raw) {
  WriteWholeFile(path, Type1AviFromRawDv(raw));
  return path;
}

inline std::filesystem::path WriteType2(const std::filesystem::path& path, const std::vector<std::uint8_t>& raw) {
  const std::filesystem::path rawPath = path.parent_path() / ".raw-fixture.dv";
  WriteWholeFile(rawPath, raw);
  CopyIntoAvi(rawPath, path);
  std::filesystem::remove(rawPath);
  return path;
}

inline std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline bool Contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

}  // namespace kelvane::test
