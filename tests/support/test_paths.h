// Where tests find the shared real-world samples, the kelvane-cli binary and a scratch folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvane::test {

// ../shared/samples beside the project root (or $KELVANE_SAMPLES); empty when absent.
std::filesystem::path SamplesFolder();
// The sample's path, or empty when the samples are absent or the file is missing.
std::filesystem::path SamplePath(const std::string& relative);

std::filesystem::path CliPath();

// A file kept with the tests in the source tree (`relative` to tests/).
std::filesystem::path TestDataPath(const std::string& relative);

// A fresh empty folder for one test, removed when the object goes away.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path);
void WriteWholeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Runs a command line through the shell; gives its exit status and what it printed.
struct CommandResult {
  int exitStatus = -1;
  std::string standardOutput;
  std::string standardError;
};
CommandResult RunCommand(const std::string& commandLine);
std::string ShellQuote(const std::string& text);

}  // namespace kelvane::test

// Skips the current test when a shared sample is not there.
#define KELVANE_REQUIRE_SAMPLE(variable, relative)                               \
  const std::filesystem::path variable = ::kelvane::test::SamplePath(relative); \
  if (variable.empty()) GTEST_SKIP() << "sample not available: " << (relative)
