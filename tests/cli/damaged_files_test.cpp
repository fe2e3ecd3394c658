// Damaged AVI files through every reading and writing command of kelvane-cli: each run ends in time with a
// clear status, the source stays as it was, and nothing half-written is left beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include <unistd.h>

#include "support/ffmpeg_fixtures.h"
#include "support/riff_builder.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using namespace kelvane::test;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// One damaged copy of a file: its name, used for the file written and in traces, and its whole
// content.
struct Damage {
  std::string name;
  Bytes bytes;
};

// Offset of the first occurrence of a four-character code. 0 also means not found, so callers
// treat 0 as missing for every code except "RIFF", which sits at 0.
std::size_t Find(const Bytes& bytes, const char* fourcc) {
  const auto at = std::search(bytes.begin(), bytes.end(), fourcc, fourcc + 4);
  return at == bytes.end() ? 0 : static_cast<std::size_t>(at - bytes.begin());
}

// Truncations at many points, flipped bytes in the headers, the index and the frames, chunk sizes
// set to huge values, and an empty file.
std::vector<Damage> DamagedCopies(const std::string& label, const Bytes& good) {
  std::vector<Damage> damages;
  // Each cut keeps that fraction of the file from its start: on a 1 000 000-byte file, 0.3 keeps
  // the first 300 000 bytes.
  for (const double cut : {0.001, 0.01, 0.05, 0.3, 0.7, 0.999})
    damages.push_back({label + "_cut" + std::to_string(static_cast<int>(cut * 1000)),
                       Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() * cut))});
  // A fixed seed makes the flipped copies the same on every run, so a failure can be repeated.
  std::mt19937 random(1234);
  const std::size_t movi = Find(good, "movi");
  // The missing one of the two index codes gives 0, so the larger offset is the index that is
  // present.
  const std::size_t idx = std::max(Find(good, "idx1"), Find(good, "indx"));
  const std::pair<const char*, std::pair<std::size_t, std::size_t>> regions[] = {
      {"headers", {0, std::min<std::size_t>(good.size(), 2048)}},
      {"index", {idx, std::min(good.size(), idx + 4096)}},
      {"frames", {movi, good.size()}}};
  for (const auto& [region, range] : regions) {
    // Skips an empty region, as when the file is shorter than the region's start.
    if (range.second <= range.first) continue;
    Bytes flipped = good;
    std::uniform_int_distribution<std::size_t> at(range.first, range.second - 1);
    // Forty positions chosen in the region are XORed with a value from 1 to 255. The value is
    // never 0, so each XOR changes its byte.
    for (int i = 0; i < 40; ++i) flipped[at(random)] ^= static_cast<std::uint8_t>(1 + random() % 255);
    damages.push_back({label + "_flip_" + region, flipped});
  }
  for (const char* chunk : {"RIFF", "LIST", "strh", "strf", "movi", "idx1"}) {
    const std::size_t at = Find(good, chunk);
    // The code was not found, so there is no size field to damage.
    if (at == 0 && std::string(chunk) != "RIFF") continue;
    Bytes huge = good;
    // A chunk's size follows its code, but "movi" is the type inside a LIST header, so the size is
    // the four bytes before it.
    const std::size_t sizeAt = std::string(chunk) == "movi" ? at - 4 : at + 4;  // movi's size is its LIST's
    // A size field that would run past the end of the file is not written.
    if (sizeAt + 4 > huge.size()) continue;
    // Little-endian F0 F0 F0 7F gives 0x7FF0F0F0. That size is far beyond any of these files yet
    // still below 2^31.
    for (int i = 0; i < 4; ++i) huge[sizeAt + static_cast<std::size_t>(i)] = i == 3 ? 0x7F : 0xF0;
    damages.push_back({label + "_huge_" + chunk, huge});
  }
  // The empty copy has no bytes at all.
  damages.push_back({label + "_empty", {}});
  return damages;
}

// The three reading commands plus three runs of the command engine. The runs get "--yes" and every
// command gets /dev/null as input, so none waits on an answer.
const std::vector<std::string> kCommands = {"info", "frames", "riff", "run --yes ConvertirDV2", "run --yes CreerScnByDate",
                                            "run --yes ExtraireAudio"};

Bytes TwoSecondsOfDv() {
  DvFixtureOptions options;
  options.seconds = 2;
  options.creationTime = "2005-06-12T14:05:33Z";
  return ReadWholeFile(MakeDvFixture(options));
}

// Every command runs on every damaged copy. Each copy sits alone in its own folder, while the home
// is shared.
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
      // timeout exits with 124 when it stops a run, so a hang fails the status check just as a
      // crash does.
      const CommandResult result =
          RunCommand("HOME=" + ShellQuote(home.path().string()) + " XDG_CONFIG_HOME=" + ShellQuote(home.path().string()) +
                     " timeout 120 " + ShellQuote(CliPath().string()) + " " + command + " " + ShellQuote(source.string()) +
                     " </dev/null");
      // 0: done; 1: a clear error about the file. Anything else is a usage error, a crash or a hang.
      EXPECT_TRUE(result.exitStatus == 0 || result.exitStatus == 1)
          << "status " << result.exitStatus << "\n" << result.standardError.substr(0, 2000);
      // Sanitizer and undefined-behaviour reports, in a build that has them, fail the run even
      // when the status is 0 or 1.
      EXPECT_EQ(result.standardError.find("Sanitizer"), std::string::npos) << result.standardError.substr(0, 4000);
      EXPECT_EQ(result.standardError.find("runtime error"), std::string::npos) << result.standardError.substr(0, 4000);
      // This is checked after each command, so the trace names the command that changed the
      // source.
      EXPECT_EQ(ReadWholeFile(source), damage.bytes) << "the source changed";
    }
    // Only complete outputs may stand beside the source: no temporary or hidden file.
    const std::set<std::string> allowed = {damage.name + ".avi", damage.name + "_type2.avi", damage.name + ".scn",
                                           damage.name + ".wav"};
    // Any other name, such as a temporary or hidden file, fails the copy.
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
  // A directory is given where every command expects a file.
  fs::create_directory(folder / "x.avi");
  for (const std::string& command : commands) {
    const CommandResult result = RunCommand("HOME=" + ShellQuote(home.path().string()) + " timeout 60 " +
                                            ShellQuote(CliPath().string()) + " " + command + " " +
                                            ShellQuote((folder / "x.avi").string()) + " </dev/null");
    // Only 0 or 1 pass; a run stopped by timeout exits 124 and fails here too.
    EXPECT_TRUE(result.exitStatus == 0 || result.exitStatus == 1) << command << ": status " << result.exitStatus;
  }
}

// ---- damaged files read whole, outcomes told truthfully ----------------------------------------------

// kelvane-cli with a private home, its stderr as it would read on a terminal without the progress bar.
CommandResult Cli(const ScratchFolder& home, const std::string& arguments, int seconds = 120) {
  CommandResult result = RunCommand("HOME=" + ShellQuote(home.path().string()) + " XDG_CONFIG_HOME=" +
                                    ShellQuote(home.path().string()) + " timeout " + std::to_string(seconds) + " " +
                                    ShellQuote(CliPath().string()) + " " + arguments + " </dev/null");
  return result;
}

bool Says(const CommandResult& result, const std::string& words) {
  return result.standardError.find(words) != std::string::npos;
}

std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The frame count `info` gives for a file.
std::string FrameCountOf(const ScratchFolder& home, const fs::path& file) {
  // JSON output is asked for so the count can be found by its key.
  const CommandResult info = Cli(home, "info --json " + ShellQuote(file.string()));
  const std::size_t at = info.standardOutput.find("\"frameCount\": ");
  if (at == std::string::npos) return "none";
  // The key with its quotes, colon and space is 14 characters long. The value runs up to the next
  // comma or newline, or to the end of the output if neither follows.
  return info.standardOutput.substr(at + 14, info.standardOutput.find_first_of(",\n", at) - at - 14);
}

// What ffprobe decodes of a file's video.
std::string FramesFfprobeReads(const fs::path& file) {
  const CommandResult probe = RunCommand("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 " +
                                         ShellQuote(file.string()));
  std::string frames = probe.standardOutput;
  while (!frames.empty() && (frames.back() == '\n' || frames.back() == '\r')) frames.pop_back();
  return frames;
}

TEST(DamagedFiles, EveryFrameInTheFileIsConvertedAndWhatIsLostIsTold) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder home;
  ScratchFolder made;
  DvFixtureOptions options;
  options.seconds = 1;
  CopyIntoAvi(MakeDvFixture(options), made / "good.avi");
  const Bytes good = ReadWholeFile(made / "good.avi");
  const std::vector<std::size_t> frames = MoviChunkHeaders(good, "00dc");
  // One second of this fixture must give 25 video chunks; frames holds the offset of each chunk
  // header.
  ASSERT_EQ(frames.size(), 25u);
  // The thirteenth chunk, halfway through, is the one damaged in every case.
  const std::size_t middle = frames[12];
  struct Case {
    const char* name;
    Bytes bytes;
    int frames;      // what the conversion holds, and what info counts
    bool frameLost;  // exit status 1, the damage told with its place
  };
  std::vector<Case> cases;
  {
    Bytes bytes = good;
    // The size field four bytes into the chunk header becomes 0x00F0F0F0, about 15.8 million
    // bytes, far past the end of the file. The frame data stays intact, so all 25 frames must
    // still come through.
    PutLE32(bytes, middle + 4, 0x00F0F0F0u);
    cases.push_back({"a chunk length damaged, with its index", bytes, 25, false});
  }
  {
    Bytes bytes = WithoutOldIndex(good);
    PutLE32(bytes, middle + 4, 0x00F0F0F0u);
    cases.push_back({"a chunk length damaged, without index", bytes, 25, false});
  }
  {
    Bytes bytes = WithoutOldIndex(good);
    // The "LIST", size, "movi" header is 12 bytes, so this is the start of the movi list.
    const std::size_t movi = MoviChunkHeaders(good, "00dc").front() - 12;
    // The RIFF and movi sizes both end where frame 10 starts, as if the lengths were last written
    // after ten frames. The 15 frames after that point must still be read.
    PutLE32(bytes, 4, static_cast<std::uint32_t>(frames[10] - 8));
    PutLE32(bytes, movi + 4, static_cast<std::uint32_t>(frames[10] - movi - 8));
    cases.push_back({"a capture whose lengths were never updated", bytes, 25, false});
  }
  {
    Bytes bytes = WithoutOldIndex(good);
    // The chunk's code and size are both lost, so that frame can only be skipped. The expected
    // result is 24 frames, status 1, and the damage told at its byte offset.
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(middle), 8, 0x77);
    cases.push_back({"a chunk header overwritten", bytes, 24, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const fs::path source = folder / "capture.avi";
    WriteWholeFile(source, c.bytes);
    const fs::path converted = folder / "capture_type1.avi";
    const CommandResult result = Cli(home, "graph ToType1 " + ShellQuote(source.string()) + " " + ShellQuote(converted.string()));
    EXPECT_EQ(result.exitStatus, c.frameLost ? 1 : 0) << result.standardError;
    // The offset is followed by a space, so a longer number beginning with the same digits does
    // not match.
    EXPECT_EQ(Says(result, "damaged data skipped at byte " + std::to_string(middle) + " "), c.frameLost) << result.standardError;
    EXPECT_EQ(Says(result, "1 frame could not be read"), c.frameLost) << result.standardError;
    // The written file is kept: it holds everything that could be read.
    EXPECT_EQ(FramesFfprobeReads(converted), std::to_string(c.frames));
    // info must count the same frames the conversion holds, and the source must stay byte for byte
    // as written.
    EXPECT_EQ(FrameCountOf(home, source), std::to_string(c.frames));
    EXPECT_EQ(ReadWholeFile(source), c.bytes);
  }

  // Through the command engine: the error event says it, the status is 1, the file is in the list.
  ScratchFolder folder;
  // Runs the last case, the overwritten header, through the engine, which must list its output as
  // capture_type1.avi.
  WriteWholeFile(folder / "capture.avi", cases.back().bytes);
  const CommandResult run = Cli(home, "run --yes ConvertirDV1 " + ShellQuote((folder / "capture.avi").string()));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(Says(run, "est endommagé : 1 image(s) illisible(s) sautée(s).")) << run.standardError;
  EXPECT_TRUE(Says(run, "damaged data skipped at byte " + std::to_string(middle))) << run.standardError;
  EXPECT_NE(run.standardOutput.find("capture_type1.avi"), std::string::npos) << run.standardOutput;
  EXPECT_EQ(FramesFfprobeReads(folder / "capture_type1.avi"), "24");
}

TEST(DamagedFiles, IndexesAndListsThatLieAreNotBelieved) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder home;
  ScratchFolder folder;
  {
    // Ten chunks whose idx1 lists them 20 000 times over: ten hours by the index.
    DvFixtureOptions options;
    options.seconds = 0.2;
    CopyIntoAvi(MakeDvFixture(options), folder / "short.avi");
    const Bytes bytes = ReadWholeFile(folder / "short.avi");
    // The search starts at the last video chunk header, so idx1 is found after the frames and not
    // inside their data.
    const std::size_t idx1 = static_cast<std::size_t>(std::search(bytes.begin() + static_cast<std::ptrdiff_t>(MoviChunkHeaders(bytes, "00dc").back()),
                                                                  bytes.end(), "idx1", "idx1" + 4) - bytes.begin());
    ASSERT_LT(idx1, bytes.size());
    // Keeps the file up to and including the 8-byte idx1 header. The entries after it are then
    // repeated 20 000 times.
    Bytes repeated(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(idx1 + 8));
    const Bytes entries(bytes.begin() + static_cast<std::ptrdiff_t>(idx1 + 8), bytes.end());
    for (int copy = 0; copy < 20000; ++copy) repeated.insert(repeated.end(), entries.begin(), entries.end());
    // The idx1 and RIFF sizes are set to match the grown file, so the index is well formed and
    // only its content is false.
    PutLE32(repeated, idx1 + 4, static_cast<std::uint32_t>(repeated.size() - idx1 - 8));
    PutLE32(repeated, 4, static_cast<std::uint32_t>(repeated.size() - 8));
    WriteWholeFile(folder / "repeated.avi", repeated);
    // Five frames counted means the chunks themselves were believed over the repeated entries.
    EXPECT_EQ(FrameCountOf(home, folder / "repeated.avi"), "5");
    const CommandResult result = Cli(home, "graph ToType1 " + ShellQuote((folder / "repeated.avi").string()) + " " +
                                               ShellQuote((folder / "out.avi").string()));
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(FramesFfprobeReads(folder / "out.avi"), "5");
  }
  {
    // Twenty thousand nested lists in a quarter of a megabyte.
    WriteWholeFile(folder / "nested.avi", NestedLists(20000, Chunk("JUNK", Bytes(2, 0))));
    // A 60-second limit applies; the report must say the nesting went too deep and still end with
    // status 0.
    const CommandResult result = Cli(home, "riff " + ShellQuote((folder / "nested.avi").string()), 60);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_NE(result.standardOutput.find("Listes imbriquées sur plus de"), std::string::npos);
  }
}

TEST(DamagedFiles, GraphsThatCannotRunEndWithTheirReasonAndLeaveNothing) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder home;
  ScratchFolder made;
  DvFixtureOptions options;
  options.seconds = 1;
  CopyIntoAvi(MakeDvFixture(options), made / "good.avi");
  Bytes notDv = ReadWholeFile(made / "good.avi");
  for (const std::size_t frame : MoviChunkHeaders(notDv, "00dc"))
    for (std::size_t i = frame + 8; i < frame + 8 + 144000; ++i) notDv[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  WriteWholeFile(made / "not_dv.avi", notDv);
  // One second of a 48 kHz sine as 16-bit PCM gives an AVI with sound only, from which no DV graph
  // can be built.
  const CommandResult sound = RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=r=48000 -t 1 -c:a pcm_s16le " +
                                         ShellQuote((made / "sound.avi").string()));
  ASSERT_EQ(sound.exitStatus, 0) << sound.standardError;
  // A folder named like an AVI, used as a destination.
  fs::create_directory(made / "folder.avi");

  struct Case {
    const char* name;
    std::string arguments;
    std::string reason;
  };
  const auto q = [&](const char* name) { return ShellQuote((made / name).string()); };
  std::vector<Case> cases = {
      {"destination is a folder", "graph ToType1 " + q("good.avi") + " " + q("folder.avi"), "folder.avi: is a folder, not a file"},
      {"frames labelled DV that are not", "graph ToType1 " + q("not_dv.avi") + " " + q("out.avi"),
       "stream 0 is labelled DV but its frames are not DV frames"},
      {"repair of a sound-only file", "graph RepairType2 " + q("sound.avi") + " " + q("out.avi"), "cannot be built"},
      {"type 1 cut of a sound-only file", "graph CutType1 " + q("sound.avi") + " " + q("out.avi"), "cannot be built"},
      {"type 1 of a sound-only file", "graph ToType1 " + q("sound.avi") + " " + q("out.avi"), "cannot be built"},
  };
  // The root user is not held back by folder permissions, so the read-only case is added only for
  // other users.
  if (::geteuid() != 0) {
    fs::create_directory(made / "read_only");
    // Read and enter but no write, so no output can be created inside.
    fs::permissions(made / "read_only", fs::perms::owner_read | fs::perms::owner_exec);
    cases.push_back({"read-only folder", "graph ToType1 " + q("good.avi") + " " + ShellQuote((made / "read_only" / "out.avi").string()),
                     "Permission non accordée"});
  }
  KELVANE_REQUIRE_SAMPLE(camcorder, "containers/sony_good_quality_type2_dvgrab-001.avi");
  Bytes unusableSound = ReadWholeFile(camcorder);
  // The stream type of the first "strh" found after byte 200, 8 bytes past its code, becomes
  // "txts", so that stream no longer reads as sound.
  std::copy_n("txts", 4, std::search(unusableSound.begin() + 200, unusableSound.end(), "strh", "strh" + 4) + 8);
  WriteWholeFile(made / "ntsc.avi", unusableSound);
  // The listing is taken before any run, so each failed run can be shown to have left nothing in
  // the folder.
  const std::vector<std::string> before = Listing(made.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult result = Cli(home, c.arguments, 60);
    EXPECT_EQ(result.exitStatus, 1) << result.standardError;
    EXPECT_TRUE(Says(result, c.reason)) << result.standardError;
    // No reason may be shown as a bare zero error code.
    EXPECT_FALSE(Says(result, "(0x0)")) << result.standardError;
    EXPECT_EQ(Listing(made.path()), before);
  }
  // NTSC frames with 32 kHz sound and no sound stream to use: this run once never ended, then
  // failed; the written sound stream now takes the frames' own sound.
  const CommandResult superimposed =
      Cli(home, "graph IncrustType2 --ntsc " + q("ntsc.avi") + " " + q("out.avi"), 60);
  EXPECT_EQ(superimposed.exitStatus, 0) << superimposed.standardError;
  EXPECT_FALSE(Says(superimposed, "(0x0)")) << superimposed.standardError;
  // The written file must hold more than half the source's bytes, so it is more than an empty
  // shell.
  EXPECT_GT(fs::file_size(made / "out.avi"), fs::file_size(made / "ntsc.avi") / 2);
  fs::remove(made / "out.avi");
  // Through the command engine the reason follows the command's own error message.
  fs::copy_file(made / "not_dv.avi", made / "copy.avi");
  const CommandResult run = Cli(home, "run --yes ConvertirDV1 " + q("copy.avi"), 60);
  EXPECT_EQ(run.exitStatus, 1) << run.standardError;
  // The command's own message, naming the file and the conversion, comes first, then the reason on
  // the next line.
  EXPECT_TRUE(Says(run, "copy.avi en type 1\nstream 0 is labelled DV but its frames are not DV frames\n")) << run.standardError;
  EXPECT_FALSE(fs::exists(made / "copy_type1.avi"));
  // Write permission is given back, since removing entries from a folder needs it.
  if (::geteuid() != 0) fs::permissions(made / "read_only", fs::perms::owner_all);
}

}  // namespace
}  // namespace kelvane
