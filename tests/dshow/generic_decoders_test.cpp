// Non-DV video and sound rendered through the decompressors the graph inserts: frames and samples against ffmpeg's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <ostream>

#include "dshow/filters/avi_splitter.h"
#include "dshow/filters/file_source.h"
#include "dshow/filters/generic_audio_decoder.h"
#include "dshow/filters/generic_video_decoder.h"
#include "dshow/graph/filter_graph.h"
#include "dshow/graph/filter_registry.h"
#include "dshow/graph/renderer_filter.h"
#include "formats/le_bytes.h"
#include "support/ffmpeg_fixtures.h"
#include "support/riff_builder.h"
#include "support/test_paths.h"

namespace kelvane::dshow {
namespace {

using namespace kelvane::test;

// Checks that intelligent connection inserts the generic video and audio decompressors for non-DV
// AVI streams, and that what they deliver matches ffmpeg's own decoding. Fixture files come from
// the ffmpeg command line, made once per run into a shared scratch folder, or are built byte by
// byte with the RIFF helpers. RenderAndPlay wires file source, AVI splitter and a callback sink,
// lets RenderStream fill in the filters between them, plays to the end and records every sample
// with its times. Video cases compare frames and timestamps with ffmpeg's pictures. Damage cases
// check frame counts and times. Audio cases compare 16-bit samples. Table cases check which types
// each decoder's CheckInputType accepts. Times are in 100 ns units, so one frame at 25 per second
// is 10,000,000 / 25 = 400,000.
constexpr std::int64_t kPeriod25 = 400000;
// ffmpeg's test pattern with its colours turning once a second: every frame differs clearly from the next.
constexpr const char* kMovingPicture = "testsrc=size=320x240:rate=25,hue=H=2*PI*t";

// Test names from the table rows.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& tested) {
  // gtest needs parameter names that are unique and made only of letters, digits and underscores;
  // every row's name here is CamelCase.
  return tested.param.name;
}

// Failure messages name the table row.
template <typename Case>
requires requires(const Case& row) { row.name; }
// Found by argument-dependent lookup when gtest prints a parameter; the requires clause keeps this
// template from matching types that have no name member.
void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

// Intelligent connection finds the decompressors through the registry (as the program registers them).
void RegisterDecompressors() {
  // Both are added at merit 500. RenderAndPlay calls this before every render, so the registry
  // receives the same entries again on each call.
  FilterRegistry::Instance().add({"Video Decompressor", 500, [] { return std::make_shared<GenericVideoDecoder>(); }});
  FilterRegistry::Instance().add({"Audio Decompressor", 500, [] { return std::make_shared<GenericAudioDecoder>(); }});
}

// Files made by the ffmpeg program once per test run, in a folder removed at exit.
const std::filesystem::path& FixtureFolder() {
  // A function-local static, so the folder is created on the first call and every test in the run
  // shares it.
  static ScratchFolder folder;
  return folder.path();
}

bool FfmpegHasEncoder(const std::string& name) {
  // Static, so ffmpeg -encoders runs once per run. The spaces around the name stop partial
  // matches: " mpeg4 " does not match inside " msmpeg4 ".
  static const std::string encoders = RunCommand("ffmpeg -hide_banner -encoders").standardOutput;
  return encoders.find(" " + name + " ") != std::string::npos;
}

// Runs ffmpeg with `arguments` into `name` in the fixture folder (once); empty path when ffmpeg fails.
std::filesystem::path MakeWithFfmpeg(const std::string& name, const std::string& arguments) {
  // Keyed by file name only: a second call with the same name returns the first path even if its
  // arguments differ.
  static std::map<std::string, std::filesystem::path> made;
  // A failed run stores nothing, so the next call with that name runs ffmpeg again.
  if (auto found = made.find(name); found != made.end()) return found->second;
  const std::filesystem::path path = FixtureFolder() / name;
  // -nostdin keeps ffmpeg from reading the terminal and -y lets it overwrite a leftover file; the
  // output path is always the last argument.
  const CommandResult result = RunCommand("ffmpeg -nostdin -v error -y " + arguments + " " + ShellQuote(path.string()));
  if (result.exitStatus != 0) {
    ADD_FAILURE() << "ffmpeg failed for " << name << ": " << result.standardError;
    return {};
  }
  return made[name] = path;
}

// A view into the string's buffer: it is valid only while the string lives and is unchanged.
std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Mean absolute byte difference. `b` must be at least as long as `a`. For a = {10, 20} and b =
// {12, 17} it gives (2 + 3) / 2 = 2.5. An empty `a` gives 0/0, which is NaN, and NaN fails every
// EXPECT_LT below.
double MeanDifference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int{a[i]} - int{b[i]});
  return sum / static_cast<double>(a.size());
}

// One delivered sample. start and stop stay -1 when the sample carries no time.
struct Received {
  std::vector<std::uint8_t> bytes;
  std::int64_t start = -1;
  std::int64_t stop = -1;
};

// The defaults of E_FAIL and ErrorAbort mean a result that never got rendered or played never
// looks like a success.
struct RenderResult {
  std::vector<std::string> filterTypes;
  MediaType type;
  std::vector<Received> samples;
  HRESULT rendered = E_FAIL;
  bool completed = false;
  GraphEvent event = GraphEvent::ErrorAbort;
};

// Renders the first stream of `major` of an AVI file to a sink accepting `accepts`, and plays it to the end.
RenderResult RenderAndPlay(const std::filesystem::path& avi, MajorType major,
                           const std::function<bool(const MediaType&)>& accepts,
                           std::optional<std::int64_t> startPosition = std::nullopt) {
  RegisterDecompressors();
  RenderResult result;
  FilterGraph graph;
  graph.SetUseReferenceClock(false);
  auto source = std::make_shared<FileSourceFilter>();
  auto splitter = std::make_shared<AviSplitter>();
  auto sink = std::make_shared<CallbackRenderer>(
      "sink",
      [&](const MediaType& type, MediaSample& sample) {
        result.type = type;
        Received received;
        received.bytes.assign(sample.data().begin(), sample.data().end());
        if (sample.time()) {
          received.start = sample.time()->start;
          received.stop = sample.time()->stop;
        }
        result.samples.push_back(std::move(received));
        return S_OK;
      },
      accepts);
  graph.AddFilter(source, "source");
  graph.AddFilter(splitter, "splitter");
  graph.AddFilter(sink, "sink");
  EXPECT_EQ(source->Load(avi.string()), S_OK);
  // Only source-to-splitter is connected by hand. The path from the splitter's `major` output to
  // the sink is left to RenderStream.
  EXPECT_EQ(graph.ConnectDirect(*source->outputPin(0), *splitter->inputPin(0)), S_OK);
  result.rendered = graph.RenderStream(*splitter, major, nullptr, sink.get());
  // Filter types are gathered before the failure return, so a test can still see which filters the
  // graph added.
  for (const auto& filter : graph.filters()) result.filterTypes.push_back(filter->typeName());
  // When rendering fails, nothing is played and completed stays false.
  if (Failed(result.rendered)) return result;
  // The position is set after the graph is built and before Run, so playback begins at the sought
  // time.
  if (startPosition) {
    EXPECT_EQ(graph.Seeking()->SetPositions(*startPosition, std::nullopt), S_OK);
  }
  EXPECT_EQ(graph.Run(), S_OK);
  result.completed = graph.WaitForCompletion(120000, &result.event);
  // Stop runs whether or not the wait reported completion, leaving the graph stopped before it is
  // destroyed.
  graph.Stop();
  return result;
}

// Sink predicates: the video sink takes only RGB24 and the sound sink only PCM, forcing a decoder
// into the path.
bool IsRgb24(const MediaType& type) { return type.major == MajorType::Video && type.subtype == Subtype::Rgb24; }
bool IsPcm(const MediaType& type) { return type.major == MajorType::Audio && type.subtype == Subtype::Pcm; }

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// ---------------------------------------------------------------------------------------------
// Video: every frame, in order, as ffmpeg decodes it.

struct VideoCase {
  const char* name;
  const char* encoder;  // ffmpeg's encoder, to skip the case when this ffmpeg lacks it
  const char* arguments;
};

// Two seconds of the moving pattern (and a sound stream) in an AVI file, as the case encodes it.
std::filesystem::path MovingPictureAvi(const VideoCase& c) {
  // Two lavfi inputs, the moving pattern and a sine, so the file also holds a sound stream and
  // RenderStream has to pick the video one. -t 2 limits the output to two seconds, and the sound
  // is stored as 16-bit PCM. The file is cached by case name.
  return MakeWithFfmpeg(std::string(c.name) + ".avi", "-f lavfi -i " + ShellQuote(kMovingPicture) +
                                                          " -f lavfi -i sine -t 2 " + std::string(c.arguments) +
                                                          " -c:a pcm_s16le");
}

// ffmpeg's pictures of the file's video stream, bottom-up blue-green-red rows, all in one string.
std::string FfmpegPictures(const std::filesystem::path& avi) {
  // -map 0:v:0 takes the first video stream. Passthrough timing keeps each decoded frame without
  // dropping or duplicating any. bgr24 with vflip gives bottom-up rows in blue-green-red order,
  // the same layout the RGB24 sink receives.
  const CommandResult theirs = RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(avi.string()) +
                                          " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt bgr24 -vf vflip -");
  EXPECT_EQ(theirs.exitStatus, 0) << theirs.standardError;
  return theirs.standardOutput;
}

class VideoDecompressor : public ::testing::TestWithParam<VideoCase> {};

TEST_P(VideoDecompressor, RenderStreamInsertsItAndGivesEveryFrameAsFfmpegDecodesIt) {
  KELVANE_REQUIRE_FFMPEG();
  const VideoCase& c = GetParam();
  // Cases whose encoder this ffmpeg build lacks are skipped, not failed.
  if (!FfmpegHasEncoder(c.encoder)) GTEST_SKIP() << "ffmpeg has no " << c.encoder << " encoder";
  const std::filesystem::path avi = MovingPictureAvi(c);
  ASSERT_FALSE(avi.empty());

  const RenderResult result = RenderAndPlay(avi, MajorType::Video, IsRgb24);
  ASSERT_EQ(result.rendered, S_OK);
  EXPECT_TRUE(Contains(result.filterTypes, "Video Decompressor"));
  ASSERT_TRUE(result.completed);
  EXPECT_EQ(result.event, GraphEvent::Complete);
  EXPECT_EQ(result.type.videoWidth(), 320);
  EXPECT_EQ(result.type.videoHeight(), 240);
  // The sink's type must carry the 25 per second period: 400,000 units per frame.
  EXPECT_EQ(result.type.avgTimePerFrame(), kPeriod25);

  // -count_frames makes ffprobe decode and count the video frames. Equality with the sample count
  // means no frame was dropped or doubled.
  const CommandResult probe = RunCommand(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=nb_read_frames -of csv=p=0 " +
      ShellQuote(avi.string()));
  ASSERT_EQ(probe.exitStatus, 0) << probe.standardError;
  const std::size_t frames = std::stoul(probe.standardOutput);
  ASSERT_EQ(result.samples.size(), frames);

  const std::string theirs = FfmpegPictures(avi);
  // 320 × 240 × 3 = 230,400 bytes per picture, so for example 50 frames make 11,520,000 bytes of
  // ffmpeg output.
  const std::size_t pictureSize = 320u * 240 * 3;
  ASSERT_EQ(theirs.size(), pictureSize * frames);
  const std::span<const std::uint8_t> reference = BytesOf(theirs);
  for (std::size_t i = 0; i < frames; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    ASSERT_EQ(result.samples[i].bytes.size(), pictureSize);
    // The same decoder; the colour conversion may round differently, never by much. A picture out
    // of order differs by more than ten: the pattern's colours turn from frame to frame.
    EXPECT_LT(MeanDifference(result.samples[i].bytes, reference.subspan(i * pictureSize, pictureSize)), 1.0);
    // Frames at the stream's period from the first one, in order, whatever order they were stored in.
    EXPECT_EQ(result.samples[i].start, static_cast<std::int64_t>(i) * kPeriod25);
    // Each frame ends where the next begins: frame 3 runs from 1,200,000 to 1,600,000.
    EXPECT_EQ(result.samples[i].stop, static_cast<std::int64_t>(i + 1) * kPeriod25);
  }
}

// The B-frame cases store frames out of display order, so they check the decoder's reordering. The
// two mpeg4 cases differ only in the FourCC: XVID, or ffmpeg's default tag.
INSTANTIATE_TEST_SUITE_P(
    Codecs, VideoDecompressor,
    ::testing::Values(VideoCase{"Mjpeg", "mjpeg", "-c:v mjpeg -q:v 3"},
                      VideoCase{"Mpeg4WithBFramesTaggedXvid", "mpeg4", "-c:v mpeg4 -bf 2 -q:v 4 -vtag XVID"},
                      VideoCase{"Mpeg4WithBFramesTaggedFmp4", "mpeg4", "-c:v mpeg4 -bf 2 -q:v 4"},
                      VideoCase{"H264WithBFrames", "libx264", "-c:v libx264 -preset veryfast -bf 2 -pix_fmt yuv420p"},
                      VideoCase{"MsMpeg4v3", "msmpeg4", "-c:v msmpeg4 -q:v 4"}),
    CaseName<VideoCase>);

// Played from a sought frame, the pictures are that frame's and those after, timed from it.
TEST(VideoDecompressorSeeking, StartsAtTheSoughtFrame) {
  KELVANE_REQUIRE_FFMPEG();
  // The same case name as the parameterized Mjpeg row, so MakeWithFfmpeg returns that file if it
  // was already made.
  const std::filesystem::path avi = MovingPictureAvi({"Mjpeg", "mjpeg", "-c:v mjpeg -q:v 3"});
  ASSERT_FALSE(avi.empty());
  constexpr std::size_t kFirst = 20;
  // Seeks to 20 × 400,000 = 8,000,000, that is 0.8 s into the stream.
  const RenderResult result = RenderAndPlay(avi, MajorType::Video, IsRgb24, kFirst * kPeriod25);
  ASSERT_TRUE(result.completed);
  const std::string theirs = FfmpegPictures(avi);
  const std::size_t pictureSize = 320u * 240 * 3;
  // Every picture from frame 20 onward arrives and none before it: with 50 frames in the file, 30
  // pictures.
  ASSERT_EQ(result.samples.size() + kFirst, theirs.size() / pictureSize);
  for (std::size_t i = 0; i < result.samples.size(); ++i) {
    SCOPED_TRACE("picture " + std::to_string(i));
    EXPECT_LT(MeanDifference(result.samples[i].bytes, BytesOf(theirs).subspan((kFirst + i) * pictureSize, pictureSize)),
              1.0);
    // Times keep counting from the stream's start, not from the seek: the first picture starts at
    // 8,000,000.
    EXPECT_EQ(result.samples[i].start, static_cast<std::int64_t>(kFirst + i) * kPeriod25);
  }
}

// ---------------------------------------------------------------------------------------------
// Video: frames that cannot be decoded.

// A video-only AVI whose chunks are the given frames (walked, no index).
Bytes MjpegAvi(const std::vector<Bytes>& frames, std::int32_t width, std::int32_t height) {
  // Chunks are tagged "00dc", compressed video of stream 0. With no idx1 index written, the
  // splitter has to walk the movi list. The avih header is left as 56 zero bytes.
  Bytes movi;
  for (const Bytes& frame : frames) {
    const Bytes chunk = Chunk("00dc", frame);
    movi.insert(movi.end(), chunk.begin(), chunk.end());
  }
  return Riff("AVI ", {List("hdrl", {Chunk("avih", Bytes(56, 0)),
                                     List("strl", {Chunk("strh", StreamHeader("vids", "MJPG", 1, 25)),
                                                   Chunk("strf", BitmapInfoHeader(width, height, "MJPG", false))})}),
                       List("movi", {movi})});
}

// Makes eight 160×120 JPEGs once per run, detected by f001.jpg existing. `count` must stay at most
// eight, or a missing file is read.
std::vector<Bytes> JpegFrames(int count) {
  const std::filesystem::path folder = FixtureFolder() / "jpeg";
  std::filesystem::create_directories(folder);
  std::vector<Bytes> frames;
  if (!std::filesystem::exists(folder / "f001.jpg")) {
    const CommandResult made = RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -frames:v 8 "
        "-c:v mjpeg -q:v 3 " +
        ShellQuote((folder / "f%03d.jpg").string()));
    if (made.exitStatus != 0) {
      ADD_FAILURE() << made.standardError;
      return frames;
    }
  }
  for (int i = 1; i <= count; ++i) {
    const std::string number = std::to_string(i);
    frames.push_back(ReadWholeFile(
        folder / ("f" + std::string(3 - std::min<std::size_t>(3, number.size()), '0') + number + ".jpg")));
  }
  return frames;
}

// Per row, shownFrames and slots have the same length, one entry per picture delivered.
struct DamageCase {
  const char* name;
  // Per chunk: the clean frame it holds (0..4), or -1 for bytes that are no picture, -2 for an empty chunk.
  std::vector<int> chunks;
  // What comes out: for each picture, the clean frame it shows and the frame slot it is timed at.
  std::vector<int> shownFrames;
  std::vector<int> slots;
};

class VideoDecompressorDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(VideoDecompressorDamage, KeepsTheFrameCountAndTimes) {
  KELVANE_REQUIRE_FFMPEG();
  const DamageCase& c = GetParam();
  const std::vector<Bytes> clean = JpegFrames(5);
  ASSERT_EQ(clean.size(), 5u);
  ScratchFolder scratch;
  WriteWholeFile(scratch / "clean.avi", MjpegAvi(clean, 160, 120));
  // The clean file decoded by the same graph gives the reference pictures. Exact byte equality can
  // be used later because the decoder and the JPEGs are the same.
  const RenderResult reference = RenderAndPlay(scratch / "clean.avi", MajorType::Video, IsRgb24);
  ASSERT_EQ(reference.samples.size(), 5u);
  // Neighbouring clean frames must differ, or a repeated picture could not be told from the right
  // one.
  for (std::size_t i = 1; i < 5; ++i) ASSERT_NE(reference.samples[i].bytes, reference.samples[i - 1].bytes);

  std::vector<Bytes> chunks;
  for (int index : c.chunks)
    chunks.push_back(index >= 0 ? clean[static_cast<std::size_t>(index)] : index == -1 ? Bytes(700, 0x55) : Bytes{});
  WriteWholeFile(scratch / "damaged.avi", MjpegAvi(chunks, 160, 120));
  const RenderResult damaged = RenderAndPlay(scratch / "damaged.avi", MajorType::Video, IsRgb24);
  ASSERT_TRUE(damaged.completed);
  EXPECT_EQ(damaged.event, GraphEvent::Complete);
  ASSERT_EQ(damaged.samples.size(), c.shownFrames.size());
  for (std::size_t i = 0; i < c.shownFrames.size(); ++i) {
    SCOPED_TRACE("picture " + std::to_string(i));
    EXPECT_EQ(damaged.samples[i].bytes, reference.samples[static_cast<std::size_t>(c.shownFrames[i])].bytes);
    // Only the start time is compared; the slot is in frame periods, so slot 2 means 800,000.
    EXPECT_EQ(damaged.samples[i].start, c.slots[i] * kPeriod25);
  }
}

// Take the first row: chunks 0, 1, garbage, 3 and 4 give five pictures, with slot 2 repeating
// frame 1. In the third row nothing is shown until frame 2 decodes, and the pictures keep their
// own slots 2 and 3 rather than moving to 0.
INSTANTIATE_TEST_SUITE_P(
    Frames, VideoDecompressorDamage,
    ::testing::Values(
        DamageCase{"UndecodableFrameShowsThePictureBefore", {0, 1, -1, 3, 4}, {0, 1, 1, 3, 4}, {0, 1, 2, 3, 4}},
        // An empty chunk must not end the decoding: the frames after it still decode.
        DamageCase{"EmptyChunkShowsThePictureBefore", {0, -2, 2, -2, 4}, {0, 0, 2, 2, 4}, {0, 1, 2, 3, 4}},
        DamageCase{"FramesBeforeTheFirstPictureAreLeftOut", {-1, -2, 2, 3}, {2, 3}, {2, 3}},
        DamageCase{"EmptyFirstChunk", {-2, 1, 2}, {1, 2}, {1, 2}},
        DamageCase{"DamageAtTheEndKeepsTheCount", {0, 1, -1, -1}, {0, 1, 1, 1}, {0, 1, 2, 3}}),
    CaseName<DamageCase>);

// ---------------------------------------------------------------------------------------------
// Sound: every sample, as ffmpeg decodes it.

struct AudioCase {
  const char* name;
  const char* encoder;
  const char* arguments;
  int rate;
  int channels;
};

// Reads little-endian 16-bit values sample by sample: bytes 0x34, 0x12 give 0x1234. An odd
// trailing byte in a sample is dropped, not joined with the next sample.
std::vector<std::int16_t> Samples16(const std::vector<Received>& received) {
  std::vector<std::int16_t> values;
  for (const Received& sample : received)
    for (std::size_t i = 0; i + 1 < sample.bytes.size(); i += 2)
      values.push_back(static_cast<std::int16_t>(sample.bytes[i] | (sample.bytes[i + 1] << 8)));
  return values;
}

// An ASSERT here returns only from this helper; the calling test goes on, with the failure
// recorded.
void ExpectSameSound(const std::vector<std::int16_t>& ours, const std::vector<std::int16_t>& theirs) {
  ASSERT_EQ(ours.size(), theirs.size());
  double difference = 0;
  double level = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    difference += std::abs(int{ours[i]} - int{theirs[i]});
    level += std::abs(int{theirs[i]});
  }
  // A mean level above 1000 makes sure a tone is present, so two silent streams cannot pass as
  // equal.
  ASSERT_GT(level / static_cast<double>(theirs.size()), 1000.0);  // there is a tone to compare
  // The average difference must stay below one step per sample value.
  EXPECT_LT(difference / static_cast<double>(ours.size()), 1.0);
}

// Samples follow each other without gap or overlap from the start of the stream.
void ExpectContiguousTimes(const std::vector<Received>& received, int rate, int channels) {
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.front().start, 0);
  std::int64_t samples = 0;
  for (std::size_t i = 0; i < received.size(); ++i) {
    if (i > 0) {
      EXPECT_EQ(received[i].start, received[i - 1].stop) << "sample " << i;
    }
    // Counts sample frames of 2 × channels bytes: 176,400 bytes of stereo are 44,100 frames.
    samples += static_cast<std::int64_t>(received[i].bytes.size() / (2u * static_cast<unsigned>(channels)));
  }
  // The last stop must be the total duration: 44,100 frames at 44,100 per second give 10,000,000,
  // within one unit of rounding.
  EXPECT_NEAR(static_cast<double>(received.back().stop), samples * 1e7 / rate, 1.0);
}

class AudioDecompressor : public ::testing::TestWithParam<AudioCase> {};

TEST_P(AudioDecompressor, RenderStreamInsertsItAndGivesEverySampleAsFfmpegDecodesIt) {
  KELVANE_REQUIRE_FFMPEG();
  const AudioCase& c = GetParam();
  if (!FfmpegHasEncoder(c.encoder)) GTEST_SKIP() << "ffmpeg has no " << c.encoder << " encoder";
  // The video is MJPEG only so the file has a second stream. The case's arguments pick the sound
  // codec, and -ac sets the channel count.
  const std::filesystem::path avi = MakeWithFfmpeg(
      std::string(c.name) + ".avi",
      "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(c.rate) +
          " -t 2 -c:v mjpeg " + c.arguments + " -ac " + std::to_string(c.channels));
  ASSERT_FALSE(avi.empty());

  const RenderResult result = RenderAndPlay(avi, MajorType::Audio, IsPcm);
  ASSERT_EQ(result.rendered, S_OK);
  EXPECT_TRUE(Contains(result.filterTypes, "Audio Decompressor"));
  ASSERT_TRUE(result.completed);
  EXPECT_EQ(result.event, GraphEvent::Complete);
  EXPECT_EQ(result.type.bitsPerSample(), 16);
  EXPECT_EQ(result.type.samplesPerSecond(), static_cast<std::uint32_t>(c.rate));
  EXPECT_EQ(result.type.channels(), c.channels);
  // Compared with ffmpeg's decoding of the same AVI file.
  ExpectSameSound(Samples16(result.samples), FfmpegDecodeAudio(avi, 0));
  ExpectContiguousTimes(result.samples, c.rate, c.channels);
}

// Rates and channel counts vary per row so the sink's type fields are checked against several
// values.
INSTANTIATE_TEST_SUITE_P(Codecs, AudioDecompressor,
                         ::testing::Values(AudioCase{"Mp3", "libmp3lame", "-c:a libmp3lame -b:a 128k", 44100, 2},
                                           AudioCase{"AdpcmMs", "adpcm_ms", "-c:a adpcm_ms", 32000, 2},
                                           AudioCase{"Ac3", "ac3", "-c:a ac3", 48000, 2},
                                           AudioCase{"ALawMono", "pcm_alaw", "-c:a pcm_alaw", 8000, 1},
                                           AudioCase{"Mp2Mono", "mp2", "-c:a mp2", 48000, 1}),
                         CaseName<AudioCase>);

// ---------------------------------------------------------------------------------------------
// Sound: chunks that cut frames and blocks (as capture tools and editors write them).

struct WaveFile {
  Bytes format;
  Bytes data;
};

// Skips the 12-byte RIFF/WAVE header and walks the chunks. A declared size larger than what
// remains is cut to the remaining bytes. Odd sizes are padded by one byte, so a 15-byte chunk
// moves the offset by 8 + 15 + 1 = 24. A missing fmt or data chunk leaves its field empty.
WaveFile ReadWave(const std::filesystem::path& path) {
  const Bytes bytes = ReadWholeFile(path);
  WaveFile wave;
  std::size_t offset = 12;
  while (offset + 8 <= bytes.size()) {
    const std::string id(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                         bytes.begin() + static_cast<std::ptrdiff_t>(offset + 4));
    const std::size_t size = std::min<std::size_t>(ReadLE32(bytes, offset + 4), bytes.size() - offset - 8);
    const auto body = bytes.begin() + static_cast<std::ptrdiff_t>(offset + 8);
    if (id == "fmt ") wave.format.assign(body, body + static_cast<std::ptrdiff_t>(size));
    if (id == "data") wave.data.assign(body, body + static_cast<std::ptrdiff_t>(size));
    offset += 8 + size + (size & 1);
  }
  return wave;
}

// An audio-only AVI holding `wave`'s data in chunks of `chunkSize` bytes.
Bytes SoundAvi(const WaveFile& wave, std::size_t chunkSize) {
  Bytes movi;
  for (std::size_t offset = 0; offset < wave.data.size(); offset += chunkSize) {
    const std::size_t size = std::min(chunkSize, wave.data.size() - offset);
    const Bytes chunk = Chunk("00wb", Bytes(wave.data.begin() + static_cast<std::ptrdiff_t>(offset),
                                            wave.data.begin() + static_cast<std::ptrdiff_t>(offset + size)));
    movi.insert(movi.end(), chunk.begin(), chunk.end());
  }
  // Offset 8 of the format block holds the average bytes per second; this is why the test requires
  // at least 16 bytes of format.
  const std::uint32_t bytesPerSecond = ReadLE32(wave.format, 8);
  return Riff("AVI ", {List("hdrl", {Chunk("avih", Bytes(56, 0)),
                                     List("strl", {Chunk("strh", StreamHeader("auds", "", 1, bytesPerSecond)),
                                                   Chunk("strf", wave.format)})}),
                       List("movi", {movi})});
}

// chunkSize is chosen so chunk boundaries fall inside the codec's frames or blocks.
struct CutCase {
  const char* name;
  const char* encoder;
  const char* arguments;
  std::size_t chunkSize;
};

class AudioDecompressorCutChunks : public ::testing::TestWithParam<CutCase> {};

TEST_P(AudioDecompressorCutChunks, DecodesTheWholeStream) {
  KELVANE_REQUIRE_FFMPEG();
  const CutCase& c = GetParam();
  if (!FfmpegHasEncoder(c.encoder)) GTEST_SKIP() << "ffmpeg has no " << c.encoder << " encoder";
  const std::filesystem::path wav =
      MakeWithFfmpeg(std::string(c.name) + ".wav", "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 -ac 2 " +
                                                       std::string(c.arguments) + " -f wav");
  ASSERT_FALSE(wav.empty());
  const WaveFile wave = ReadWave(wav);
  ASSERT_GE(wave.format.size(), 16u);
  // More than four chunks, so several cuts fall inside the stream.
  ASSERT_GT(wave.data.size(), 4 * c.chunkSize);
  ScratchFolder scratch;
  WriteWholeFile(scratch / "cut.avi", SoundAvi(wave, c.chunkSize));

  const RenderResult result = RenderAndPlay(scratch / "cut.avi", MajorType::Audio, IsPcm);
  ASSERT_EQ(result.rendered, S_OK);
  ASSERT_TRUE(result.completed);
  // The reference is ffmpeg decoding the WAV file directly, so any loss at the cuts shows as
  // missing or different samples.
  ExpectSameSound(Samples16(result.samples), FfmpegDecodeAudio(wav, 0));
}

// With stereo 8-bit A-law a sample frame is 2 bytes, so 1,001-byte chunks split a frame at every
// boundary.
INSTANTIATE_TEST_SUITE_P(Codecs, AudioDecompressorCutChunks,
                         ::testing::Values(CutCase{"Mp3CutInsideFrames", "libmp3lame", "-c:a libmp3lame -b:a 128k",
                                                   1000},
                                           CutCase{"AdpcmCutInsideBlocks", "adpcm_ms", "-c:a adpcm_ms", 1500},
                                           CutCase{"ALawCutInsideSampleFrames", "pcm_alaw", "-c:a pcm_alaw", 1001}),
                         CaseName<CutCase>);

// ---------------------------------------------------------------------------------------------
// What each decompressor takes: the streams no other filter decodes.

struct VideoTypeCase {
  const char* name;
  MediaType type;
  bool accepted;
};

// Dimensions default to 320×240; callers override them to probe the size checks.
MediaType VideoOf(const char (&fourcc)[5], std::int32_t width = 320, std::int32_t height = 240) {
  return MakeVideoType(MakeFourCC(fourcc), width, height, 24, 0, kPeriod25);
}

class VideoDecompressorInput : public ::testing::TestWithParam<VideoTypeCase> {};

TEST_P(VideoDecompressorInput, TakesCompressedVideoThatIsNotDv) {
  GenericVideoDecoder decoder;
  EXPECT_EQ(Succeeded(decoder.CheckInputType(GetParam().type)), GetParam().accepted);
}

// Shortens the format block, so a decoder that reads beyond its end would see the cut.
MediaType Truncated(MediaType type, std::size_t size) {
  type.format.resize(size);
  return type;
}

MediaType WithMajor(MediaType type, MajorType major) {
  type.major = major;
  return type;
}

// DV is rejected because it has its own decoder, and RGB24 and YUY2 because they go to the
// converter. A lower-case divx code is accepted. The last three rows check zero, negative and very
// large dimensions.
INSTANTIATE_TEST_SUITE_P(
    Types, VideoDecompressorInput,
    ::testing::Values(VideoTypeCase{"Mjpeg", VideoOf("MJPG"), true}, VideoTypeCase{"Xvid", VideoOf("XVID"), true},
                      VideoTypeCase{"DivxLowerCase", VideoOf("divx"), true},
                      VideoTypeCase{"H264", VideoOf("H264"), true},
                      VideoTypeCase{"DvHasItsOwnDecoder", VideoOf("dvsd", 720, 576), false},
                      VideoTypeCase{"UncompressedGoesToTheConverter", MakeRgb24VideoType(320, 240, kPeriod25), false},
                      VideoTypeCase{"Yuy2GoesToTheConverter", VideoOf("YUY2"), false},
                      VideoTypeCase{"UnknownCode", VideoOf("QQQQ"), false},
                      VideoTypeCase{"NotVideo", WithMajor(VideoOf("MJPG"), MajorType::Interleaved), false},
                      VideoTypeCase{"ShortFormatBlock", Truncated(VideoOf("MJPG"), 60), false},
                      VideoTypeCase{"NoWidth", VideoOf("MJPG", 0, 240), false},
                      VideoTypeCase{"ImpossiblySmallHeight", VideoOf("MJPG", 320, INT32_MIN), false},
                      VideoTypeCase{"ImpossiblyLarge", VideoOf("MJPG", 100000, 100000), false}),
    CaseName<VideoTypeCase>);

struct AudioTypeCase {
  const char* name;
  Bytes format;
  bool accepted;
};

// A WAVEFORMATEX: tag, channels, rate, average bytes per second (rate × blockAlign), block align
// and bits. cbSize, at offset 16, is left at zero.
Bytes WaveFormatOf(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                   std::uint16_t blockAlign) {
  Bytes format(18, 0);
  PutLE16(format, 0, tag);
  PutLE16(format, 2, channels);
  PutLE32(format, 4, rate);
  PutLE32(format, 8, rate * blockAlign);
  PutLE16(format, 12, blockAlign);
  PutLE16(format, 14, bits);
  return format;
}

// WAVE_FORMAT_EXTENSIBLE with a sub-format standing for `subTag`; `declaredExtra` is its cbSize.
Bytes ExtensibleOf(std::uint16_t subTag, std::uint16_t bits, std::uint16_t declaredExtra = 22) {
  // Stereo at 48 kHz with a block align of 2 × bits / 8, so 6 bytes for 24-bit.
  Bytes format = WaveFormatOf(0xFFFE, 2, 48000, bits, static_cast<std::uint16_t>(2 * bits / 8));
  PutLE16(format, 16, declaredExtra);
  // 18 + 22 = 40 bytes. The extension bytes exist whatever cbSize declares, so only the declared
  // size can make the block too short.
  format.resize(40, 0);
  // Valid bits at 18, the channel mask at 20, and subTag in the first bytes of the sub-format GUID
  // at 24; the rest of the GUID stays zero.
  PutLE16(format, 18, bits);
  PutLE32(format, 20, 3);
  PutLE16(format, 24, subTag);
  return format;
}

class AudioDecompressorInput : public ::testing::TestWithParam<AudioTypeCase> {};

TEST_P(AudioDecompressorInput, TakesSoundThatIsNotPlainPcm) {
  MediaType type;
  type.major = MajorType::Audio;
  // The subtype is taken from the format tag, just as the format block itself records it.
  type.subtype = ReadLE16(GetParam().format, 0);
  type.formatType = FormatType::WaveFormatEx;
  type.format = GetParam().format;
  GenericAudioDecoder decoder;
  EXPECT_EQ(Succeeded(decoder.CheckInputType(type)), GetParam().accepted);
}

// The Extensible rows differ only in cbSize. 10 does not reach the sub-format, so the type is
// rejected even though all 40 bytes are present.
INSTANTIATE_TEST_SUITE_P(
    Types, AudioDecompressorInput,
    ::testing::Values(AudioTypeCase{"Mp3", WaveFormatOf(0x55, 2, 44100, 0, 1), true},
                      AudioTypeCase{"AdpcmMs", WaveFormatOf(0x02, 2, 32000, 4, 1024), true},
                      AudioTypeCase{"Ac3", WaveFormatOf(0x2000, 2, 48000, 0, 1), true},
                      AudioTypeCase{"Float", WaveFormatOf(0x03, 2, 48000, 32, 8), true},
                      AudioTypeCase{"ExtensiblePcm24", ExtensibleOf(1, 24), true},
                      AudioTypeCase{"PlainPcmNeedsNoDecoder", WaveFormatOf(0x01, 2, 48000, 16, 4), false},
                      AudioTypeCase{"ExtensibleTooShortForItsSubFormat", ExtensibleOf(1, 24, 10), false},
                      AudioTypeCase{"UnknownTag", WaveFormatOf(0x7A7A, 2, 48000, 16, 4), false},
                      AudioTypeCase{"NoChannels", WaveFormatOf(0x55, 0, 44100, 0, 1), false},
                      AudioTypeCase{"NoRate", WaveFormatOf(0x55, 2, 0, 0, 1), false},
                      AudioTypeCase{"ShortFormatBlock", Bytes(12, 0), false}),
    CaseName<AudioTypeCase>);

}  // namespace
}  // namespace kelvane::dshow
