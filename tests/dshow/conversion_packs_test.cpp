// Conversions judged frame by frame by an independent reading of their packs, by ffmpeg's sound and by MediaInfo:
// dates, timecodes, systems and every sample of both stereo pairs kept or made as a recorder would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "dshow/graph/graph_runner.h"
#include "dshow/graphs/conversion_graphs.h"
#include "formats/avi_index.h"
#include "formats/byte_source.h"
#include "formats/dv_audio.h"
#include "formats/dv_audio_encode.h"
#include "formats/dv_header_rewrite.h"
#include "formats/dv_packs.h"
#include "support/dv_pack_reader.h"
#include "support/dv_sound_fixtures.h"
#include "support/ffmpeg_fixtures.h"
#include "support/riff_builder.h"
#include "support/test_paths.h"

namespace kelvane::dshow {
namespace {

using namespace kelvane::test;
namespace fs = std::filesystem;
using Samples = std::vector<std::int16_t>;

constexpr const char* kSonyType1 = "containers/sony_good_quality_type1-001.avi";
constexpr const char* kSonyType2Dvgrab = "containers/sony_good_quality_type2_dvgrab-001.avi";
constexpr const char* kSonyType2Ffmpeg = "containers/sony_good_quality_type2_ffmpeg.avi";
constexpr const char* kSonyRaw = "camcorder/sony_good_quality.dv";

// ---- sources ------------------------------------------------------------------------------------

DvFixtureOptions Fixture(DvFixtureSystem system, double seconds, int rate = 48000, bool wide = false) {
  DvFixtureOptions options;
  options.system = system;
  options.seconds = seconds;
  options.audioRate = rate;
  options.wideScreen = wide;
  options.creationTime = "2005-06-12T14:05:59Z";  // the date changes after the first second
  options.timecode = system == DvFixtureSystem::Pal ? "01:02:03:04" : "01:02:03;04";
  return options;
}

// Where a source's frames come from: an ffmpeg fixture, a four-channel fixture or a camcorder sample.
struct Source {
  std::string name;
  std::function<Bytes()> raw;  // empty result: not available (skip)
};

Bytes RawOfSample(const char* relative) {
  const fs::path path = SamplePath(relative);
  return path.empty() ? Bytes{} : ReadWholeFile(path);
}

std::vector<Source> CopySources() {
  return {
      {"PAL 48 kHz", [] { return ReadWholeFile(MakeDvFixture(Fixture(DvFixtureSystem::Pal, 0.4))); }},
      {"NTSC 48 kHz", [] { return ReadWholeFile(MakeDvFixture(Fixture(DvFixtureSystem::Ntsc, 0.4))); }},
      {"PAL 32 kHz 16-bit", [] { return ReadWholeFile(MakeDvFixture(Fixture(DvFixtureSystem::Pal, 0.4, 32000))); }},
      {"PAL 32 kHz 12-bit 4 channels", [] { return MakeFourChannelDv(Fixture(DvFixtureSystem::Pal, 0.4)).raw; }},
      {"NTSC 32 kHz 12-bit 4 channels", [] { return MakeFourChannelDv(Fixture(DvFixtureSystem::Ntsc, 0.4)).raw; }},
      {"camcorder NTSC 32 kHz 12-bit 4 channels", [] { return RawOfSample(kSonyRaw); }},
  };
}

// ---- reading results ----------------------------------------------------------------------------

// The chunks of one stream of an AVI file.
std::vector<Bytes> StreamChunks(const fs::path& avi, std::size_t stream = 0) {
  FileByteSource source(avi.string());
  const AviFileIndex index = AviFileIndex::Read(source);
  std::vector<Bytes> chunks;
  if (!index.ok() || index.chunks.size() <= stream) return chunks;
  for (const AviChunkLocation& chunk : index.chunks[stream]) {
    Bytes bytes(chunk.size);
    source.readExact(chunk.offset, bytes);
    chunks.push_back(std::move(bytes));
  }
  return chunks;
}

std::vector<Bytes> FramesOfRaw(const Bytes& raw) {
  const std::size_t frameSize = raw.size() >= 3 && (raw[3] & 0x80) ? kFrameSize625_50 : kFrameSize525_60;
  std::vector<Bytes> frames;
  for (std::size_t at = 0; at + frameSize <= raw.size(); at += frameSize)
    frames.emplace_back(raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + frameSize));
  return frames;
}

std::size_t FirstDifferingFrame(const std::vector<Bytes>& a, const std::vector<Bytes>& b) {
  for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k)
    if (a[k] != b[k]) return k;
  return a.size() == b.size() ? SIZE_MAX : std::min(a.size(), b.size());
}

// One line of MediaInfo's template output for a file.
std::string MediaInfo(const fs::path& file, const std::string& inform) {
  const CommandResult result = RunCommand("mediainfo --Inform=" + ShellQuote(inform) + " " + ShellQuote(file.string()));
  std::string text = result.standardOutput;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

bool MediaInfoAvailable() { return RunCommand("mediainfo --Version").exitStatus == 0; }

std::string FfprobeStreams(const fs::path& file, const std::string& entries) {
  return RunCommand("ffprobe -v error -show_entries stream=" + entries + " -of csv=p=0 " + ShellQuote(file.string()))
      .standardOutput;
}

// ---- running ------------------------------------------------------------------------------------

void RunToEnd(TCdm& module, MediaSeeking* seeking) {
  ASSERT_NE(seeking, nullptr);
  const GraphRunOutcome outcome = RunGraphToEnd(module.graph(), seeking);
  ASSERT_TRUE(outcome.succeeded()) << module.avimux().lastError();
  ASSERT_TRUE(module.destination().producedDestination()) << module.destination().lastError();
}

void ToType1(const fs::path& from, const fs::path& to) {
  TCdm module;
  ASSERT_NO_FATAL_FAILURE(RunToEnd(module, module.BuildToType1(from.string(), to.string())));
}

void ToType2(const fs::path& from, const fs::path& to) {
  TCdm module;
  ASSERT_NO_FATAL_FAILURE(RunToEnd(module, module.BuildToType2(from.string(), to.string())));
}

// The PAL or NTSC conversion as both the command and `kelvane-cli graph` set it up.
void ConvertStandard(const fs::path& from, const fs::path& to, bool type1, bool ntsc) {
  TCdm module;
  MediaSeeking* seeking =
      type1 ? module.BuildStandardType1(from.string(), to.string(), ntsc) : module.BuildStandardType2(from.string(), to.string(), ntsc);
  ASSERT_NE(seeking, nullptr);
  module.dvHeader().settings() = StandardConversionSettings(0);
  ASSERT_NO_FATAL_FAILURE(RunToEnd(module, seeking));
}

// ---- type 1 <-> type 2 ----------------------------------------------------------------------------

// Type 1 to type 2 and back gives the source's frames byte for byte, whatever the system, rate and
// number of stereo pairs; the type 2 file carries one sound stream per pair.
TEST(CopyConversions, TypeOneToTypeTwoAndBackGivesTheSameFrames) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  for (const Source& source : CopySources()) {
    SCOPED_TRACE(source.name);
    const Bytes raw = source.raw();
    if (raw.empty()) {
      std::printf("sample not available for %s\n", source.name.c_str());
      continue;
    }
    const std::vector<Bytes> frames = FramesOfRaw(raw);
    const int pairs = FactsOfFrame(frames[0]).firstHalfSound->quantisation == 12 ? 2 : 1;
    const fs::path type1 = folder / "type1.avi";
    WriteWholeFile(type1, Type1AviFromRawDv(raw));
    ASSERT_NO_FATAL_FAILURE(ToType2(type1, folder / "type2.avi"));
    EXPECT_EQ(FirstDifferingFrame(StreamChunks(folder / "type2.avi"), frames), SIZE_MAX);
    EXPECT_EQ(FfprobeStreams(folder / "type2.avi", "codec_name"),
              pairs == 2 ? "dvvideo\npcm_s16le\npcm_s16le\n" : "dvvideo\npcm_s16le\n");
    ASSERT_NO_FATAL_FAILURE(ToType1(folder / "type2.avi", folder / "back.avi"));
    const std::vector<Bytes> back = StreamChunks(folder / "back.avi");
    ASSERT_EQ(back.size(), frames.size());
    EXPECT_EQ(FirstDifferingFrame(back, frames), SIZE_MAX);
  }
}

// Type 2 files written by other tools: the frames of their video stream become the type 1 frames
// unchanged (sound blocks, their date packs and the second pair included), and every sample of
// the sound streams is there.
TEST(CopyConversions, TypeTwoFilesOfOtherToolsBecomeTypeOneWithTheirOwnSoundBlocks) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  struct Case {
    std::string name;
    std::function<fs::path()> make;  // empty path: not available
  };
  const Case cases[] = {
      {"camcorder sample by dvgrab", [] { return SamplePath(kSonyType2Dvgrab); }},
      {"camcorder sample by ffmpeg", [] { return SamplePath(kSonyType2Ffmpeg); }},
      {"NTSC 48 kHz by ffmpeg",
       [&] {
         CopyIntoAvi(MakeDvFixture(Fixture(DvFixtureSystem::Ntsc, 0.4)), folder / "ntsc.avi");
         return folder / "ntsc.avi";
       }},
      {"4 channels, both pairs as streams",
       [&] {
         WriteWholeFile(folder / "four.dv", MakeFourChannelDv(Fixture(DvFixtureSystem::Ntsc, 0.4)).raw);
         CopyIntoAvi(folder / "four.dv", folder / "four.avi", "-map 0:v -map 0:a:0 -map 0:a:1");
         return folder / "four.avi";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path from = c.make();
    if (from.empty()) {
      std::printf("sample not available for %s\n", c.name.c_str());
      continue;
    }
    const std::vector<Bytes> frames = StreamChunks(from);
    ASSERT_NO_FATAL_FAILURE(ToType1(from, folder / "to.avi"));
    const std::vector<Bytes> written = StreamChunks(folder / "to.avi");
    ASSERT_EQ(written.size(), frames.size());
    EXPECT_EQ(FirstDifferingFrame(written, frames), SIZE_MAX);
    for (const Bytes& frame : written) {
      const DvFrameFacts facts = FactsOfFrame(frame);
      ASSERT_NE(facts.RecordingDate(), "conflict");
    }
    // Every sample: what ffmpeg reads from the type 1 frames is the source's sound stream.
    EXPECT_EQ(FfmpegDecodeAudio(folder / "to.avi", 0), FfmpegDecodeAudio(from, 0));
  }
}

// ---- re-encoded sound -----------------------------------------------------------------------------

struct SoundPattern {
  std::vector<int> counts;   // first-half sample counts of each frame
  std::vector<bool> locked;  // LF of each frame
};

SoundPattern PatternOf(const std::vector<Bytes>& frames) {
  SoundPattern pattern;
  for (const Bytes& frame : frames) {
    const DvFrameFacts facts = FactsOfFrame(frame);
    pattern.counts.push_back(facts.firstHalfSound ? facts.firstHalfSound->samples : 0);
    pattern.locked.push_back(facts.firstHalfSound && facts.firstHalfSound->locked);
  }
  return pattern;
}

// A count sequence a frame of this system may announce at this rate with this locked flag: 48 kHz
// locked is 1920 a frame (625/50) or 1600 then four times 1602 (525/60); 32 kHz locked in 625/50
// is 1280; unlocked counts stay within one sample of the exact running total.
void ExpectValidPattern(const SoundPattern& pattern, int rate, bool pal) {
  const double exact = pal ? rate / 25.0 : rate * 1001.0 / 30000;
  double total = 0;
  for (std::size_t k = 0; k < pattern.counts.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    total += pattern.counts[k];
    if (!pattern.locked[k]) {
      // The last frame may take what sound was left over.
      if (k + 1 < pattern.counts.size()) {
        EXPECT_LE(std::abs(total - exact * static_cast<double>(k + 1)), 1.0);
      }
      continue;
    }
    if (pal) {
      EXPECT_EQ(pattern.counts[k], static_cast<int>(exact));
    } else {  // 525/60
      ASSERT_EQ(rate, 48000) << "only 48 kHz is locked in 525/60";
      EXPECT_EQ(pattern.counts[k], k % 5 == 0 ? 1600 : 1602);
    }
  }
}

// Each frame's sound blocks say the frame's own date, and their 50/60 fields its system.
void ExpectSoundBlocksAgreeWithTheFrame(const std::vector<Bytes>& frames, const std::string& date) {
  for (std::size_t k = 0; k < frames.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const DvFrameFacts facts = FactsOfFrame(frames[k]);
    ASSERT_TRUE(facts.wellFormed);
    EXPECT_FALSE(facts.aauxDates.empty());
    EXPECT_EQ(facts.RecordingDate().substr(0, date.size()), date);
    EXPECT_EQ(facts.aauxSourceSays625, std::set<bool>{facts.headerSays625});
  }
}

// Where the frames' sound is made again (another system, or sound that is not the frames' own),
// every sample the frames can hold is kept, in a pattern the system allows, with both stereo
// pairs where there are two, and the sound blocks carry the frame's recording date.
TEST(ReencodedSound, EverySampleAValidPatternBothPairsAndTheFramesDate) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;

  {
    SCOPED_TRACE("PAL to NTSC, 48 kHz");
    CopyIntoAvi(MakeDvFixture(Fixture(DvFixtureSystem::Pal, 1)), folder / "pal.avi");
    ASSERT_NO_FATAL_FAILURE(ConvertStandard(folder / "pal.avi", folder / "ntsc.avi", false, true));
    const std::vector<Bytes> frames = StreamChunks(folder / "ntsc.avi");
    const SoundPattern pattern = PatternOf(frames);
    ASSERT_FALSE(pattern.counts.empty());
    EXPECT_TRUE(pattern.locked[0]);
    EXPECT_EQ(pattern.counts[0], 1600);
    ExpectValidPattern(pattern, 48000, false);
    ExpectSoundBlocksAgreeWithTheFrame(frames, "2005-06-12 14:0");
  }
  {
    SCOPED_TRACE("NTSC to PAL, 4 channels at 32 kHz");
    const FourChannelDv four = MakeFourChannelDv(Fixture(DvFixtureSystem::Ntsc, 1));
    WriteWholeFile(folder / "four.avi", Type1AviFromRawDv(four.raw));
    ASSERT_NO_FATAL_FAILURE(ConvertStandard(folder / "four.avi", folder / "four_pal.avi", true, false));
    const std::vector<Bytes> frames = StreamChunks(folder / "four_pal.avi");
    ASSERT_FALSE(frames.empty());
    for (const Bytes& frame : frames) {
      const DvFrameFacts facts = FactsOfFrame(frame);
      ASSERT_TRUE(facts.firstHalfSound && facts.secondHalfSound);
      EXPECT_EQ(facts.firstHalfSound->quantisation, 12);
      EXPECT_EQ(facts.secondHalfSound->quantisation, 12);
    }
    ExpectValidPattern(PatternOf(frames), 32000, true);
    ExpectSoundBlocksAgreeWithTheFrame(frames, "2005-06-12 14:0");
    // Both pairs, each as long as the picture.
    const double seconds = static_cast<double>(frames.size()) * 0.04;
    for (int pair = 0; pair < 2; ++pair) {
      const Samples decoded = FfmpegDecodeAudio(folder / "four_pal.avi", pair);
      EXPECT_NEAR(static_cast<double>(decoded.size()) / 2 / 32000, seconds, 0.0005) << "pair " << pair;
      EXPECT_GT(*std::max_element(decoded.begin(), decoded.end()), 8000) << "pair " << pair;
    }
  }
  {
    SCOPED_TRACE("NTSC to PAL of a type 2 file whose two pairs are two streams");
    WriteWholeFile(folder / "four1.avi", Type1AviFromRawDv(MakeFourChannelDv(Fixture(DvFixtureSystem::Ntsc, 1)).raw));
    ASSERT_NO_FATAL_FAILURE(ToType2(folder / "four1.avi", folder / "four2.avi"));
    ASSERT_NO_FATAL_FAILURE(ConvertStandard(folder / "four2.avi", folder / "four2_pal.avi", false, false));
    EXPECT_EQ(FfprobeStreams(folder / "four2_pal.avi", "codec_name"), "dvvideo\npcm_s16le\npcm_s16le\n");
    const std::vector<Bytes> frames = StreamChunks(folder / "four2_pal.avi");
    for (const Bytes& frame : frames) ASSERT_EQ(FactsOfFrame(frame).secondHalfSound->quantisation, 12);
    for (int pair = 0; pair < 2; ++pair) {
      const Samples decoded = FfmpegDecodeAudio(folder / "four2_pal.avi", pair);
      EXPECT_EQ(decoded.size(), 2 * 1280 * frames.size()) << "pair " << pair;
      EXPECT_GT(*std::max_element(decoded.begin(), decoded.end()), 8000) << "pair " << pair;
    }
  }
  {
    SCOPED_TRACE("type 2 sound that is not the frames' own, two 32 kHz streams");
    // The frames carry ffmpeg's 16-bit 32 kHz sound; the two streams are other tones.
    const fs::path pictures = MakeDvFixture(Fixture(DvFixtureSystem::Pal, 0.4, 32000));
    const CommandResult made = RunCommand(
        "ffmpeg -nostdin -v error -y -i " + ShellQuote(pictures.string()) +
        " -f lavfi -i 'aevalsrc=0.3*sin(2*PI*300*t)|0.3*sin(2*PI*500*t):s=32000:c=stereo:d=0.4'"
        " -f lavfi -i 'aevalsrc=0.3*sin(2*PI*700*t)|0.3*sin(2*PI*900*t):s=32000:c=stereo:d=0.4'"
        " -map 0:v -map 1:a -map 2:a -c:v copy -c:a pcm_s16le " +
        ShellQuote((folder / "other.avi").string()));
    ASSERT_EQ(made.exitStatus, 0) << made.standardError;
    ASSERT_NO_FATAL_FAILURE(ToType1(folder / "other.avi", folder / "other_type1.avi"));
    const std::vector<Bytes> frames = StreamChunks(folder / "other_type1.avi");
    for (const Bytes& frame : frames) EXPECT_EQ(FactsOfFrame(frame).secondHalfSound->quantisation, 12);
    ExpectSoundBlocksAgreeWithTheFrame(frames, "2005-06-12 14:0");
    for (int pair = 0; pair < 2; ++pair) {
      SCOPED_TRACE(pair);
      Samples sent = FfmpegDecodeAudio(folder / "other.avi", pair);
      const Samples written = FfmpegDecodeAudio(folder / "other_type1.avi", pair);
      // The frames hold 1280 samples each; the streams may run a few samples past the last frame.
      ASSERT_EQ(written.size(), 2 * 1280 * frames.size());
      ASSERT_GE(sent.size(), written.size());
      sent.resize(written.size());
      for (std::int16_t& sample : sent) sample = ExpandDvAudio12Bit(CompressDvAudio12Bit(sample));
      EXPECT_TRUE(written == sent);
    }
  }
  {
    SCOPED_TRACE("superimposition of the camcorder sample's type 2 file");
    const fs::path sample = SamplePath(kSonyType2Dvgrab);
    if (!sample.empty()) {
      TCdm module;
      MediaSeeking* seeking = module.BuildIncrustType2(sample.string(), (folder / "incrust.avi").string(), true);
      ASSERT_NE(seeking, nullptr);
      SetAudioRate(module.acm1(), 32000);
      module.superposer().SetVisible(true);
      ASSERT_NO_FATAL_FAILURE(RunToEnd(module, seeking));
      EXPECT_TRUE(FfmpegDecodeAudio(folder / "incrust.avi", 0) == FfmpegDecodeAudio(sample, 0));
      ExpectSoundBlocksAgreeWithTheFrame(StreamChunks(folder / "incrust.avi"), "2024-07-08 19:55:58");
    }
  }
}

// ---- PAL <-> NTSC ---------------------------------------------------------------------------------

// Frames made by a PAL or NTSC conversion say their own system everywhere: the header's DSF and
// application ID, every VAUX and AAUX 50/60 field; ffmpeg decodes them with the system's
// sampling and MediaInfo sees the system, size, date and aspect of the result.
TEST(StandardConversion, FramesSayTheirOwnSystem) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  struct Case {
    std::string name;
    std::function<fs::path()> make;
    bool type1;
    bool toNtsc;
    const char* date;
    const char* aspect;
  };
  const Case cases[] = {
      {"NTSC 16:9 type 2 by ffmpeg to PAL",
       [&] {
         CopyIntoAvi(MakeDvFixture(Fixture(DvFixtureSystem::Ntsc, 0.6, 48000, true)), folder / "ntsc.avi");
         return folder / "ntsc.avi";
       },
       false, false, "2005-06-12 14:05:59", "16:9"},
      {"PAL type 1 to NTSC",
       [&] {
         WriteWholeFile(folder / "pal.avi", Type1AviFromRawDv(ReadWholeFile(MakeDvFixture(Fixture(DvFixtureSystem::Pal, 0.6)))));
         return folder / "pal.avi";
       },
       true, true, "2005-06-12 14:05:59", "4:3"},
      {"camcorder type 1 to PAL", [] { return SamplePath(kSonyType1); }, true, false, "2024-07-08 19:55:58", "4:3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path from = c.make();
    if (from.empty()) {
      std::printf("sample not available for %s\n", c.name.c_str());
      continue;
    }
    const fs::path to = folder / "converted.avi";
    ASSERT_NO_FATAL_FAILURE(ConvertStandard(from, to, c.type1, c.toNtsc));
    const std::vector<Bytes> frames = StreamChunks(to);
    ASSERT_FALSE(frames.empty());
    for (std::size_t k = 0; k < frames.size(); ++k) {
      SCOPED_TRACE("frame " + std::to_string(k));
      const DvFrameFacts facts = FactsOfFrame(frames[k]);
      ASSERT_TRUE(facts.wellFormed);
      EXPECT_EQ(facts.headerSays625, !c.toNtsc);
      if (!c.toNtsc) {
        EXPECT_EQ(facts.applicationId, 0);  // IEC 61834 4:2:0
      }
      EXPECT_EQ(facts.vauxSourceSays625, std::set<bool>{!c.toNtsc});
      EXPECT_EQ(facts.aauxSourceSays625, std::set<bool>{!c.toNtsc});
      EXPECT_EQ(facts.RecordingDate().substr(0, 10), std::string(c.date).substr(0, 10));
    }
    EXPECT_EQ(FfprobeStreams(to, "pix_fmt").substr(0, 7), c.toNtsc ? "yuv411p" : "yuv420p");
    if (MediaInfoAvailable()) {
      EXPECT_EQ(MediaInfo(to, "Video;%Width%x%Height% %Standard% %DisplayAspectRatio/String%"),
                std::string(c.toNtsc ? "720x480 NTSC " : "720x576 PAL ") + c.aspect);
      EXPECT_EQ(MediaInfo(to, "General;%Recorded_Date%").substr(0, 19), c.date);
    }
  }
}

// PAL frames made from NTSC carry the recording date and time of the source frame they show (the
// nearest in time) and a timecode counting at 25 fps from the first source frame's.
TEST(StandardConversion, PalFramesFromNtscCarryTheNearestDateAndA25FpsTimecode) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  const fs::path raw = MakeDvFixture(Fixture(DvFixtureSystem::Ntsc, 2));
  CopyIntoAvi(raw, folder / "ntsc.avi");
  ASSERT_NO_FATAL_FAILURE(ConvertStandard(folder / "ntsc.avi", folder / "pal.avi", false, false));
  const std::vector<Bytes> source = FramesOfRaw(ReadWholeFile(raw));
  const std::vector<Bytes> frames = StreamChunks(folder / "pal.avi");
  ASSERT_GE(frames.size(), 49u);
  constexpr double kNtscPeriod = 1001.0 / 30000;
  std::set<std::string> datesSeen;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const DvFrameFacts facts = FactsOfFrame(frames[k]);
    // The source frames around this moment, one either side for the rounding of the frame grid.
    const auto shown = static_cast<std::ptrdiff_t>(std::floor(static_cast<double>(k) * 0.04 / kNtscPeriod));
    std::set<std::string> nearby;
    for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(0, shown - 1);
         j <= std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(source.size()) - 1, shown + 1); ++j)
      nearby.insert(FactsOfFrame(source[static_cast<std::size_t>(j)]).RecordingDate());
    EXPECT_TRUE(nearby.count(facts.RecordingDate())) << facts.RecordingDate();
    datesSeen.insert(facts.RecordingDate());
    // 01:02:03;04 at 29.97 fps starts the count at frame 3 of that second at 25 fps.
    const int count = 3 + static_cast<int>(k);
    const std::string expected = "01:02:" + std::string(count / 25 + 3 < 10 ? "0" : "") + std::to_string(count / 25 + 3) +
                                 ":" + std::string(count % 25 < 10 ? "0" : "") + std::to_string(count % 25);
    EXPECT_EQ(facts.firstTimecode, expected);
    EXPECT_EQ(facts.timecodes.size(), 1u);
  }
  EXPECT_EQ(datesSeen, (std::set<std::string>{"2005-06-12 14:05:59", "2005-06-12 14:06:00"}));
  if (MediaInfoAvailable()) {
    EXPECT_EQ(MediaInfo(folder / "pal.avi", "Video;%TimeCode_FirstFrame%"), "01:02:03:03");
  }
}

}  // namespace
}  // namespace kelvane::dshow
