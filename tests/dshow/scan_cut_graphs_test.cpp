// The conversion module's scan, cut and sound graphs built on real files and run to their end.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "dshow/graph/graph_runner.h"
#include "dshow/graphs/conversion_graphs.h"
#include "formats/avi_index.h"
#include "formats/avi_riff.h"
#include "formats/date_time.h"
#include "formats/dv_packs.h"
#include "support/ffmpeg_fixtures.h"
#include "support/riff_builder.h"
#include "support/test_paths.h"

namespace kelvane::dshow {
namespace {

using namespace kelvane::test;

// A recording as the detector reports it: the frame number where it starts and the one just past
// its end, so the ranges of consecutive scenes share their boundary. The defaulted equality lets
// EXPECT_EQ compare whole vectors of scenes.
struct Scene {
  std::uint32_t start;
  std::uint32_t end;
  bool operator==(const Scene&) const = default;
};

// Gives gtest a readable form, such as [25, 75), for printing a vector of scenes when a comparison
// fails.
std::ostream& operator<<(std::ostream& out, const Scene& scene) {
  return out << '[' << scene.start << ", " << scene.end << ')';
}

enum class AviKind { Type1, Type2 };

// Labels SCOPED_TRACE output so a failure inside a loop over both kinds says which file kind it
// came from.
const char* KindName(AviKind kind) { return kind == AviKind::Type1 ? "type 1" : "type 2"; }

// Writes the raw DV stream as a type 1 AVI, or through ffmpeg's stream copy as a type 2 AVI.
std::filesystem::path AviOf(const ScratchFolder& folder, const std::filesystem::path& raw, AviKind kind,
                            const std::string& name) {
  const auto path = folder / name;
  // A type 1 file is built in memory from the whole raw stream and written at once. Either way the
  // path is overwritten when a name is reused, as the date scan test does for both kinds.
  if (kind == AviKind::Type1) WriteWholeFile(path, Type1AviFromRawDv(ReadWholeFile(raw)));
  else CopyIntoAvi(raw, path);
  return path;
}

// 4 s of PAL recorded on 2005-06-12 from 14:05:33, with the date moved a day on at frame 25 and
// another day at frame 75: three recordings, [0, 25), [25, 75) and [75, 100).
std::filesystem::path TwoDateJumps(const ScratchFolder& folder) {
  DvFixtureOptions options;
  options.seconds = 4;
  options.creationTime = "2005-06-12T14:05:33Z";
  Bytes raw = ReadWholeFile(MakeDvFixture(options));
  // 4 s of PAL at 25 frames a second gives 100 frames, each kFrameSize625_50 bytes.
  EXPECT_EQ(raw.size(), 100 * kFrameSize625_50);
  EXPECT_TRUE(ShiftRecordingDates(raw, 25, 1.0));
  // This shift stacks on the first, so frames 75 to 99 end up two days on from frames 0 to 24, and
  // each recording gets its own date.
  EXPECT_TRUE(ShiftRecordingDates(raw, 75, 1.0));
  const auto path = folder / "jumps.dv";
  WriteWholeFile(path, raw);
  return path;
}

// Runs the built graph flat out to its end and stops it.
void RunToTheEnd(TCdm& module, MediaSeeking* seeking) {
  const GraphRunOutcome outcome = RunGraphToEnd(module.graph(), seeking, {}, nullptr, 50);
  // On failure the message holds the graph event and the HRESULT in hex, so the log shows which of
  // the two went wrong.
  EXPECT_TRUE(outcome.succeeded()) << "event " << static_cast<int>(outcome.event) << " result 0x" << std::hex
                                   << static_cast<std::uint32_t>(outcome.result);
}

std::string Probe(const std::filesystem::path& file, const std::string& entries) {
  // Prints the requested fields of each stream on one line, comma-separated and with no section
  // prefix, so a test can compare the whole text, trailing newline included, with a literal such
  // as "dvvideo\npcm_s16le\n".
  return RunCommand("ffprobe -v error -show_entries stream=" + entries + " -of csv=p=0 " + ShellQuote(file.string()))
      .standardOutput;
}

std::string VideoFrameCount(const std::filesystem::path& file) {
  // -count_frames makes ffprobe decode the first video stream and report how many frames it
  // actually read, so the count is checked against the written data rather than a header field. A
  // 250-frame scene gives "250\n".
  return RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 " +
                    ShellQuote(file.string()))
      .standardOutput;
}

// The chunks of one stream of an AVI file, read with our own index.
std::vector<Bytes> StreamChunks(const std::filesystem::path& avi, std::size_t stream) {
  FileByteSource source(avi.string());
  const AviFileIndex index = AviFileIndex::Read(source);
  std::vector<Bytes> chunks;
  // An unreadable file or an out-of-range stream gives an empty vector, so the callers' size
  // checks fail instead of indexing past the end.
  if (!index.ok() || stream >= index.chunks.size()) return chunks;
  for (const AviChunkLocation& chunk : index.chunks[stream]) {
    Bytes bytes(chunk.size);
    // The chunk's size and offset come from the index, so each buffer holds exactly one chunk's
    // payload, as the byte-for-byte comparisons of frames need.
    source.readExact(chunk.offset, bytes);
    chunks.push_back(std::move(bytes));
  }
  return chunks;
}

void RunFfmpeg(const std::string& arguments) {
  // -y lets a rerun overwrite a file left in the scratch folder, and -v error limits stderr to
  // errors, which is what gets printed when the exit status is not zero.
  const CommandResult result = RunCommand("ffmpeg -v error -y " + arguments);
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
}

// An AVI file the AVI Splitter refuses: a RIFF AVI form whose header lists no stream.
Bytes AviWithoutStreams() {
  // A main header of 56 zero bytes declares no streams.
  Bytes avih(56, 0);
  Bytes movi;
  PutText(movi, 0, "movi");
  // The movi list holds only its own tag and no chunks, so the file is a well-formed RIFF AVI form
  // with nothing to play.
  return Riff("AVI ", {List("hdrl", {Chunk("avih", avih)}), Chunk("LIST", movi)});
}

// ---------------------------------------------------------------------------------------------
// Datecode and subtitle scans

TEST(ScanCutGraphs, DateScanFindsTheThreeRecordingsOfEitherType) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  const auto raw = TwoDateJumps(folder);
  // One module serves both file kinds, so each build has to replace the graph the previous run
  // left behind.
  TCdm module;
  for (const AviKind kind : {AviKind::Type1, AviKind::Type2}) {
    SCOPED_TRACE(KindName(kind));
    const auto avi = AviOf(folder, raw, kind, "scan.avi");
    MediaSeeking* seeking = module.BuildScanByDate(avi.string());
    ASSERT_NE(seeking, nullptr);
    // The interface handed back is the one the module then exposes as the graph's own seeking
    // interface.
    EXPECT_EQ(seeking, module.GraphSeeking());
    EXPECT_TRUE(module.detector().inputPin(0)->isConnected());
    EXPECT_TRUE(module.nullrender().inputPin(0)->isConnected());
    // Durations are in 100 ns units: 4 s × 10,000,000 = 40,000,000.
    EXPECT_EQ(seeking->GetDuration(), 4 * 10'000'000);  // what the command shows its progress against
    std::vector<Scene> scenes;
    // The callback is set after the graph is built and before it runs. Each found scene is
    // recorded as its start and end frame numbers.
    module.detector().detector().SetOnSceneFound(
        [&](const FrameInfo& start, const FrameInfo& end) { scenes.push_back({start.frameNumber, end.frameNumber}); });
    RunToTheEnd(module, seeking);
    // The breaks fall exactly on the shifted frames 25 and 75, and the last scene ends at 100, the
    // number of frames in the file.
    EXPECT_EQ(scenes, (std::vector<Scene>{{0, 25}, {25, 75}, {75, 100}}));
  }
}

TEST(ScanCutGraphs, SubtitleScanSendsTheTitleAtEachRecording) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  const auto avi = AviOf(folder, TwoDateJumps(folder), AviKind::Type2, "srt.avi");
  TCdm module;
  MediaSeeking* seeking = module.BuildScanForSrt(avi.string());
  ASSERT_NE(seeking, nullptr);
  struct Title {
    std::uint32_t frame;
    std::string line1;
    std::string line2;
  };
  std::vector<Title> titles;
  DvSceneDetector& detector = module.detector().detector();
  // In this mode a title is shown at the start of each recording. The duration is in seconds: 0.4
  // s × 25 frames a second = 10 frames.
  detector.SetTitleMode(static_cast<int>(TitleMode::EachScene));
  detector.SetTitleDuration(0.4);  // ten frames
  // Each call gives the frame where the text changes and its two lines. A clearing call gives
  // empty lines, which the loop below relies on.
  detector.SetOnTitleChange([&](const FrameInfo& frame, const std::string& line1, const std::string& line2) {
    titles.push_back({frame.frameNumber, line1, line2});
  });
  RunToTheEnd(module, seeking);
  // Shown at the start of each recording for ten frames, then taken away.
  std::vector<std::uint32_t> frames;
  for (const Title& title : titles) frames.push_back(title.frame);
  // Each recording shows its title at its first frame and clears it ten frames later: 0 and 10, 25
  // and 35, 75 and 85.
  EXPECT_EQ(frames, (std::vector<std::uint32_t>{0, 10, 25, 35, 75, 85}));
  ASSERT_EQ(titles.size(), 6u);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    SCOPED_TRACE(titles[i].frame);
    // Events alternate, so even entries show a title and odd entries take it away.
    const bool shown = i % 2 == 0;
    EXPECT_EQ(!titles[i].line1.empty() || !titles[i].line2.empty(), shown);
  }
  // Each recording's title tells its own date.
  EXPECT_NE(titles[0].line1 + titles[0].line2, titles[2].line1 + titles[2].line2);
  EXPECT_NE(titles[2].line1 + titles[2].line2, titles[4].line1 + titles[4].line2);
}

// Both inputs are written directly as bytes, so this test runs without ffmpeg.
TEST(ScanCutGraphs, ScansOfWhatTheSplitterRefusesGiveNoGraph) {
  ScratchFolder folder;
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"text.avi", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'A', 'V', 'I'}},
      {"empty.avi", AviWithoutStreams()},
  };
  TCdm module;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteWholeFile(folder / c.name, c.bytes);
    const std::string path = (folder / c.name).string();
    // A refused build leaves no seeking interface, no splitter outputs (only its input pin
    // remains) and an unconnected Null Renderer, so nothing half-built is left in the module.
    EXPECT_EQ(module.BuildScanByDate(path), nullptr);
    EXPECT_EQ(module.GraphSeeking(), nullptr);
    EXPECT_EQ(module.avisplitter().pinCount(), 1u);  // its input only
    EXPECT_FALSE(module.nullrender().inputPin(0)->isConnected());
    // The same module takes further builds after a failure, and each one fails the same way.
    EXPECT_EQ(module.BuildScanForSrt(path), nullptr);
    EXPECT_EQ(module.avisplitter().pinCount(), 1u);
    EXPECT_EQ(module.BuildScanByContent(path), nullptr);
  }
  // A path that does not exist also gives no graph, without an exception.
  EXPECT_EQ(module.BuildScanByDate((folder / "missing.avi").string()), nullptr);
  EXPECT_EQ(module.BuildScanForSrt((folder / "missing.avi").string()), nullptr);
}

TEST(ScanCutGraphs, ScansOfAFileThatIsNotDvFail) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  const auto picturesAndSound = folder / "mjpeg_sound.avi";
  // The result is an AVI holding MJPEG video and PCM sound, so the splitter accepts it but its
  // video is not DV.
  RunFfmpeg("-f lavfi -i testsrc=size=320x240:rate=25:duration=1 -f lavfi -i sine=duration=1 -c:v mjpeg -c:a pcm_s16le " +
            ShellQuote(picturesAndSound.string()));
  const auto picturesOnly = folder / "mjpeg.avi";
  RunFfmpeg("-f lavfi -i testsrc=size=320x240:rate=25:duration=1 -c:v mjpeg " + ShellQuote(picturesOnly.string()));
  TCdm module;

  // The date scan leaves the splitter's pin 1 (here the sound) on the Null Renderer.
  EXPECT_EQ(module.BuildScanByDate(picturesAndSound.string()), nullptr);
  EXPECT_EQ(module.GraphSeeking(), nullptr);
  EXPECT_FALSE(module.detector().inputPin(0)->isConnected());
  // Three pins: the splitter's input and one output for each of the two streams.
  ASSERT_EQ(module.avisplitter().pinCount(), 3u);
  EXPECT_EQ(module.avisplitter().outputPin(1)->connectedTo(), module.nullrender().inputPin(0));
  // The video output stays unconnected because the detector refused it.
  EXPECT_FALSE(module.avisplitter().outputPin(0)->isConnected());

  // With one stream, pin 1 is the splitter's input: nothing to fall back on.
  EXPECT_EQ(module.BuildScanByDate(picturesOnly.string()), nullptr);
  EXPECT_FALSE(module.nullrender().inputPin(0)->isConnected());

  // The subtitle scan has no fallback.
  EXPECT_EQ(module.BuildScanForSrt(picturesAndSound.string()), nullptr);
  // The splitter keeps its two outputs but none of them is connected.
  EXPECT_EQ(module.avisplitter().pinCount(), 3u);
  EXPECT_FALSE(module.nullrender().inputPin(0)->isConnected());
  EXPECT_FALSE(module.detector().inputPin(0)->isConnected());
}

// ---------------------------------------------------------------------------------------------
// Content scan

TEST(ScanCutGraphs, ContentScanCutsWhereThePictureChanges) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  struct Case {
    const char* name;
    const char* size;
    const char* encoding;
  };
  // Three sources of 25 frames joined: a test card, colour bars, a fractal.
  const Case cases[] = {
      {"dv.avi", "720x576", "-pix_fmt yuv420p -c:v dvvideo"},
      {"mjpeg.avi", "320x240", "-pix_fmt yuvj420p -c:v mjpeg -q:v 3"},
  };
  TCdm module;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto avi = folder / c.name;
    const std::string size = c.size;
    // Each source is cut to 25 frames with its timestamps restarted at zero, so concat joins them
    // back to back into 75 frames. The pictures change at frames 25 and 50.
    RunFfmpeg("-f lavfi -i testsrc=size=" + size + ":rate=25 -f lavfi -i smptebars=size=" + size +
              ":rate=25 -f lavfi -i mandelbrot=size=" + size +
              ":rate=25 -filter_complex "
              "\"[0]trim=end_frame=25,setpts=PTS-STARTPTS[a];[1]trim=end_frame=25,setpts=PTS-STARTPTS[b];"
              "[2]trim=end_frame=25,setpts=PTS-STARTPTS[c];[a][b][c]concat=n=3:v=1:a=0[v]\" -map \"[v]\" " +
              c.encoding + " " + ShellQuote(avi.string()));
    MediaSeeking* seeking = module.BuildScanByContent(avi.string());
    ASSERT_NE(seeking, nullptr);
    // The stamper takes the splitter's first output directly. The decoder needed for the pictures
    // sits after it, in front of the content detector.
    EXPECT_EQ(module.mediaStamper().inputPin(0)->connectedTo(), module.avisplitter().outputPin(0));
    EXPECT_TRUE(module.contentDetector().inputPin(0)->isConnected());  // through the inserted decoder
    EXPECT_EQ(module.contentDetector().outputPin(0)->connectedTo(), module.nullrender().inputPin(0));
    std::vector<std::uint32_t> cuts;
    bool ended = false;
    module.contentDetector().detector().SetOnSceneChange([&](std::uint32_t frame) {
      if (frame != 0) cuts.push_back(frame);  // the first picture is always unlike the blank before it
    });
    module.contentDetector().detector().SetOnEnd([&] { ended = true; });
    RunToTheEnd(module, seeking);
    // The two changes, then the end of the last scene after the last frame.
    EXPECT_EQ(cuts, (std::vector<std::uint32_t>{25, 50, 75}));
    // The end callback must fire once the graph has run to its end.
    EXPECT_TRUE(ended);
  }
}

// ---------------------------------------------------------------------------------------------
// Sound extraction

struct ExtractionCase {
  std::string name;
  std::filesystem::path source;
  int expectedStream;   // the source's sound stream the WAV must hold, as ffmpeg numbers them
  // It is handed to acm1 through SetAudioRate before running, and it must also be the rate of the
  // written WAV.
  std::uint32_t rate;   // the file's own rate, which the handler gives the wrapper
  bool throughWrapper;  // the sound passes acm1 (else the tee)
};

// Builds the extraction, does what the command's handler does, runs it and compares the WAV with
// ffmpeg's decoding of the expected stream.
void ExtractAndCompare(const ExtractionCase& c, const std::filesystem::path& wav) {
  TCdm module;
  MediaSeeking* seeking = module.BuildExtractAudio(c.source.string(), wav.string());
  ASSERT_NE(seeking, nullptr);
  if (c.throughWrapper) {
    EXPECT_TRUE(module.acm1().inputPin(0)->isConnected());
    EXPECT_EQ(module.acm1().outputPin(0)->connectedTo(), module.waveDest().inputPin(0));
    EXPECT_TRUE(module.nullrender().inputPin(0)->isConnected());  // the picture
  } else {
    EXPECT_EQ(module.infinite().outputPin(0)->connectedTo(), module.waveDest().inputPin(0));
    EXPECT_EQ(module.infinite().outputPin(1)->connectedTo(), module.nullrender().inputPin(0));
  }
  // Setting the rate succeeds only when acm1 is on the sound path. On the tee path it gives
  // S_FALSE.
  EXPECT_EQ(SetAudioRate(module.acm1(), c.rate), c.throughWrapper ? S_OK : S_FALSE);
  RunToTheEnd(module, seeking);
  ASSERT_TRUE(std::filesystem::exists(wav));
  // The WAV must be 16-bit stereo PCM at the source's own rate, for example "pcm_s16le,32000,2\n".
  EXPECT_EQ(Probe(wav, "codec_name,sample_rate,channels"), "pcm_s16le," + std::to_string(c.rate) + ",2\n");
  // Both files are decoded by ffmpeg and compared sample by sample, so a sound off by even one
  // sample or one value fails.
  const auto expected = FfmpegDecodeAudio(c.source, c.expectedStream);
  ASSERT_FALSE(expected.empty());
  const auto written = FfmpegDecodeAudio(wav, 0);
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected);
}

TEST(ScanCutGraphs, ExtractedSoundIsTheFilesFirstSound) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  std::vector<ExtractionCase> cases;
  struct Source {
    DvFixtureSystem system;
    int rate;
  };
  // Two PAL rates and one NTSC rate, each written as a type 1 and a type 2 file, give six cases.
  for (const Source s : {Source{DvFixtureSystem::Pal, 48000}, Source{DvFixtureSystem::Pal, 32000},
                         Source{DvFixtureSystem::Ntsc, 48000}}) {
    DvFixtureOptions options;
    options.system = s.system;
    options.seconds = 1;
    options.audioRate = s.rate;
    options.sound = DvFixtureSound::Noise;
    const auto raw = MakeDvFixture(options);
    const std::string tag = (s.system == DvFixtureSystem::Pal ? "pal" : "ntsc") + std::to_string(s.rate);
    const auto rate = static_cast<std::uint32_t>(s.rate);
    cases.push_back({"type 1 " + tag, AviOf(folder, raw, AviKind::Type1, "t1_" + tag + ".avi"), 0, rate, true});
    cases.push_back({"type 2 " + tag, AviOf(folder, raw, AviKind::Type2, "t2_" + tag + ".avi"), 0, rate, true});
  }
  // Two sound streams that differ: the first is taken.
  DvFixtureOptions options;
  options.seconds = 1;
  const auto raw = MakeDvFixture(options);
  const auto toneFirst = folder / "tone_first.avi";
  // The maps put the 1 kHz tone before the camera sound, so the first sound stream differs from
  // what the DV frames carry, and only taking the first stream matches.
  RunFfmpeg("-i " + ShellQuote(raw.string()) +
            " -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=1 -map 0:v -map 1:a -map 0:a -c:v copy -c:a "
            "pcm_s16le -ac 2 " +
            ShellQuote(toneFirst.string()));
  cases.push_back({"type 2, tone then camera sound", toneFirst, 0, 48000, true});
  // Sound only: through the tee, the Null Renderer on its second branch.
  const auto soundOnly = folder / "sound_only.avi";
  // 44.1 kHz is not a DV sound rate, and with no video the sound is routed through the tee.
  RunFfmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 2 -c:a pcm_s16le " +
            ShellQuote(soundOnly.string()));
  cases.push_back({"sound only", soundOnly, 0, 44100, false});

  for (const ExtractionCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExtractAndCompare(c, folder / "out.wav");
    // Removing the WAV keeps one case's output from counting as the next case's result.
    std::filesystem::remove(folder / "out.wav");
  }
}

TEST(ScanCutGraphs, FileWithoutSoundGivesNoExtraction) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  DvFixtureOptions options;
  options.seconds = 1;
  options.sound = DvFixtureSound::None;
  const auto pictureOnly = AviOf(folder, MakeDvFixture(options), AviKind::Type2, "silent.avi");
  const auto mjpeg = folder / "mjpeg.avi";
  RunFfmpeg("-f lavfi -i testsrc=size=320x240:rate=25:duration=1 -c:v mjpeg " + ShellQuote(mjpeg.string()));
  WriteWholeFile(folder / "text.avi", Bytes{'n', 'o', 't', ' ', 'A', 'V', 'I'});
  TCdm module;
  for (const auto& source : {pictureOnly, mjpeg, folder / "text.avi"}) {
    SCOPED_TRACE(source.filename().string());
    const auto wav = folder / "out.wav";
    // A file with no sound, a sound-less MJPEG file and a text file all give no graph.
    EXPECT_EQ(module.BuildExtractAudio(source.string(), wav.string()), nullptr);
    EXPECT_EQ(module.GraphSeeking(), nullptr);
    // The graph is reset between sources so each build starts from an empty module.
    module.ResetGraph();
    // No WAV file may appear when the build fails.
    EXPECT_FALSE(std::filesystem::exists(wav));
  }
}

// ---------------------------------------------------------------------------------------------
// Scene cuts

// 21 s of PAL with the timecode counting from 00:00:00:00 and two-tone sound.
std::filesystem::path CutSource() {
  DvFixtureOptions options;
  // 21 s gives 525 frames at 25 frames a second.
  options.seconds = 21;
  options.creationTime = "2005-06-12T14:05:33Z";
  options.timecode = "00:00:00:00";
  options.sound = DvFixtureSound::Noise;
  return MakeDvFixture(options);
}

// Frames 250 to 499 run from 10 s to just before 20 s, whose timecodes are 00:00:10:00 to
// 00:00:19:24.
constexpr std::int64_t kFirstFrame = 250;  // scene 3 of [0, 100), [100, 250), [250, 500), [500, 525)
constexpr std::int64_t kEndFrame = 500;

// What the cut command does for one scene: positions from the file's frame rate, then the builder,
// then the positions on the seeking interface it hands back.
MediaSeeking* BuildSceneCut(TCdm& module, const std::filesystem::path& source, const std::filesystem::path& destination,
                            AviKind kind, std::int64_t firstFrame, std::int64_t endFrame) {
  FileByteSource bytes(source.string());
  const AviFileIndex index = AviFileIndex::Read(bytes);
  EXPECT_TRUE(index.ok());
  if (!index.ok() || index.streams.empty()) return nullptr;
  // The rate over the scale of the first stream gives frames per second, for example 25 / 1 = 25.
  const double frameRate = static_cast<double>(index.streams[0].rate) / index.streams[0].scale;
  // One frame lasts 10,000,000 / 25 = 400,000 units of 100 ns, so frame 250 starts at 100,000,000
  // and frame 500 at 200,000,000.
  const std::int64_t frameDuration = std::llround(10'000'000.0 / frameRate);
  const std::int64_t start = firstFrame * frameDuration;
  const std::int64_t stop = endFrame * frameDuration;
  MediaSeeking* seeking = kind == AviKind::Type1 ? module.BuildCutType1(source.string(), destination.string())
                                                 : module.BuildCutType2(source.string(), destination.string());
  if (!seeking) return nullptr;
  // For a cut, the interface handed back belongs to the Null Renderer rather than to the splitter.
  EXPECT_EQ(seeking, module.nullrender().seeking());
  // Positions are set only after the builder returns, on the interface it gave, as the cut command
  // does.
  EXPECT_EQ(seeking->SetPositions(start, stop), S_OK);
  return seeking;
}

Timecode TimecodeOfPalFrame(std::int64_t frame) {
  // Splits a PAL frame number into hours, minutes, seconds and frames at 25 frames a second. For
  // example, 499 gives 499 / 25 = 19 s with 499 % 25 = 24 frames left, so 00:00:19:24.
  return {static_cast<std::uint8_t>(frame / 25 / 3600), static_cast<std::uint8_t>(frame / 25 / 60 % 60),
          static_cast<std::uint8_t>(frame / 25 % 60), static_cast<std::uint8_t>(frame % 25)};
}

// The written frames are the source's frames 250 to 499, as their timecodes and bytes show.
void ExpectSceneFrames(const std::vector<Bytes>& written, const std::vector<Bytes>& source) {
  // 500 - 250 = 250 frames exactly: none missing and none extra at either end of the scene.
  ASSERT_EQ(written.size(), static_cast<std::size_t>(kEndFrame - kFirstFrame));
  ASSERT_GE(source.size(), static_cast<std::size_t>(kEndFrame));
  std::size_t wrongTimecodes = 0;
  std::size_t differentFrames = 0;
  for (std::size_t i = 0; i < written.size(); ++i) {
    const std::int64_t sourceFrame = kFirstFrame + static_cast<std::int64_t>(i);
    // Mismatches are counted instead of asserted one by one, so a wrong cut reports two totals
    // rather than hundreds of lines.
    if (ReadTimecode(written[i], kSequences625_50) != TimecodeOfPalFrame(sourceFrame)) ++wrongTimecodes;
    if (written[i] != source[static_cast<std::size_t>(sourceFrame)]) ++differentFrames;
  }
  EXPECT_EQ(wrongTimecodes, 0u);
  EXPECT_EQ(differentFrames, 0u);
  // The first and last timecodes are checked as literals too, so they do not rest only on
  // TimecodeOfPalFrame.
  EXPECT_EQ(ReadTimecode(written.front(), kSequences625_50), (Timecode{0, 0, 10, 0}));
  EXPECT_EQ(ReadTimecode(written.back(), kSequences625_50), (Timecode{0, 0, 19, 24}));
}

TEST(ScanCutGraphs, CutOfAType1FileWritesExactlyTheSceneFrames) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  const auto source = AviOf(folder, CutSource(), AviKind::Type1, "source.avi");
  const auto scene = folder / "scene3.avi";
  TCdm module;
  MediaSeeking* seeking = BuildSceneCut(module, source, scene, AviKind::Type1, kFirstFrame, kEndFrame);
  ASSERT_NE(seeking, nullptr);
  // These equal the values worked out in BuildSceneCut: 250 × 400,000 and 500 × 400,000.
  EXPECT_EQ(seeking->GetCurrentPosition(), 100'000'000);
  EXPECT_EQ(seeking->GetStopPosition(), 200'000'000);
  // The tee's second output ends on the Null Renderer.
  EXPECT_EQ(module.infinite().outputPin(1)->connectedTo(), module.nullrender().inputPin(0));
  RunToTheEnd(module, seeking);
  ASSERT_TRUE(module.destination().producedDestination()) << module.destination().lastError();
  ExpectSceneFrames(StreamChunks(scene, 0), StreamChunks(source, 0));
  FileByteSource bytes(scene.string());
  const AviFileIndex written = AviFileIndex::Read(bytes);
  ASSERT_EQ(written.streams.size(), 1u);
  // A type 1 cut keeps the single interleaved DV stream.
  EXPECT_EQ(written.streams[0].type, RiffId::Iavs);
  EXPECT_EQ(VideoFrameCount(scene), "250\n");
}

TEST(ScanCutGraphs, CutOfAType2FileWritesTheSceneVideoAndItsSound) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  const auto raw = CutSource();
  const auto oneSound = folder / "one_sound.avi";
  CopyIntoAvi(raw, oneSound);
  const auto twoSounds = folder / "two_sounds.avi";
  // A tone as the second sound: the frames can carry one stereo pair, the first stream's.
  RunFfmpeg("-i " + ShellQuote(raw.string()) +
            " -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=21 -map 0:v -map 0:a -map 1:a -c:v copy -c:a "
            "pcm_s16le -ac 2 " +
            ShellQuote(twoSounds.string()));
  const std::vector<Bytes> sourceFrames = StreamChunks(oneSound, 0);
  // The sound of frames 250 to 499: 1920 stereo samples a frame at 48 kHz.
  const std::vector<std::int16_t> sourceSound = FfmpegDecodeAudio(oneSound, 0);
  // 48,000 / 25 = 1,920 samples a frame, two channels each, so frame 500 ends at sample value 500
  // × 3,840 = 1,920,000.
  ASSERT_GE(sourceSound.size(), static_cast<std::size_t>(kEndFrame * 1920 * 2));
  // The scene's sound runs from 250 × 3,840 = 960,000 to 1,920,000.
  const std::vector<std::int16_t> sceneSound(sourceSound.begin() + kFirstFrame * 1920 * 2,
                                             sourceSound.begin() + kEndFrame * 1920 * 2);
  struct Case {
    std::filesystem::path source;
    bool secondWrapper;
  };
  for (const Case& c : {Case{oneSound, false}, Case{twoSounds, true}}) {
    SCOPED_TRACE(c.source.filename().string());
    const auto scene = folder / "scene3.avi";
    TCdm module;
    MediaSeeking* seeking = BuildSceneCut(module, c.source, scene, AviKind::Type2, kFirstFrame, kEndFrame);
    ASSERT_NE(seeking, nullptr);
    // acm1 feeds the muxer's first sound input in both cases.
    EXPECT_EQ(module.acm1().outputPin(0)->connectedTo(), module.dvmuxer().soundInput(0));
    // acm2 is connected only when the source has a second sound stream.
    EXPECT_EQ(module.acm2().inputPin(0)->isConnected(), c.secondWrapper);
    EXPECT_EQ(module.infinite().outputPin(1)->connectedTo(), module.nullrender().inputPin(0));
    RunToTheEnd(module, seeking);
    ASSERT_TRUE(module.destination().producedDestination()) << module.destination().lastError();
    EXPECT_EQ(Probe(scene, "codec_name"), "dvvideo\npcm_s16le\n");
    EXPECT_EQ(VideoFrameCount(scene), "250\n");
    ExpectSceneFrames(StreamChunks(scene, 0), sourceFrames);
    const auto writtenSound = FfmpegDecodeAudio(scene, 0);
    EXPECT_EQ(writtenSound.size(), sceneSound.size());
    // The written sound must equal the slice of the camera sound, which shows the tone was not
    // muxed in.
    EXPECT_TRUE(writtenSound == sceneSound);
  }
}

// The file is written directly as bytes, so no ffmpeg is needed.
TEST(ScanCutGraphs, Type2CutNeedsTheSplitterOutputs) {
  ScratchFolder folder;
  WriteWholeFile(folder / "empty.avi", AviWithoutStreams());
  TCdm module;
  EXPECT_EQ(module.BuildCutType2((folder / "empty.avi").string(), (folder / "scene.avi").string()), nullptr);
  EXPECT_EQ(module.GraphSeeking(), nullptr);
  // The failed build leaves only the splitter's input pin.
  EXPECT_EQ(module.avisplitter().pinCount(), 1u);
  module.ResetGraph();
  // No destination file is created when the build fails.
  EXPECT_FALSE(std::filesystem::exists(folder / "scene.avi"));
}

TEST(ScanCutGraphs, Type1CutNeedsTheInterleavedDvStream) {
  // A type 1 cut copies the interleaved DV stream as it is: a file of sound, or of separate DV
  // video, would give a file that holds no DV frames, once written as if it were one.
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  const auto sound = folder / "sound.avi";
  RunFfmpeg("-f lavfi -i sine=r=48000:duration=1 -c:a pcm_s16le " + ShellQuote(sound.string()));
  DvFixtureOptions options;
  options.seconds = 1;
  const auto type2 = AviOf(folder, MakeDvFixture(options), AviKind::Type2, "type2.avi");
  // A sound-only file and a type 2 DV file must both be refused, and neither may leave a
  // destination file behind.
  for (const auto& source : {sound, type2}) {
    SCOPED_TRACE(source.filename().string());
    TCdm module;
    EXPECT_EQ(module.BuildCutType1(source.string(), (folder / "scene.avi").string()), nullptr);
    module.ResetGraph();
    EXPECT_FALSE(std::filesystem::exists(folder / "scene.avi"));
  }
}

}  // namespace
}  // namespace kelvane::dshow
