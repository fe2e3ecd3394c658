// The conversion module's writing graphs built, set as the commands set them, run, and their files checked by peers.
#include "dshow/graphs/conversion_graphs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <sstream>

#include "dshow/graph/graph_runner.h"
#include "formats/avi_index.h"
#include "formats/date_format.h"
#include "formats/date_time.h"
#include "formats/dv_header_rewrite.h"
#include "formats/dv_packs.h"
#include "formats/dv_video_segments.h"
#include "formats/le_bytes.h"
#include "support/dv_pack_reader.h"
#include "support/ffmpeg_fixtures.h"
#include "support/riff_builder.h"
#include "support/test_paths.h"

namespace kelvane::dshow {
namespace {

using namespace kelvane::test;
namespace fs = std::filesystem;
using test::DvFrameFacts;
using test::FactsOfFrame;

// These paths are relative to the samples folder. Tests that use them report and skip the case
// when SamplePath returns an empty path.
constexpr const char* kSampleType1 = "containers/sony_good_quality_type1-001.avi";
constexpr const char* kSampleType2 = "containers/sony_good_quality_type2_dvgrab-001.avi";

// One hour as a fraction of a day. Moved adds days, and the rewriter's Shift is compared against
// it, so Shift counts in days too.
constexpr double kOneHour = 1.0 / 24;

// ---- fixtures -----------------------------------------------------------------------------------

enum class Layout { Type1, Type2, Type2TwoSounds };

// Gives readable names for the trace messages. The return after the switch covers a value outside
// the enum.
const char* LayoutName(Layout layout) {
  switch (layout) {
    case Layout::Type1: return "type 1";
    case Layout::Type2: return "type 2";
    case Layout::Type2TwoSounds: return "type 2, two sound streams";
  }
  return "?";
}

// An AVI file of the given layout holding the frames of an ffmpeg raw DV fixture.
fs::path MakeAvi(const ScratchFolder& folder, const std::string& name, const DvFixtureOptions& options, Layout layout) {
  // The raw fixture is made first. Type 1 wraps it with the test's RIFF builder, and type 2 copies
  // it with ffmpeg. The two-sound layout maps the single sound stream twice, so both sound streams
  // hold the same samples.
  const fs::path raw = MakeDvFixture(options);
  const fs::path avi = folder / name;
  switch (layout) {
    case Layout::Type1: WriteWholeFile(avi, Type1AviFromRawDv(ReadWholeFile(raw))); break;
    case Layout::Type2: CopyIntoAvi(raw, avi); break;
    case Layout::Type2TwoSounds: CopyIntoAvi(raw, avi, "-map 0:v -map 0:a -map 0:a"); break;
  }
  return avi;
}

// The timecode's last separator follows the system: a colon for PAL, and a semicolon for NTSC, as
// NTSC drop-frame timecodes are written.
DvFixtureOptions Options(DvFixtureSystem system, double seconds, std::optional<std::string> creationTime = std::nullopt,
                         int audioRate = 48000) {
  DvFixtureOptions options;
  options.system = system;
  options.seconds = seconds;
  options.audioRate = audioRate;
  // The creation time is optional. The tests that compare recording dates pass one.
  options.creationTime = std::move(creationTime);
  options.timecode = system == DvFixtureSystem::Pal ? "01:02:03:04" : "01:02:03;04";
  return options;
}

// ---- reading results ----------------------------------------------------------------------------

AviFileIndex ReadIndex(const fs::path& avi) {
  // Only the index is returned, so the byte source is closed when the call ends.
  FileByteSource source(avi.string());
  return AviFileIndex::Read(source);
}

// The chunks of one stream of an AVI file, read with our index.
std::vector<Bytes> StreamChunks(const fs::path& avi, std::size_t stream = 0) {
  FileByteSource source(avi.string());
  const AviFileIndex index = AviFileIndex::Read(source);
  std::vector<Bytes> chunks;
  // A failed index, or a stream number past the last stream, gives an empty list rather than an
  // error, and the callers' size checks then fail.
  if (!index.ok() || index.chunks.size() <= stream) return chunks;
  for (const AviChunkLocation& chunk : index.chunks[stream]) {
    Bytes bytes(chunk.size);
    source.readExact(chunk.offset, bytes);
    chunks.push_back(std::move(bytes));
  }
  return chunks;
}

// Each stream's type is a four-letter code stored as a little-endian 32-bit value, with the first
// letter in the low byte. For example, a video and a sound stream give "vids,auds", and an
// interleaved DV stream gives "iavs".
std::string StreamTypes(const AviFileIndex& index) {
  std::string types;
  for (const AviStreamDescription& stream : index.streams) {
    if (!types.empty()) types += ',';
    for (int shift = 0; shift < 32; shift += 8) types += static_cast<char>((stream.type >> shift) & 0xFF);
  }
  return types;
}

// The sample rate in a sound stream's WAVEFORMATEX.
std::uint32_t StrfSampleRate(const AviStreamDescription& stream) {
  // In WAVEFORMATEX the format tag and the channel count take two bytes each, so the sample rate
  // is the 32-bit value at offset 4. A format shorter than 8 bytes gives 0, which no expected rate
  // matches.
  return stream.format.size() >= 8 ? ReadLE32(stream.format, 4) : 0;
}

struct ProbedStream {
  std::map<std::string, std::string> fields;
  // A missing key gives an empty string without inserting it, so lookups work on a const stream.
  std::string operator[](const std::string& key) const {
    const auto found = fields.find(key);
    return found == fields.end() ? std::string{} : found->second;
  }
};

// What ffprobe sees in each stream of a file (frames counted by decoding).
std::vector<ProbedStream> Probe(const fs::path& file) {
  // `-of compact=p=0` prints one line per stream, as key=value fields joined by '|', and the loops
  // below split that.
  const CommandResult result = RunCommand(
      "ffprobe -v error -count_frames -show_entries "
      "stream=codec_type,codec_name,width,height,r_frame_rate,sample_rate,channels,nb_read_frames,display_aspect_ratio "
      "-of compact=p=0 " +
      ShellQuote(file.string()));
  // A failed probe is recorded, but its output is still parsed, giving whatever streams were
  // printed.
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  std::vector<ProbedStream> streams;
  std::istringstream lines(result.standardOutput);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    ProbedStream stream;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '|');) {
      // Only the first '=' splits a field, so a value holding '=' stays whole, and a field without
      // one is dropped.
      const std::size_t equals = field.find('=');
      if (equals != std::string::npos) stream.fields[field.substr(0, equals)] = field.substr(equals + 1);
    }
    streams.push_back(std::move(stream));
  }
  return streams;
}

std::string CodecLayout(const std::vector<ProbedStream>& streams) {
  std::string layout;
  // Codec names in stream order, joined by commas, for example "dvvideo,pcm_s16le".
  for (const ProbedStream& stream : streams) layout += (layout.empty() ? "" : ",") + stream["codec_name"];
  return layout;
}

// A frame whose length matches no known sequence count gives 0 sequences to the pack readers.
int SequencesOf(const Bytes& frame) { return SequencesForFrameLength(frame.size()).value_or(0); }

// The recording date and timecode of one frame, either of which may be absent. The defaulted ==
// compares both, absence included.
struct FrameFacts {
  std::optional<Datecode> datecode;
  std::optional<Timecode> timecode;
  bool operator==(const FrameFacts&) const = default;
};

std::vector<FrameFacts> FactsOf(const std::vector<Bytes>& frames) {
  std::vector<FrameFacts> facts;
  for (const Bytes& frame : frames)
    facts.push_back({ReadRecordingDateTime(frame, SequencesOf(frame)), ReadTimecode(frame, SequencesOf(frame))});
  return facts;
}

// A datecode that is absent prints "none". Otherwise the fields print as a fixed-width date and
// time, and snprintf truncates rather than overruns the 40 bytes.
std::string Describe(const std::optional<Datecode>& datecode) {
  if (!datecode) return "none";
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", datecode->year, datecode->month, datecode->day,
                datecode->hour, datecode->minute, datecode->second);
  return text;
}

Datecode Moved(const Datecode& datecode, double days) {
  // `value()` throws, failing the test, when the datecode is no valid date. The sum is decoded
  // back into fields, so adding kOneHour to 23:30:33 gives 00:30:33 on the next day.
  const DateTimeFields moved = DecodeDateTime(DatecodeToDateTime(datecode).value() + days);
  return {moved.year, static_cast<std::uint8_t>(moved.month), static_cast<std::uint8_t>(moved.day),
          static_cast<std::uint8_t>(moved.hour), static_cast<std::uint8_t>(moved.minute),
          static_cast<std::uint8_t>(moved.second)};
}

enum class BlockKind { HeaderSubcodeVaux, Audio, Video };

// For example, block 3 is a header, subcode or VAUX block. Block 6 and block 22 are audio, while
// block 7 and block 21 are video. Block 156 is in-sequence 6, so it is audio.
BlockKind KindOfBlock(std::size_t block) {
  const std::size_t inSequence = block % 150;
  if (inSequence < 6) return BlockKind::HeaderSubcodeVaux;
  return (inSequence - 6) % 16 == 0 ? BlockKind::Audio : BlockKind::Video;
}

// DIF blocks of the given kinds that differ between two lists of frames of the same system.
std::size_t DifferingBlocks(const std::vector<Bytes>& a, const std::vector<Bytes>& b, std::initializer_list<BlockKind> kinds) {
  std::size_t differing = 0;
  for (std::size_t f = 0; f < std::min(a.size(), b.size()); ++f) {
    if (a[f].size() != b[f].size()) return SIZE_MAX;
    for (std::size_t block = 0; block * kDifBlockSize < a[f].size(); ++block) {
      // Blocks of kinds not asked for are skipped. Giving both Audio and Video, for example,
      // leaves header, subcode and VAUX blocks free to differ.
      if (std::find(kinds.begin(), kinds.end(), KindOfBlock(block)) == kinds.end()) continue;
      const auto start = static_cast<std::ptrdiff_t>(block * kDifBlockSize);
      if (!std::equal(a[f].begin() + start, a[f].begin() + start + kDifBlockSize, b[f].begin() + start)) ++differing;
    }
  }
  return differing;
}

// The frames with the sound blocks' recording date and time packs (0x52, 0x53) blanked.
std::vector<Bytes> WithoutSoundDatePacks(std::vector<Bytes> frames) {
  for (Bytes& frame : frames)
    for (std::size_t block = 0; block * kDifBlockSize < frame.size(); ++block) {
      if (KindOfBlock(block) != BlockKind::Audio) continue;
      // The pack starts right after the block's 3-byte ID, and all five bytes of it are cleared:
      // its header byte and its four data bytes.
      const std::size_t pack = block * kDifBlockSize + 3;
      if (frame[pack] == 0x52 || frame[pack] == 0x53) std::fill_n(frame.begin() + static_cast<std::ptrdiff_t>(pack), 5, 0);
    }
  return frames;
}

// ---- running ------------------------------------------------------------------------------------

// Runs the module's graph to its end and checks that the destination was written.
void RunToEnd(TCdm& module, MediaSeeking* seeking) {
  // A fatal failure here returns only from RunToEnd. The callers wrap it in
  // ASSERT_NO_FATAL_FAILURE so their test stops too.
  ASSERT_NE(seeking, nullptr);
  const GraphRunOutcome outcome = RunGraphToEnd(module.graph(), seeking);
  // A failed run prints the event, the result in hex, and the AVI mux's last error.
  ASSERT_TRUE(outcome.succeeded()) << "event " << static_cast<int>(outcome.event) << " result " << std::hex
                                   << static_cast<std::uint32_t>(outcome.result) << " " << module.avimux().lastError();
  ASSERT_TRUE(module.destination().producedDestination()) << module.destination().lastError();
}

// What the sound handlers do after a build: the wrappers keep the file's own rate.
void KeepSoundRate(TCdm& module, std::uint32_t rate) {
  // Both wrappers are set, even when only one of them is linked.
  SetAudioRate(module.acm1(), rate);
  SetAudioRate(module.acm2(), rate);
}

// True only when both pins exist and the output's peer is that very input pin, not just any
// connected one.
bool Linked(const Pin* output, const Pin* input) { return output && input && output->connectedTo() == input; }

// ---- to type 1, to type 2, repair -----------------------------------------------------------------

TEST(ConversionGraphs, ToType1FeedsEverySoundStreamThroughAWrapperAndWritesOneInterleavedStream) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  struct Case {
    const char* name;
    Layout layout;
    std::size_t soundStreams;
  };
  for (const Case c : {Case{"one sound", Layout::Type2, 1}, Case{"two sounds", Layout::Type2TwoSounds, 2}}) {
    SCOPED_TRACE(c.name);
    // Each case writes its own fixture over `from.avi`.
    const fs::path from = MakeAvi(folder, "from.avi", Options(DvFixtureSystem::Pal, 2, "2005-06-12T14:05:33Z"), c.layout);
    const fs::path to = folder / "to.avi";
    TCdm module;
    // Building alone wires the graph, so the links are checked here, before anything runs.
    MediaSeeking* seeking = module.BuildToType1(from.string(), to.string());
    ASSERT_NE(seeking, nullptr);

    AviSplitter& splitter = module.avisplitter();
    DvMuxer& muxer = module.dvmuxer();
    EXPECT_TRUE(Linked(splitter.outputPin(0), &muxer.videoInput()));
    EXPECT_TRUE(Linked(splitter.outputPin(1), module.acm1().inputPin(0)));
    EXPECT_TRUE(Linked(module.acm1().outputPin(0), muxer.soundInput(0)));
    if (c.soundStreams == 2) {
      EXPECT_TRUE(Linked(splitter.outputPin(2), module.acm2().inputPin(0)));
      EXPECT_TRUE(Linked(module.acm2().outputPin(0), muxer.soundInput(1)));
    } else {
      // With one sound stream, the second wrapper is left out of the graph.
      EXPECT_FALSE(module.acm2().inputPin(0)->isConnected());
    }
    // The DV splitter takes no part on this path.
    EXPECT_FALSE(module.dvsplitter().inputPin(0)->isConnected());
    EXPECT_TRUE(Linked(&muxer.output(), module.avimux().inputPin(0)));

    ASSERT_NO_FATAL_FAILURE(RunToEnd(module, seeking));
    const AviFileIndex written = ReadIndex(to);
    // The sound streams all end up inside the frames of a single interleaved stream.
    EXPECT_EQ(StreamTypes(written), "iavs");
    const std::vector<Bytes> sourceFrames = StreamChunks(from);
    const std::vector<Bytes> writtenFrames = StreamChunks(to);
    ASSERT_EQ(writtenFrames.size(), sourceFrames.size());
    // Sound blocks may change, since the muxer writes the sound in again. Header, subcode, VAUX
    // and video blocks must match the source byte for byte.
    EXPECT_EQ(DifferingBlocks(sourceFrames, writtenFrames, {BlockKind::HeaderSubcodeVaux, BlockKind::Video}), 0u);
    const auto probed = Probe(to);
    EXPECT_EQ(CodecLayout(probed), "dvvideo,pcm_s16le");
    ASSERT_FALSE(probed.empty());
    // The number of frames ffprobe decodes must equal the number of source chunks.
    EXPECT_EQ(probed[0]["nb_read_frames"], std::to_string(sourceFrames.size()));
    EXPECT_EQ(FfmpegDecodeAudio(to, 0), FfmpegDecodeAudio(from, 0));
  }
}

TEST(ConversionGraphs, ToType2SplitsTheFramesIntoVideoAndSoundThroughTheWrappers) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  struct Case {
    const char* name;
    std::optional<DvFixtureSystem> system;  // none: the camcorder sample (32 kHz 12-bit, two stereo pairs)
    std::string layout;
    int soundStreams;
  };
  // The camcorder sample's two stereo pairs must come out as two sound streams, each behind its
  // own wrapper.
  const Case cases[] = {
      {"PAL", DvFixtureSystem::Pal, "dvvideo,pcm_s16le", 1},
      {"NTSC", DvFixtureSystem::Ntsc, "dvvideo,pcm_s16le", 1},
      {"camcorder 32 kHz 12-bit", std::nullopt, "dvvideo,pcm_s16le,pcm_s16le", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path from;
    if (c.system) {
      from = MakeAvi(folder, "from.avi", Options(*c.system, 2, "2005-06-12T14:05:33Z"), Layout::Type1);
    } else {
      from = SamplePath(kSampleType1);
      // A sample that is not available is reported and skipped, so the case does not fail.
      if (from.empty()) {
        std::printf("sample not available: %s\n", kSampleType1);
        continue;
      }
    }
    const fs::path to = folder / "to.avi";
    TCdm module;
    MediaSeeking* seeking = module.BuildToType2(from.string(), to.string());
    ASSERT_NE(seeking, nullptr);
    DvSplitter& dv = module.dvsplitter();
    EXPECT_TRUE(Linked(module.avisplitter().outputPin(0), dv.inputPin(0)));
    EXPECT_TRUE(Linked(dv.outputPin(0), module.avimux().inputPin(0)));
    EXPECT_TRUE(Linked(dv.outputPin(1), module.acm1().inputPin(0)));
    // The DV splitter's third output is linked to the second wrapper exactly when the source
    // carries a second stereo pair.
    EXPECT_EQ(Linked(dv.outputPin(2), module.acm2().inputPin(0)), c.soundStreams == 2);
    ASSERT_NO_FATAL_FAILURE(RunToEnd(module, seeking));

    const AviFileIndex written = ReadIndex(to);
    EXPECT_EQ(StreamTypes(written), c.soundStreams == 2 ? "vids,auds,auds" : "vids,auds");
    const std::vector<Bytes> sourceFrames = StreamChunks(from);
    // The type 2 video stream holds the type 1 frames unchanged.
    EXPECT_EQ(StreamChunks(to), sourceFrames);
    const auto probed = Probe(to);
    EXPECT_EQ(CodecLayout(probed), c.layout);
    ASSERT_FALSE(probed.empty());
    EXPECT_EQ(probed[0]["nb_read_frames"], std::to_string(sourceFrames.size()));
    for (int sound = 0; sound < c.soundStreams; ++sound) {
      SCOPED_TRACE(sound);
      const std::vector<std::int16_t> pcm = FfmpegDecodeAudio(to, sound);
      // The decoded sound is checked for being non-empty first, so two empty decodes cannot pass
      // the equality.
      EXPECT_FALSE(pcm.empty());
      EXPECT_EQ(pcm, FfmpegDecodeAudio(from, sound));
    }
  }
}

TEST(ConversionGraphs, RepairType2KeepsTheVideoAndEverySoundStream) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  struct Case {
    const char* name;
    Layout layout;  // ignored for the sample
    bool sample;
    int soundStreams;
  };
  const Case cases[] = {
      {"one sound", Layout::Type2, false, 1},
      {"two sounds", Layout::Type2TwoSounds, false, 2},
      {"camcorder sample", Layout::Type2, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path from;
    if (c.sample) {
      from = SamplePath(kSampleType2);
      if (from.empty()) {
        std::printf("sample not available: %s\n", kSampleType2);
        continue;
      }
    } else {
      from = MakeAvi(folder, "from.avi", Options(DvFixtureSystem::Pal, 2), c.layout);
    }
    const fs::path to = folder / "to.avi";
    TCdm module;
    // RunToEnd asserts that the seeking is not null, so a failed build also stops here.
    ASSERT_NO_FATAL_FAILURE(RunToEnd(module, module.BuildRepairType2(from.string(), to.string())));
    EXPECT_EQ(StreamTypes(ReadIndex(to)), c.soundStreams == 2 ? "vids,auds,auds" : "vids,auds");
    const std::vector<Bytes> sourceFrames = StreamChunks(from);
    EXPECT_EQ(StreamChunks(to), sourceFrames);
    const auto probed = Probe(to);
    EXPECT_EQ(CodecLayout(probed), c.soundStreams == 2 ? "dvvideo,pcm_s16le,pcm_s16le" : "dvvideo,pcm_s16le");
    ASSERT_FALSE(probed.empty());
    EXPECT_EQ(probed[0]["nb_read_frames"], std::to_string(sourceFrames.size()));
    // Every sound stream, not only the first, must decode to the source's samples.
    for (int sound = 0; sound < c.soundStreams; ++sound)
      EXPECT_EQ(FfmpegDecodeAudio(to, sound), FfmpegDecodeAudio(from, sound)) << "sound " << sound;
  }
}

// ---- re-encoding ---------------------------------------------------------------------------------

TEST(ConversionGraphs, RecompressType2FollowsTheSystemRateAndRatioSettings) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  const fs::path from = MakeAvi(folder, "from.avi", Options(DvFixtureSystem::Pal, 2), Layout::Type2);
  struct Case {
    // In these cases StandardDV 0 gives 576 lines at 25/1, and 1 gives 480 lines at 30000/1001.
    // FrequenceDV 0, 1 and 2 give 32000, 44100 and 48000 Hz. RatioDV 1 gives 16:9, and RatioDV 0
    // or 2 give 4:3.
    TCdmSettings settings;
    int height;
    std::string frameRate;
    std::uint32_t sampleRate;
    bool wide;
  };
  const Case cases[] = {
      {{0, 1, 1}, 576, "25/1", 44100, true},
      {{1, 2, 0}, 480, "30000/1001", 48000, false},
      {{0, 0, 2}, 576, "25/1", 32000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "StandardDV " << c.settings.StandardDV << " FrequenceDV " << c.settings.FrequenceDV
                                    << " RatioDV " << c.settings.RatioDV);
    const fs::path to = folder / "to.avi";
    TCdm module;
    module.settings() = c.settings;
    ASSERT_NO_FATAL_FAILURE(RunToEnd(module, module.BuildRecompressType2(from.string(), to.string())));

    const AviFileIndex written = ReadIndex(to);
    ASSERT_EQ(StreamTypes(written), "vids,auds");
    // The header's rate must follow the setting, not the fixture's 48 kHz.
    EXPECT_EQ(StrfSampleRate(written.streams[1]), c.sampleRate);
    const std::vector<Bytes> frames = StreamChunks(to);
    ASSERT_FALSE(frames.empty());
    std::size_t wrongAspect = 0;
    for (const Bytes& frame : frames)
      if (ReadWideScreen(frame, SequencesOf(frame)) != c.wide) ++wrongAspect;
    EXPECT_EQ(wrongAspect, 0u);

    const auto probed = Probe(to);
    ASSERT_EQ(CodecLayout(probed), "dvvideo,pcm_s16le");
    EXPECT_EQ(probed[0]["height"], std::to_string(c.height));
    EXPECT_EQ(probed[0]["r_frame_rate"], c.frameRate);
    EXPECT_EQ(probed[0]["display_aspect_ratio"], c.wide ? "16:9" : "4:3");
    EXPECT_EQ(probed[1]["sample_rate"], std::to_string(c.sampleRate));
    // Two seconds of picture and of sound, each within a frame.
    const double framePeriod = c.height == 576 ? 0.04 : 1001.0 / 30000;
    // The tolerance is just over one frame. Two seconds is 50 PAL frames, or about 60 NTSC frames.
    EXPECT_NEAR(static_cast<double>(frames.size()) * framePeriod, 2.0, framePeriod * 1.01);
    // The decoded samples are divided by two channels and by the rate. For example, 192000 values
    // at 48000 Hz make 2 s.
    const double soundSeconds = static_cast<double>(FfmpegDecodeAudio(to, 0).size()) / 2 / c.sampleRate;
    EXPECT_NEAR(soundSeconds, 2.0, framePeriod * 1.01);
  }
}

// ---- header rewrites ----------------------------------------------------------------------------

TEST(ConversionGraphs, HeaderRewriteShiftsEveryFrameAcrossMidnightAndYearEnd) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  struct Case {
    const char* creationTime;
    Layout layout;
    Datecode firstShifted;
  };
  // The first pair starts half an hour before midnight, and the second an hour before the year's
  // end. One hour later, the first frame falls on the next day or in the next year, as
  // `firstShifted` states.
  const Case cases[] = {
      {"2005-06-12T23:30:33Z", Layout::Type1, {2005, 6, 13, 0, 30, 33}},
      {"2005-06-12T23:30:33Z", Layout::Type2, {2005, 6, 13, 0, 30, 33}},
      {"2005-12-31T23:00:00Z", Layout::Type1, {2006, 1, 1, 0, 0, 0}},
      {"2005-12-31T23:00:00Z", Layout::Type2TwoSounds, {2006, 1, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.creationTime << ", " << LayoutName(c.layout));
    const fs::path from = MakeAvi(folder, "from.avi", Options(DvFixtureSystem::Pal, 2, c.creationTime), c.layout);
    const fs::path to = folder / "to.avi";
    TCdm module;
    MediaSeeking* seeking = module.BuildHeaderRewrite(from.string(), to.string());
    ASSERT_NE(seeking, nullptr);
    DvHeaderRewriteSettings& rewrite = module.dvHeader().settings();
    // Shift is in days, so kOneHour moves every datecode forward by exactly one hour.
    rewrite.Shift = kOneHour;
    rewrite.CopyHeaders = false;
    // The wrappers are set to the fixture's own 48 kHz, as the command sets them after a build.
    KeepSoundRate(module, 48000);
    ASSERT_NO_FATAL_FAILURE(RunToEnd(module, seeking));

    const std::vector<Bytes> sourceFrames = StreamChunks(from);
    const std::vector<Bytes> writtenFrames = StreamChunks(to);
    ASSERT_EQ(writtenFrames.size(), sourceFrames.size());
    const std::vector<FrameFacts> sourceFacts = FactsOf(sourceFrames);
    const std::vector<FrameFacts> writtenFacts = FactsOf(writtenFrames);
    // The first frame's shifted date is compared as text, so a wrong rollover shows plainly in the
    // message.
    EXPECT_EQ(Describe(writtenFacts[0].datecode), Describe(c.firstShifted));
    std::size_t wrong = 0;
    for (std::size_t f = 0; f < writtenFacts.size(); ++f) {
      ASSERT_TRUE(sourceFacts[f].datecode) << f;
      // Each frame expects its own source date moved by an hour, and its timecode unchanged.
      const FrameFacts expected{Moved(*sourceFacts[f].datecode, kOneHour), sourceFacts[f].timecode};
      if (writtenFacts[f] != expected) {
        ++wrong;
        ADD_FAILURE() << "frame " << f << ": " << Describe(writtenFacts[f].datecode);
      }
      // After four mismatches the loop stops, to keep the output short.
      if (wrong > 3) break;
    }
    // The pictures and the sound are untouched; the sound blocks' own date packs say the shifted
    // date like the rest of each frame.
    EXPECT_EQ(DifferingBlocks(WithoutSoundDatePacks(sourceFrames), WithoutSoundDatePacks(writtenFrames),
                              {BlockKind::Audio, BlockKind::Video}),
              0u);
    // Each written frame must still carry AAUX date packs, and what they say must match the
    // datecode ReadRecordingDateTime found.
    for (std::size_t f = 0; f < writtenFrames.size(); ++f) {
      const DvFrameFacts facts = FactsOfFrame(writtenFrames[f]);
      ASSERT_FALSE(facts.aauxDates.empty()) << f;
      ASSERT_EQ(facts.RecordingDate(), Describe(writtenFacts[f].datecode)) << f;
    }

    const AviFileIndex written = ReadIndex(to);
    const auto probed = Probe(to);
    // For type 2 layouts, each separate sound stream must still decode to the source's samples.
    switch (c.layout) {
      case Layout::Type1:
        EXPECT_EQ(StreamTypes(written), "iavs");
        EXPECT_EQ(CodecLayout(probed), "dvvideo,pcm_s16le");
        break;
      case Layout::Type2:
        EXPECT_EQ(StreamTypes(written), "vids,auds");
        EXPECT_EQ(FfmpegDecodeAudio(to, 0), FfmpegDecodeAudio(from, 0));
        break;
      case Layout::Type2TwoSounds:
        EXPECT_EQ(StreamTypes(written), "vids,auds,auds");
        EXPECT_EQ(FfmpegDecodeAudio(to, 0), FfmpegDecodeAudio(from, 0));
        EXPECT_EQ(FfmpegDecodeAudio(to, 1), FfmpegDecodeAudio(from, 1));
        break;
    }
    ASSERT_FALSE(probed.empty());
    EXPECT_EQ(probed[0]["nb_read_frames"], std::to_string(sourceFrames.size()));
  }
}

TEST(ConversionGraphs, HeaderRewriteSetsTheAspectAndKeepsTheLayoutAndSoundRate) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  struct Case {
    Layout layout;
    bool wide;  // the wanted aspect (the source has the other)
  };
  const Case cases[] = {{Layout::Type1, true}, {Layout::Type1, false}, {Layout::Type2, true}, {Layout::Type2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << LayoutName(c.layout) << (c.wide ? " to 16:9" : " to 4:3"));
    // One second at 32 kHz, with the source's aspect set opposite to the wanted one, so every
    // frame must change.
    DvFixtureOptions options = Options(DvFixtureSystem::Pal, 1, "2005-06-12T14:05:33Z", 32000);
    options.wideScreen = !c.wide;
    const fs::path from = MakeAvi(folder, "from.avi", options, c.layout);
    const fs::path to = folder / "to.avi";
    TCdm module;
    MediaSeeking* seeking = module.BuildHeaderRewrite(from.string(), to.string());
    ASSERT_NE(seeking, nullptr);
    DvHeaderRewriteSettings& rewrite = module.dvHeader().settings();
    rewrite.Shift = 0;
    rewrite.CopyHeaders = false;
    rewrite.RewriteAspect = true;
    rewrite.WideScreen = c.wide;
    KeepSoundRate(module, 32000);
    // Only a type 2 source has a separate sound stream for the first wrapper. For type 1, the
    // sound stays inside the frames.
    EXPECT_EQ(module.acm1().inputPin(0)->isConnected(), c.layout == Layout::Type2);
    ASSERT_NO_FATAL_FAILURE(RunToEnd(module, seeking));

    const std::vector<Bytes> sourceFrames = StreamChunks(from);
    const std::vector<Bytes> writtenFrames = StreamChunks(to);
    ASSERT_EQ(writtenFrames.size(), sourceFrames.size());
    std::size_t wrongAspect = 0;
    for (const Bytes& frame : writtenFrames)
      if (ReadWideScreen(frame, SequencesOf(frame)) != c.wide) ++wrongAspect;
    EXPECT_EQ(wrongAspect, 0u);
    // Dates and timecodes are untouched when only the aspect is rewritten.
    EXPECT_EQ(FactsOf(writtenFrames), FactsOf(sourceFrames));
    // Sound and video blocks must equal the source's. Header, subcode and VAUX blocks may differ,
    // since the aspect flag is written among them.
    EXPECT_EQ(DifferingBlocks(sourceFrames, writtenFrames, {BlockKind::Audio, BlockKind::Video}), 0u);

    const AviFileIndex written = ReadIndex(to);
    const auto probed = Probe(to);
    ASSERT_EQ(CodecLayout(probed), "dvvideo,pcm_s16le");
    EXPECT_EQ(probed[0]["display_aspect_ratio"], c.wide ? "16:9" : "4:3");
    EXPECT_EQ(probed[1]["sample_rate"], "32000");
    if (c.layout == Layout::Type1) {
      EXPECT_EQ(StreamTypes(written), "iavs");
    } else {
      ASSERT_EQ(StreamTypes(written), "vids,auds");
      EXPECT_EQ(StrfSampleRate(written.streams[1]), 32000u);
    }
    EXPECT_EQ(FfmpegDecodeAudio(to, 0), FfmpegDecodeAudio(from, 0));
  }
}

// `localtime_r` fills a caller-owned `tm`. Seconds are capped at 59, since `tm_sec` may be 60 and
// the encoder is asked for a plain time.
TDateTime LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           std::min(local.tm_sec, 59))
      .value();
}

TEST(ConversionGraphs, IntroducedDatecodeCountsOneSecondPerSecondOfFramesAndIsNotKeptByTheNextBuild) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  struct Case {
    DvFixtureSystem system;
    double framesPerSecond;
  };
  for (const Case c : {Case{DvFixtureSystem::Pal, 25.0}, Case{DvFixtureSystem::Ntsc, 30000.0 / 1001}}) {
    SCOPED_TRACE(c.framesPerSecond);
    const fs::path from = MakeAvi(folder, "from.avi", Options(c.system, 3, "2005-06-12T14:05:33Z"), Layout::Type2);
    const fs::path introduced = folder / "introduced.avi";
    // The introduced datecode starts at 05:06:07, and each frame's expected seconds are 7 plus the
    // whole seconds elapsed.
    const TDateTime start = TryEncodeDateTime(2010, 3, 4, 5, 6, 7).value();
    TCdm module;
    MediaSeeking* seeking = module.BuildHeaderRewrite(from.string(), introduced.string());
    ASSERT_NE(seeking, nullptr);
    // The start and the flag are set on the rewriter after the build, together with CopyHeaders
    // off.
    module.dvHeader().SetIntroducedDatecode(start);
    module.dvHeader().settings().IntroduceDatecode = true;
    module.dvHeader().settings().CopyHeaders = false;
    KeepSoundRate(module, 48000);
    // The note ends with the current local date and time, formatted with the user's regional
    // settings, and the mux stores it under INFO/IMRV.
    const std::string note =
        "Datecode introduit par Kelvane de Morvik le " + FormatDateTime("ddddd tt", LocalNow(), *UserRegionalSettings());
    ASSERT_EQ(module.avimux().SetProperty("INFO/IMRV", note), S_OK);
    ASSERT_NO_FATAL_FAILURE(RunToEnd(module, seeking));

    const std::vector<Bytes> sourceFrames = StreamChunks(from);
    const std::vector<FrameFacts> facts = FactsOf(StreamChunks(introduced));
    ASSERT_EQ(facts.size(), sourceFrames.size());
    const std::vector<FrameFacts> sourceFacts = FactsOf(sourceFrames);
    std::size_t wrong = 0;
    for (std::size_t f = 0; f < facts.size(); ++f) {
      // Whole seconds since the first frame. For PAL, frames 0 to 24 are second 0 and frame 25 is
      // second 1. For NTSC, frame 29 is at 0.97 s, so second 0, and frame 30 is at 1.001 s, so
      // second 1.
      const auto elapsed = static_cast<int>(std::floor(static_cast<double>(f) / c.framesPerSecond));
      // The fixture lasts 3 s, so 7 plus the elapsed seconds stays below 60 and the minute never
      // carries.
      const FrameFacts expected{Datecode{2010, 3, 4, 5, 6, static_cast<std::uint8_t>(7 + elapsed)}, sourceFacts[f].timecode};
      // Only the first three mismatches are reported, while `wrong` keeps counting them all.
      if (facts[f] != expected && ++wrong <= 3) ADD_FAILURE() << "frame " << f << ": " << Describe(facts[f].datecode);
    }
    EXPECT_EQ(wrong, 0u);
    const CommandResult format =
        RunCommand("ffprobe -v error -show_format " + ShellQuote(introduced.string()));
    // The tag must appear with exactly the note's text, followed by a newline, in ffprobe's format
    // section.
    EXPECT_NE(format.standardOutput.find("TAG:IMRV=" + note + "\n"), std::string::npos) << format.standardOutput;

    // The next command, a 16:9 rewrite on the same module, writes no datecode and no note.
    const fs::path wide = folder / "wide.avi";
    // Building again on the same module must switch IntroduceDatecode off and drop the note.
    seeking = module.BuildHeaderRewrite(from.string(), wide.string());
    ASSERT_NE(seeking, nullptr);
    EXPECT_FALSE(module.dvHeader().settings().IntroduceDatecode);
    DvHeaderRewriteSettings& rewrite = module.dvHeader().settings();
    rewrite.Shift = 0;
    rewrite.CopyHeaders = false;
    rewrite.RewriteAspect = true;
    rewrite.WideScreen = true;
    KeepSoundRate(module, 48000);
    ASSERT_NO_FATAL_FAILURE(RunToEnd(module, seeking));
    const std::vector<Bytes> wideFrames = StreamChunks(wide);
    // The second file keeps the source's own dates and timecodes, not the introduced ones.
    EXPECT_EQ(FactsOf(wideFrames), sourceFacts);
    ASSERT_FALSE(wideFrames.empty());
    EXPECT_EQ(ReadWideScreen(wideFrames.back(), SequencesOf(wideFrames.back())), true);
    // No IMRV tag may appear at all.
    EXPECT_EQ(RunCommand("ffprobe -v error -show_format " + ShellQuote(wide.string())).standardOutput.find("IMRV"),
              std::string::npos);
  }
}

// ---- PAL / NTSC ----------------------------------------------------------------------------------

struct StandardCase {
  const char* name;
  DvFixtureSystem from;
  Layout layout;
  double seconds;
};

// Builds and runs the standard conversion as the NTSC and PAL commands set it up.
void ConvertStandard(TCdm& module, const StandardCase& c, const fs::path& from, const fs::path& to, bool ntsc) {
  // Type 1 and type 2 sources have their own builders, and `ntsc` chooses the target system.
  MediaSeeking* seeking = c.layout == Layout::Type1 ? module.BuildStandardType1(from.string(), to.string(), ntsc)
                                                    : module.BuildStandardType2(from.string(), to.string(), ntsc);
  ASSERT_NE(seeking, nullptr);
  KeepSoundRate(module, 48000);
  // The rewriter's settings are replaced by the standard-conversion ones, built from the confirmed
  // shift in the shared overlay settings' snapshot.
  module.dvHeader().settings() = StandardConversionSettings(SharedOverlaySettings().Snapshot()->confirmedShift);
  ASSERT_NO_FATAL_FAILURE(RunToEnd(module, seeking));
}

void CheckStandardConversion(const StandardCase& c, const fs::path& from, const fs::path& to) {
  // The target is always the other system: PAL goes to NTSC, and NTSC goes to PAL.
  const bool toNtsc = c.from == DvFixtureSystem::Pal;
  const double framePeriod = toNtsc ? 1001.0 / 30000 : 0.04;
  const std::vector<Bytes> sourceFrames = StreamChunks(from);
  const std::vector<Bytes> frames = StreamChunks(to);
  // The source's duration comes from its own frame period. For example, 50 PAL frames × 0.04 s
  // make 2 s.
  const double sourceSeconds =
      static_cast<double>(sourceFrames.size()) * (c.from == DvFixtureSystem::Pal ? 0.04 : 1001.0 / 30000);
  // The output's frame count times its period must match within just over one frame. Two seconds
  // of PAL should give about 60 NTSC frames.
  EXPECT_NEAR(static_cast<double>(frames.size()) * framePeriod, sourceSeconds, framePeriod * 1.01);

  const AviFileIndex written = ReadIndex(to);
  EXPECT_EQ(StreamTypes(written), c.layout == Layout::Type1 ? "iavs" : "vids,auds");
  const auto probed = Probe(to);
  ASSERT_EQ(CodecLayout(probed), "dvvideo,pcm_s16le");
  EXPECT_EQ(probed[0]["width"], "720");
  // The width stays 720 either way, while the height and the frame rate follow the target.
  EXPECT_EQ(probed[0]["height"], toNtsc ? "480" : "576");
  EXPECT_EQ(probed[0]["r_frame_rate"], toNtsc ? "30000/1001" : "25/1");
  EXPECT_EQ(probed[0]["nb_read_frames"], std::to_string(frames.size()));
  EXPECT_EQ(probed[1]["sample_rate"], "48000");
  // The sound lasts as long as the picture (within a frame), and as long as the source's.
  const double soundSeconds = static_cast<double>(FfmpegDecodeAudio(to, 0).size()) / 2 / 48000;
  EXPECT_NEAR(soundSeconds, static_cast<double>(frames.size()) * framePeriod, framePeriod * 1.01);
  EXPECT_NEAR(soundSeconds, static_cast<double>(FfmpegDecodeAudio(from, 0).size()) / 2 / 48000, framePeriod * 1.01);

  std::size_t wrongSystem = 0;
  for (const Bytes& frame : frames)
    if (ReadSystem(frame) != (toNtsc ? DvSystem::System525_60 : DvSystem::System625_50)) ++wrongSystem;
  EXPECT_EQ(wrongSystem, 0u);
  // The pack order is checked only for NTSC output, where source pictures can repeat.
  if (!toNtsc) return;
  // NTSC frames carry the packs of the source frame they show: the source's facts in order, each
  // once or repeated (five pictures make six frames), none left out.
  const std::vector<FrameFacts> sourceFacts = FactsOf(sourceFrames);
  const std::vector<FrameFacts> facts = FactsOf(frames);
  // `next` indexes the source facts expected next. A frame equal to them advances it, a frame
  // equal to the previous source's is a repeat, and any other frame is misplaced. For example,
  // A,A,B,C,C goes 0→1, repeat, →2, →3, repeat.
  std::size_t next = 0;
  std::size_t misplaced = 0;
  for (std::size_t f = 0; f < facts.size(); ++f) {
    if (next < sourceFacts.size() && facts[f] == sourceFacts[next]) {
      ++next;
    } else if (next == 0 || facts[f] != sourceFacts[next - 1]) {
      if (++misplaced <= 3)
        ADD_FAILURE() << "frame " << f << ": " << Describe(facts[f].datecode) << " does not follow source frame "
                      << next;
    }
  }
  EXPECT_EQ(misplaced, 0u);
  EXPECT_GE(next + 1, sourceFacts.size());  // the last source picture may fall after the last whole frame
}

TEST(ConversionGraphs, StandardConversionKeepsTheDurationAndTheNtscFramesCarryTheSourcePacks) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  const StandardCase cases[] = {
      {"PAL type 2 to NTSC", DvFixtureSystem::Pal, Layout::Type2, 2},
      {"PAL type 1 to NTSC", DvFixtureSystem::Pal, Layout::Type1, 2},
      {"NTSC type 2 to PAL", DvFixtureSystem::Ntsc, Layout::Type2, 2},
      {"NTSC type 1 to PAL", DvFixtureSystem::Ntsc, Layout::Type1, 2},
  };
  for (const StandardCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Two seconds before midnight, so the date changes during the 2 s fixture and the order check
    // has to follow the rollover.
    const fs::path from = MakeAvi(folder, "from.avi", Options(c.from, c.seconds, "2005-06-12T23:59:58Z"), c.layout);
    const fs::path to = folder / "to.avi";
    TCdm module;
    // A PAL source is converted to NTSC, and an NTSC source to PAL.
    ConvertStandard(module, c, from, to, c.from == DvFixtureSystem::Pal);
    CheckStandardConversion(c, from, to);
  }
}

TEST(ConversionGraphs, TenSecondsOfPalBecomeTenSecondsOfNtsc) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  const StandardCase c{"PAL type 2 to NTSC, 10 s", DvFixtureSystem::Pal, Layout::Type2, 10};
  const fs::path from = MakeAvi(folder, "from.avi", Options(c.from, c.seconds, "2005-06-12T14:05:33Z"), c.layout);
  const fs::path to = folder / "to.avi";
  TCdm module;
  ConvertStandard(module, c, from, to, true);
  CheckStandardConversion(c, from, to);
  const std::size_t frames = StreamChunks(to).size();
  // Ten seconds at 30000/1001 is 299.7 frames, so 299 to 301 are accepted.
  EXPECT_GE(frames, 299u);
  EXPECT_LE(frames, 301u);
}

// ---- superimposition ------------------------------------------------------------------------------

// Picture `frame` of a file's first video stream, decoded by ffmpeg as top-down BGR rows.
Bytes DecodedPicture(const fs::path& file, int frame) {
  // `select=eq(n\,N)` picks the frame by its index, with the comma escaped for the filter graph.
  // The output is bgr24 raw video on stdout, width × height × 3 bytes.
  const CommandResult result = RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(file.string()) +
                                          " -map 0:v:0 -vf " + ShellQuote("select=eq(n\\," + std::to_string(frame) + ")") +
                                          " -frames:v 1 -f rawvideo -pix_fmt bgr24 -");
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  // A failed decode gives an empty or short buffer, which the counters' size checks report.
  return Bytes(result.standardOutput.begin(), result.standardOutput.end());
}

struct TextPixels {
  std::size_t inside = 0;
  std::size_t outside = 0;
};

// Pixels that turned nearly white where the source was not: the white text, counted inside and
// outside the box where it is expected.
TextPixels CountTextPixels(const Bytes& source, const Bytes& written, int width, int height, int left, int top,
                           int bottom) {
  TextPixels counted;
  // Both pictures must be exactly width × height × 3 bytes. Otherwise a failure is added and zero
  // counts are returned.
  if (source.size() != written.size() || written.size() != static_cast<std::size_t>(width) * height * 3) {
    ADD_FAILURE() << "picture sizes " << source.size() << " and " << written.size();
    return counted;
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
      // A pixel's darkest channel tells how close it is to white. The pixel counts as text when
      // that channel is now at least 200 and has risen by at least 60. For example, 120 to 230
      // counts, but 150 to 205 does not (a rise of 55).
      const int was = std::min({source[at], source[at + 1], source[at + 2]});
      const int now = std::min({written[at], written[at + 1], written[at + 2]});
      if (now < 200 || now - was < 60) continue;
      // "Inside" has no right edge: the box runs from `left` to the picture's border, between
      // `top` and `bottom`.
      if (x >= left && y >= top && y < bottom) ++counted.inside;
      else ++counted.outside;
    }
  return counted;
}

// How many pixels are text (as CountTextPixels tells them) in one written picture and not in the
// other: pictures with the same text differ only by the odd pixel at the edge of the strokes.
std::size_t TextPixelsApart(const Bytes& source1, const Bytes& written1, const Bytes& source2, const Bytes& written2) {
  if (source1.size() != written1.size() || source2.size() != written2.size() || written1.size() != written2.size()) {
    ADD_FAILURE() << "picture sizes differ";
    return 0;
  }
  auto isText = [](const Bytes& source, const Bytes& written, std::size_t at) {
    const int was = std::min({source[at], source[at + 1], source[at + 2]});
    const int now = std::min({written[at], written[at + 1], written[at + 2]});
    return now >= 200 && now - was >= 60;
  };
  std::size_t apart = 0;
  // Steps one BGR triple at a time, and `at + 2 < size` keeps the last triple within range.
  for (std::size_t at = 0; at + 2 < written1.size(); at += 3)
    apart += isText(source1, written1, at) != isText(source2, written2, at) ? 1 : 0;
  return apart;
}

// The peak signal-to-noise ratio of the rows [0, rows) of two BGR pictures of `width` pixels, in dB.
double PeakSignalToNoise(const Bytes& a, const Bytes& b, int width, int rows) {
  // Only the first `rows` rows are compared, since the decoded rows run from the top.
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(rows) * 3;
  if (a.size() < count || b.size() < count) {
    ADD_FAILURE() << "picture sizes " << a.size() << " and " << b.size();
    return 0;
  }
  double squares = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double difference = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    squares += difference * difference;
  }
  // Computed as 10·log10(255² × count / sum of squares) over every channel byte. Identical rows
  // return 99 rather than dividing by zero.
  return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(count) / squares);
}

TEST(ConversionGraphs, SuperimpositionKeepsEveryFramesPacksAndShowsTheTextBottomRight) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  struct Case {
    const char* name;
    DvFixtureSystem system;
    Layout layout;
  };
  const Case cases[] = {
      {"PAL type 1", DvFixtureSystem::Pal, Layout::Type1},
      {"PAL type 2", DvFixtureSystem::Pal, Layout::Type2},
      {"NTSC type 2", DvFixtureSystem::Ntsc, Layout::Type2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool ntsc = c.system == DvFixtureSystem::Ntsc;
    // A 1.2 s fixture starting one second before midnight, so the date changes about a second in,
    // with frames left before and after.
    const fs::path from = MakeAvi(folder, "from.avi", Options(c.system, 1.2, "2005-06-12T23:59:59Z"), c.layout);
    const fs::path to = folder / "to.avi";
    TCdm module;
    MediaSeeking* seeking = c.layout == Layout::Type1 ? module.BuildIncrustType1(from.string(), to.string(), ntsc)
                                                      : module.BuildIncrustType2(from.string(), to.string(), ntsc);
    ASSERT_NE(seeking, nullptr);
    // A type 1 source keeps its sound in the frames, so only type 2 sets the wrappers.
    if (c.layout != Layout::Type1) KeepSoundRate(module, 48000);
    Tdv_Superposer& superposer = module.superposer();
    // Position 900, 900 with right alignment, which the box checks below expect near the bottom
    // right.
    superposer.SetX(900);
    superposer.SetY(900);
    superposer.SetAlignment(static_cast<int>(SuperposerAlignment::Right));
    OverlayFont font;
    font.pointSize = -24;
    font.bold = true;
    // White text, as the near-white test in CountTextPixels needs.
    font.colour = 0xFFFFFF;
    superposer.SetFont(font);
    superposer.SetVisible(true);
    ASSERT_NO_FATAL_FAILURE(RunToEnd(module, seeking));

    const std::vector<Bytes> sourceFrames = StreamChunks(from);
    const std::vector<Bytes> frames = StreamChunks(to);
    ASSERT_EQ(frames.size(), sourceFrames.size());
    const std::vector<FrameFacts> facts = FactsOf(frames);
    EXPECT_EQ(facts, FactsOf(sourceFrames));
    EXPECT_TRUE(facts.back().datecode && facts.back().datecode->day == 13);  // the date changed on the way
    const auto probed = Probe(to);
    ASSERT_EQ(CodecLayout(probed), "dvvideo,pcm_s16le");
    EXPECT_EQ(probed[0]["nb_read_frames"], std::to_string(frames.size()));
    EXPECT_EQ(FfmpegDecodeAudio(to, 0), FfmpegDecodeAudio(from, 0));

    // Each picture shows the date of its own frame: the text changes with the frame whose datecode
    // does, not a frame before or after.
    auto isNextDay = [](const FrameFacts& f) { return f.datecode && f.datecode->day == 13; };
    // The index of the first frame dated on the next day. Two frames before it and one after are
    // needed for the three comparisons.
    const auto dayChange = static_cast<int>(std::find_if(facts.begin(), facts.end(), isNextDay) - facts.begin());
    ASSERT_GE(dayChange, 2);
    ASSERT_LT(dayChange, static_cast<int>(frames.size()) - 1);
    // Decoded pictures are cached, keyed by the path object's address and the frame index. The key
    // is valid because `from` and `to` live through the loop body, and each ffmpeg decode runs at
    // most once.
    std::map<std::pair<const fs::path*, int>, Bytes> pictures;
    auto picture = [&](const fs::path& file, int frame) -> const Bytes& {
      auto [at, made] = pictures.try_emplace({&file, frame});
      if (made) at->second = DecodedPicture(file, frame);
      return at->second;
    };
    auto textApart = [&](int frame1, int frame2) {
      return TextPixelsApart(picture(from, frame1), picture(to, frame1), picture(from, frame2), picture(to, frame2));
    };
    // (about 20 to 45 pixels apart for the same text, 150 for another)
    EXPECT_LT(textApart(dayChange - 2, dayChange - 1), 80u);
    EXPECT_GT(textApart(dayChange - 1, dayChange), 100u);
    EXPECT_LT(textApart(dayChange, dayChange + 1), 80u);

    // Only the video segments with text are coded again: the others are the source's own bytes.
    const DvSystem system = ntsc ? DvSystem::System525_60 : DvSystem::System625_50;
    for (std::size_t frame = 0; frame < frames.size(); ++frame) {
      int kept = 0;
      for (int sequence = 0; sequence < SequencesOf(system); ++sequence)
        for (int segment = 0; segment < kSegmentsPerSequence; ++segment) {
          // A segment counts as kept when its bytes equal the source's at the same offset.
          const std::size_t at = VideoSegmentOffset(sequence, segment);
          kept += std::equal(frames[frame].begin() + static_cast<std::ptrdiff_t>(at),
                             frames[frame].begin() + static_cast<std::ptrdiff_t>(at + kVideoSegmentSize),
                             sourceFrames[frame].begin() + static_cast<std::ptrdiff_t>(at))
                      ? 1
                      : 0;
        }
      // At least 85 % of the segments must be kept, but not all of them, since the text must have
      // changed some. The integer division rounds the bound down.
      EXPECT_GE(kept, VideoSegmentsOf(system) * 85 / 100) << "frame " << frame;
      EXPECT_LT(kept, VideoSegmentsOf(system)) << "frame " << frame;
    }

    const int height = ntsc ? 480 : 576;
    // The first and the last frame carry different dates, and both are checked.
    for (const int frame : {0, static_cast<int>(frames.size()) - 1}) {
      SCOPED_TRACE(frame);
      // The lines end at 90 % of the height, line 2 centred at 90 % of the width, line 1 right-aligned on it.
      const TextPixels text = CountTextPixels(DecodedPicture(from, frame), DecodedPicture(to, frame), 720, height, 460,
                                              height * 9 / 10 - 90, height * 9 / 10 + 8);
      // More than 150 text pixels must lie inside the box, and fewer than 20 outside it.
      EXPECT_GT(text.inside, 150u);
      EXPECT_LT(text.outside, 20u);
      // Above the text the picture is the source's: its own coded video, or where a segment holds a
      // macroblock with text, coded again from the decoded samples rather than through two colour
      // conversions.
      const double above = PeakSignalToNoise(DecodedPicture(from, frame), DecodedPicture(to, frame), 720,
                                             height * 9 / 10 - 90);
      // (through the conversions: 47 dB for PAL, 42 dB for NTSC; the whole frame coded again: 53 dB)
      EXPECT_GT(above, 57.0);
    }
  }
}

// ---- failures ------------------------------------------------------------------------------------

using WritingBuilder = MediaSeeking* (TCdm::*)(const std::string&, const std::string&);
using ReencodingBuilder = MediaSeeking* (TCdm::*)(const std::string&, const std::string&, bool);

// Puts both builder signatures behind one callable, so the failure tests can loop over every
// builder alike.
struct NamedBuilder {
  const char* name;
  std::function<MediaSeeking*(TCdm&, const std::string&, const std::string&)> build;
};

NamedBuilder Writing(const char* name, WritingBuilder builder) {
  // Calls the builder through a pointer to member on whichever module is passed.
  return {name, [builder](TCdm& module, const std::string& from, const std::string& to) { return (module.*builder)(from, to); }};
}

// The `ntsc` flag is bound when the entry is made, so each entry always builds in one direction.
NamedBuilder Reencoding(const char* name, ReencodingBuilder builder, bool ntsc) {
  return {name, [builder, ntsc](TCdm& module, const std::string& from, const std::string& to) {
            return (module.*builder)(from, to, ntsc);
          }};
}

std::vector<NamedBuilder> AllConversionBuilders() {
  // Nine builders. The four re-encoding ones are given mixed `ntsc` flags, so both directions are
  // covered.
  return {Writing("ToType1", &TCdm::BuildToType1),
          Writing("ToType2", &TCdm::BuildToType2),
          Writing("RepairType2", &TCdm::BuildRepairType2),
          Writing("RecompressType2", &TCdm::BuildRecompressType2),
          Writing("HeaderRewrite", &TCdm::BuildHeaderRewrite),
          Reencoding("StandardType1", &TCdm::BuildStandardType1, true),
          Reencoding("StandardType2", &TCdm::BuildStandardType2, false),
          Reencoding("IncrustType1", &TCdm::BuildIncrustType1, false),
          Reencoding("IncrustType2", &TCdm::BuildIncrustType2, true)};
}

TEST(ConversionGraphs, SourcesWithoutStreamsBuildNothingAndWriteNothing) {
  ScratchFolder folder;
  const fs::path text = folder / "notes.avi";
  // Plain text under an .avi name.
  WriteWholeFile(text, Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'A', 'V', 'I', '\n'});
  const fs::path empty = folder / "empty.avi";
  WriteWholeFile(empty, Bytes{});
  const fs::path noStreams = folder / "no_streams.avi";
  // A RIFF AVI with a zeroed 56-byte avih and an empty movi list, but no stream lists.
  WriteWholeFile(noStreams, Riff("AVI ", {List("hdrl", {Chunk("avih", Bytes(56, 0))}), List("movi", {})}));
  struct Case {
    const char* name;
    fs::path source;
  };
  std::vector<Case> cases = {{"text file", text}, {"empty file", empty}, {"AVI without streams", noStreams},
                             {"missing file", folder / "missing.avi"}};
  // Making raw DV needs ffmpeg, so that case is added only when ffmpeg is present. It is not an
  // AVI and must be refused like the rest.
  if (FfmpegAvailable()) cases.push_back({"raw DV", MakeDvFixture(Options(DvFixtureSystem::Pal, 1))});
  for (const Case& c : cases) {
    for (const NamedBuilder& builder : AllConversionBuilders()) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << builder.name);
      const fs::path to = folder / "to.avi";
      TCdm module;
      EXPECT_EQ(builder.build(module, c.source.string(), to.string()), nullptr);
      EXPECT_EQ(module.GraphSeeking(), nullptr);
      // At most one pin on the splitter, so no stream outputs were made.
      EXPECT_LE(module.avisplitter().pinCount(), 1u);
      EXPECT_FALSE(fs::exists(to));
    }
  }
}

TEST(ConversionGraphs, BuildersThatNeedDvRefuseAnAviOfOtherVideo) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  const fs::path other = folder / "mjpeg.avi";
  // A one-second MJPEG test picture with a 48 kHz sine tone, an AVI whose video is not DV.
  const CommandResult made = RunCommand(
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=r=48000 -t 1 "
      "-c:v mjpeg -c:a pcm_s16le " +
      ShellQuote(other.string()));
  ASSERT_EQ(made.exitStatus, 0) << made.standardError;
  for (const NamedBuilder& builder : AllConversionBuilders()) {
    const std::string name = builder.name;
    // These four builders are left out here. The rest work on DV frames and must refuse this file.
    if (name == "ToType1" || name == "ToType2" || name == "RepairType2" || name == "RecompressType2") continue;
    SCOPED_TRACE(name);
    TCdm module;
    EXPECT_EQ(builder.build(module, other.string(), (folder / "to.avi").string()), nullptr);
    EXPECT_GE(module.avisplitter().pinCount(), 3u);  // the file did load: its streams were refused
    EXPECT_FALSE(fs::exists(folder / "to.avi"));
  }
}

// ---- damaged, interrupted and unsuitable sources --------------------------------------------------

// Where the chunks of an AVI file lie, for damaging copies of it.
struct ChunkMap {
  Bytes bytes;
  AviFileIndex index;
  std::size_t idx1 = 0;  // header of idx1
  std::size_t movi = 0;  // header of the movi list

  // Reads the whole file and its index once. The offsets found are those of the first match of
  // each id.
  explicit ChunkMap(const fs::path& avi) : bytes(ReadWholeFile(avi)), index(ReadIndex(avi)) {
    const auto find = [&](const char* id) {
      return static_cast<std::size_t>(std::search(bytes.begin(), bytes.end(), id, id + 4) - bytes.begin());
    };
    idx1 = find("idx1");
    // "movi" is the list type that follows "LIST" and the 4-byte size, so the list header starts 8
    // bytes earlier.
    movi = find("movi") - 8;
  }
  std::size_t header(std::size_t stream, std::size_t chunk) const {
    // Chunk offsets point at the payload, and the 4-byte id and the 4-byte length come just before
    // it.
    return static_cast<std::size_t>(index.chunks[stream][chunk].offset) - 8;
  }
  // The file without its idx1, lengths set to match.
  Bytes withoutIndex() const {
    // Everything from idx1 on is cut. The RIFF length at offset 4 is then set to the new size less
    // the 8-byte RIFF header.
    Bytes copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(idx1));
    PutLE32(copy, 4, static_cast<std::uint32_t>(copy.size() - 8));
    return copy;
  }
};

// No hidden temporary (nor anything else) beside the destination.
std::vector<std::string> FilesIn(const fs::path& folder) {
  // The names are sorted, so the comparison does not depend on directory order.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ConversionGraphs, DamagedAndInterruptedSourcesAreReadWhole) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder made;
  const fs::path good = MakeAvi(made, "good.avi", Options(DvFixtureSystem::Pal, 1), Layout::Type2);
  const ChunkMap map(good);
  ASSERT_EQ(map.index.chunks.size(), 2u);
  // One second of PAL gives 25 video chunks. Chunk 12, in the middle, is the one damaged below.
  ASSERT_EQ(map.index.chunks[0].size(), 25u);
  const std::size_t middle = map.header(0, 12);
  struct Case {
    const char* name;
    Bytes bytes;
    std::size_t frames;
    std::int64_t skipped;
  };
  std::vector<Case> cases;
  {
    Bytes bytes = map.bytes;
    // Frame 12 is given a huge length. With idx1, all 25 frames must still come through, with none
    // skipped.
    PutLE32(bytes, middle + 4, 0x00F0F0F0u);
    cases.push_back({"a damaged length, with idx1", bytes, 25, 0});
  }
  {
    Bytes bytes = map.withoutIndex();
    // With no idx1, the wrong length of 5000 must not cost any of the 25 frames.
    PutLE32(bytes, middle + 4, 5000);
    cases.push_back({"a damaged length, without idx1", bytes, 25, 0});
  }
  {
    // A capture stopped after it had written ten frames' lengths and before it wrote its index.
    Bytes bytes = map.withoutIndex();
    const std::size_t tenth = map.header(0, 10);
    // The RIFF and movi lengths end at the header of frame index 10, as if only ten frames had
    // been counted, yet all 25 frames in the file must be read.
    PutLE32(bytes, 4, static_cast<std::uint32_t>(tenth - 8));
    PutLE32(bytes, map.movi + 4, static_cast<std::uint32_t>(tenth - map.movi - 8));
    cases.push_back({"lengths left by an interrupted capture", bytes, 25, 0});
  }
  {
    Bytes bytes = map.withoutIndex();
    // Frame 12's id and length are overwritten with 0x77 bytes. That frame is lost, 24 remain, and
    // one skip is reported with one text.
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(middle), 8, 0x77);
    cases.push_back({"a header overwritten", bytes, 24, 1});
  }
  // The reference sound, decoded from the undamaged file.
  const std::vector<std::int16_t> wholeSound = FfmpegDecodeAudio(good, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const fs::path from = folder / "from.avi";
    WriteWholeFile(from, c.bytes);
    TCdm module;
    const fs::path to = folder / "to.avi";
    const GraphRunOutcome outcome = RunGraphToEnd(module.graph(), module.BuildToType1(from.string(), to.string()));
    ASSERT_TRUE(outcome.succeeded());
    EXPECT_EQ(outcome.skipped.frames, c.skipped);
    // There is one skip text when a frame was skipped, and none otherwise.
    EXPECT_EQ(outcome.skipped.texts.size(), c.skipped > 0 ? 1u : 0u);
    // What could be read is kept.
    ASSERT_TRUE(module.destination().producedDestination()) << module.destination().lastError();
    EXPECT_EQ(StreamChunks(to).size(), c.frames);
    // The sound comes whole too (less the lost frame's).
    const fs::path wav = folder / "from.wav";
    // The same module is built again to extract the sound into a WAV file.
    const GraphRunOutcome sound = RunGraphToEnd(module.graph(), module.BuildExtractAudio(from.string(), wav.string()));
    ASSERT_TRUE(sound.succeeded());
    if (c.skipped == 0) {
      EXPECT_EQ(FfmpegDecodeAudio(wav, 0), wholeSound);
    }
    // At least 23/25 of the whole sound must be there, so no more than two frames' worth is lost.
    EXPECT_GE(FfmpegDecodeAudio(wav, 0).size() * 25, wholeSound.size() * 23);
    // Only the source and the two outputs are left in the folder.
    EXPECT_EQ(FilesIn(folder.path()), (std::vector<std::string>{"from.avi", "from.wav", "to.avi"}));
  }
}

TEST(ConversionGraphs, SourcesWithoutDvFramesWriteNothing) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder made;
  const ChunkMap map(MakeAvi(made, "good.avi", Options(DvFixtureSystem::Pal, 1), Layout::Type2));
  Bytes notDv = map.bytes;
  for (const AviChunkLocation& frame : map.index.chunks[0])
    for (std::uint64_t i = frame.offset; i < frame.offset + frame.size; ++i) notDv[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  const fs::path soundOnly = made / "sound.avi";
  // A sound-only AVI holding one second of a 48 kHz sine tone.
  const CommandResult sound = RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=r=48000 -t 1 -c:a pcm_s16le " +
                                         ShellQuote(soundOnly.string()));
  ASSERT_EQ(sound.exitStatus, 0) << sound.standardError;
  using Build = MediaSeeking* (TCdm::*)(const std::string&, const std::string&);
  const std::pair<const char*, Build> builders[] = {{"ToType1", &TCdm::BuildToType1}, {"RepairType2", &TCdm::BuildRepairType2}};
  for (const auto& [name, build] : builders) {
    SCOPED_TRACE(name);
    ScratchFolder folder;
    WriteWholeFile(folder / "not_dv.avi", notDv);
    fs::copy_file(soundOnly, folder / "sound.avi");
    const fs::path to = folder / "to.avi";
    {
      // Frames labelled dvsd that hold something else: refused when the run starts, with the reason.
      TCdm module;
      MediaSeeking* seeking = (module.*build)((folder / "not_dv.avi").string(), to.string());
      ASSERT_NE(seeking, nullptr);
      const GraphRunOutcome outcome = RunGraphToEnd(module.graph(), seeking);
      // The refusal comes before the graph starts running.
      EXPECT_FALSE(outcome.started);
      const auto lines = FailureLines(outcome.failures);
      ASSERT_FALSE(lines.empty());
      // The first failure line names the stream and the reason.
      EXPECT_EQ(lines.front(), "stream 0 is labelled DV but its frames are not DV frames");
    }
    {
      // Sound alone: nothing to make DV frames or a type 2 file of.
      TCdm module;
      EXPECT_EQ((module.*build)((folder / "sound.avi").string(), to.string()), nullptr);
    }
    // Neither case leaves a destination or any other file beside the two sources.
    EXPECT_EQ(FilesIn(folder.path()), (std::vector<std::string>{"not_dv.avi", "sound.avi"}));
  }
}

TEST(ConversionGraphs, SuperimpositionWithoutAUsableSoundStreamKeepsTheFramesOwnSound) {
  // NTSC camcorder frames with 32 kHz sound and a sound stream the graph cannot use: the run once
  // waited for ever (the muxer's refusal was lost with the end of the stream), then failed on a
  // sound format the header had announced before the first frame told the real one.
  KELVANE_REQUIRE_SAMPLE(sample, kSampleType2);
  ScratchFolder folder;
  Bytes bytes = ReadWholeFile(sample);
  const auto strh = std::search(bytes.begin() + 200, bytes.end(), "strh", "strh" + 4);  // the sound stream's
  ASSERT_NE(strh, bytes.end());
  // The stream type is the first four bytes of the strh payload, 8 bytes after the id, so "txts"
  // relabels that stream as text.
  std::copy_n("txts", 4, strh + 8);
  const fs::path from = folder / "from.avi";
  WriteWholeFile(from, bytes);
  TCdm module;
  MediaSeeking* seeking = module.BuildIncrustType2(from.string(), (folder / "to.avi").string(), true);
  ASSERT_NE(seeking, nullptr);
  ASSERT_EQ(module.graph().Run(), S_OK);
  GraphEvent event{};
  // The wait is bounded, so a run that hangs fails the test instead of blocking it.
  ASSERT_TRUE(module.graph().WaitForCompletion(60000, &event));
  module.graph().Stop();
  // When the event is not Complete, the first failure's text is shown.
  ASSERT_EQ(event, GraphEvent::Complete) << (module.graph().Failures().empty() ? "" : module.graph().Failures().front().text);
  // Only the source and the destination are left in the folder.
  EXPECT_EQ(FilesIn(folder.path()).size(), 2u);
  FileByteSource file((folder / "to.avi").string());
  const AviFileIndex index = AviFileIndex::Read(file);
  ASSERT_EQ(index.streams.size(), 2u);
  ASSERT_GE(index.streams[1].format.size(), 16u);
  // Offset 4 of the sound stream's WAVEFORMATEX holds its sample rate.
  EXPECT_EQ(ReadLE32(index.streams[1].format, 4), 32000u) << "the frames' own rate";
  // Five video chunks are expected in the written file.
  ASSERT_EQ(index.chunks[0].size(), 5u);
}

TEST(ConversionGraphs, ANewBuildReplacesThePreviousGraphAndResetsTheRewriter) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  const fs::path from = MakeAvi(folder, "from.avi", Options(DvFixtureSystem::Pal, 1), Layout::Type2);
  TCdm module;
  ASSERT_NE(module.BuildHeaderRewrite(from.string(), (folder / "a.avi").string()), nullptr);
  DvHeaderRewriteSettings& rewrite = module.dvHeader().settings();
  // Every field is set by aggregate initialisation, in member order, before the next build.
  rewrite = {true, 1.0, false, true, true, 2.0};
  // A different builder on the same module must leave the rewriter with fresh default settings.
  ASSERT_NE(module.BuildRepairType2(from.string(), (folder / "b.avi").string()), nullptr);
  const DvHeaderRewriteSettings reset{};
  EXPECT_EQ(module.dvHeader().settings().IntroduceDatecode, reset.IntroduceDatecode);
  EXPECT_EQ(module.dvHeader().settings().CopyHeaders, true);
  EXPECT_EQ(module.dvHeader().settings().RewriteAspect, false);
  EXPECT_EQ(module.dvHeader().settings().WideScreen, false);
  EXPECT_EQ(module.dvHeader().settings().Shift, 0.0);
  EXPECT_EQ(module.dvHeader().graph(), nullptr);  // not part of the new graph
}

}  // namespace
}  // namespace kelvane::dshow
