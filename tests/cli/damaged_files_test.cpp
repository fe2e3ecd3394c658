// Damaged AVI files through every reading and writing command of kelvane-cli: each run ends in time with a
// clear status, the source stays as it was, and nothing half-written is left beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include "support/ffmpeg_fixtures.h"
#include "support/riff_builder.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using namespace kelvane::test;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Damage {
  std::string name;
  Bytes bytes;
};

std::size_t Find(const Bytes& bytes, const char* fourcc) {
  const auto at = std::search(bytes.begin(), bytes.end(), fourcc, fourcc + 4);
  return at == bytes.end() ? 0 : static_cast<std::size_t>(at - bytes.begin());
}

// Truncations at many points, flipped bytes in the headers, the index and the frames, chunk sizes
// set to huge values, and an empty file.
std::vector<Damage> DamagedCopies(const std::string& label, const Bytes& good) {
  std::vector<Damage> damages;
  for (const double cut : {0.001, 0.01, 0.05, 0.3, 0.7, 0.999})
    damages.push_back({label + "_cut" + std::to_string(static_cast<int>(cut * 1000)),
                       Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() * cut))});
  std::mt19937 random(1234);
  const std::size_t movi = Find(good, "movi");
  const std::size_t idx = std::max(Find(good, "idx1"), Find(good, "indx"));
  const std::pair<const char*, std::pair<std::size_t, std::size_t>> regions[] = {
      {"headers", {0, std::min<std::size_t>(good.size(), 2048)}},
      {"index", {idx, std::min(good.size(), idx + 4096)}},
      {"frames", {movi, good.size()}}};
  for (const auto& [region, range] : regions) {
    if (range.second <= range.first) continue;
    Bytes flipped = good;
    std::uniform_int_distribution<std::size_t> at(range.first, range.second - 1);
    for (int i = 0; i < 40; ++i) flipped[at(random)] ^= static_cast<std::uint8_t>(1 + random() % 255);
    damages.push_back({label + "_flip_" + region, flipped});
  }
  for (const char* chunk : {"RIFF", "LIST", "strh", "strf", "movi", "idx1"}) {
    const std::size_t at = Find(good, chunk);
    if (at == 0 && std::string(chunk) != "RIFF") continue;
    Bytes huge = good;
    const std::size_t sizeAt = std::string(chunk) == "movi" ? at - 4 : at + 4;  // movi's size is its LIST's
    if (sizeAt + 4 > huge.size()) continue;
    for (int i = 0; i < 4; ++i) huge[sizeAt + static_cast<std::size_t>(i)] = i == 3 ? 0x7F : 0xF0;
    damages.push_back({label + "_huge_" + chunk, huge});
  }
  damages.push_back({label + "_empty", {}});
  return damages;
}

const std::vector<std::string> kCommands = {"info", "frames", "riff", "run --yes ConvertirDV2", "run --yes CreerScnByDate",
                                            "run --yes ExtraireAudio"};

Bytes TwoSecondsOfDv() {
  DvFixtureOptions options;
  options.seconds = 2;
  options.creationTime = "2005-06-12T14:05:33Z";
  return ReadWholeFile(MakeDvFixture(options));
}

void ExpectCleanRuns(const std::vector<Damage>& damages) {
  const std::vector<std::string>& commands = kCommands;
  ScratchFolder home;
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    ScratchFolder folder;
    const fs::path source = folder / (damage.name + ".avi");
    WriteWholeFile(source, damage.bytes);
    for (const std::string& command : commands) {
      SCOPED_TRACE(command);
      const CommandResult result =
          RunCommand("HOME=" + ShellQuote(home.path().string()) + " XDG_CONFIG_HOME=" + ShellQuote(home.path().string()) +
                     " timeout 120 " + ShellQuote(CliPath().string()) + " " + command + " " + ShellQuote(source.string()) +
                     " </dev/null");
      // 0: done; 1: a clear error about the file. Anything else is a usage error, a crash or a hang.
      EXPECT_TRUE(result.exitStatus == 0 || result.exitStatus == 1)
          << "status " << result.exitStatus << "\n" << result.standardError.substr(0, 2000);
      EXPECT_EQ(result.standardError.find("Sanitizer"), std::string::npos) << result.standardError.substr(0, 4000);
      EXPECT_EQ(result.standardError.find("runtime error"), std::string::npos) << result.standardError.substr(0, 4000);
      EXPECT_EQ(ReadWholeFile(source), damage.bytes) << "the source changed";
    }
    // Only complete outputs may stand beside the source: no temporary or hidden file.
    const std::set<std::string> allowed = {damage.name + ".avi", damage.name + "_type2.avi", damage.name + ".scn",
                                           damage.name + ".wav"};
    for (const auto& entry : fs::directory_iterator(folder.path()))
      EXPECT_TRUE(allowed.count(entry.path().filename().string())) << "left behind: " << entry.path().filename();
  }
}

TEST(DamagedFiles, Type1CopiesEndCleanlyAndTouchNothing) {
  KELVANE_REQUIRE_FFMPEG();
  ExpectCleanRuns(DamagedCopies("t1", Type1AviFromRawDv(TwoSecondsOfDv())));
}

TEST(DamagedFiles, Type2CopiesEndCleanlyAndTouchNothing) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder make;
  WriteWholeFile(make / "raw.dv", TwoSecondsOfDv());
  CopyIntoAvi(make / "raw.dv", make / "type2.avi");
  ExpectCleanRuns(DamagedCopies("t2", ReadWholeFile(make / "type2.avi")));
}

TEST(DamagedFiles, AFolderNamedLikeAVideo) {
  const std::vector<std::string>& commands = kCommands;
  ScratchFolder home;
  ScratchFolder folder;
  fs::create_directory(folder / "x.avi");
  for (const std::string& command : commands) {
    const CommandResult result = RunCommand("HOME=" + ShellQuote(home.path().string()) + " timeout 60 " +
                                            ShellQuote(CliPath().string()) + " " + command + " " +
                                            ShellQuote((folder / "x.avi").string()) + " </dev/null");
    EXPECT_TRUE(result.exitStatus == 0 || result.exitStatus == 1) << command << ": status " << result.exitStatus;
  }
}

}  // namespace
}  // namespace kelvane
