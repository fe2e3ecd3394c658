// Test helpers: sample and tool locations, scratch folders, whole-file I/O and running commands.
#include "support/test_paths.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace kelvane::test {

// An empty KELVANE_SAMPLES counts as unset. A set value that is not a directory gives an empty
// path rather than falling back to the default, and a valid override is returned as written, not
// canonicalized.
std::filesystem::path SamplesFolder() {
  if (const char* override = std::getenv("KELVANE_SAMPLES"); override && *override) {
    std::filesystem::path folder(override);
    return std::filesystem::is_directory(folder) ? folder : std::filesystem::path{};
  }
  const std::filesystem::path folder = std::filesystem::path(KELVANE_SOURCE_DIR) / ".." / "shared" / "samples";
  // Canonicalizing resolves the ".." so callers get a clean absolute path.
  return std::filesystem::is_directory(folder) ? std::filesystem::canonical(folder) : std::filesystem::path{};
}

std::filesystem::path SamplePath(const std::string& relative) {
  const std::filesystem::path folder = SamplesFolder();
  if (folder.empty()) return {};
  const std::filesystem::path file = folder / relative;
  // A directory or a missing entry at that name both yield an empty path, which
  // KELVANE_REQUIRE_SAMPLE treats as "skip".
  return std::filesystem::is_regular_file(file) ? file : std::filesystem::path{};
}

std::filesystem::path CliPath() { return KELVANE_CLI_PATH; }

std::filesystem::path TestDataPath(const std::string& relative) {
  return std::filesystem::path(KELVANE_SOURCE_DIR) / "tests" / relative;
}

ScratchFolder::ScratchFolder() {
  std::random_device seed;
  std::mt19937_64 generator(seed());
  const auto base = std::filesystem::temp_directory_path();
  // create_directory returns false when the name already exists, so a collision with another
  // process or run just tries a new random suffix, up to 100 times.
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("kelvane-test-" + std::to_string(::getpid()) + "-" + std::to_string(generator() % 1000000007));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a scratch folder");
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // Owner permissions are restored first so remove_all can clear folders a test made read-only.
  // Errors are swallowed so the destructor never throws.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void WriteWholeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  // The stream state is checked after writing, so this one test also catches a file that failed to
  // open.
  stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!stream) throw std::runtime_error("cannot write " + path.string());
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    // Each quote closes the quoted run, adds an escaped quote and reopens, so it's becomes
    // 'it'\''s'.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

CommandResult RunCommand(const std::string& commandLine) {
  ScratchFolder scratch;
  const auto errorPath = scratch / "stderr";
  CommandResult result;
  // Only stdout comes through the pipe. Stderr goes to a file in a scratch folder that lives until
  // this function returns, after it has been read.
  const std::string full = commandLine + " 2>" + ShellQuote(errorPath.string());
  FILE* pipe = ::popen(full.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + commandLine);
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.standardOutput.append(buffer, got);
  const int status = ::pclose(pipe);
  // A child killed by a signal reports 128 plus the signal number, as shells do, so SIGKILL gives
  // 137.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream errors(errorPath, std::ios::binary);
  result.standardError.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
  return result;
}

}  // namespace kelvane::test
