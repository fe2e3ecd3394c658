// The AVI and DV splitters on AVI files written by other tools: pins, types, frames, seeking and sound.
#include "dshow/filters/avi_splitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "dshow/filters/dv_splitter.h"
#include "dshow/filters/file_source.h"
#include "dshow/graph/filter_graph.h"
#include "formats/dv_packs.h"
#include "support/test_filters.h"
#include "support/test_paths.h"

namespace kelvane::dshow {
namespace {

// Three AVI wrappings of the same five-frame 525/60 recording. Type 1 carries one interleaved DV
// stream, and both type 2 files carry separate video and sound streams. The tests check all three
// against the camcorder's raw .dv file.
constexpr const char* kType1 = "containers/sony_good_quality_type1-001.avi";
constexpr const char* kType2Dvgrab = "containers/sony_good_quality_type2_dvgrab-001.avi";
constexpr const char* kType2Ffmpeg = "containers/sony_good_quality_type2_ffmpeg.avi";

// Keeps every sample's bytes.
class KeepingRenderer final : public RendererFilter {
 public:
  KeepingRenderer() : RendererFilter("Keeping Renderer") {}
  std::vector<std::vector<std::uint8_t>> samples;
  std::vector<MediaType> types;

 protected:
  // Copies the bytes and records the pin's connection type for each sample, so samples and types
  // stay index-aligned. This lets a test compare every delivered frame with the raw stream byte
  // for byte.
  HRESULT RenderSample(MediaSample& sample) override {
    samples.emplace_back(sample.data().begin(), sample.data().end());
    types.push_back(input().connectionMediaType());
    return S_OK;
  }
};

// A source connected to an AVI splitter. The splitter's output pins exist only once that
// connection succeeds, as the refusal test shows by leaving it with one pin. So each test adds and
// connects its sinks after constructing this.
struct LoadedFile {
  FilterGraph graph;
  std::shared_ptr<FileSourceFilter> source = std::make_shared<FileSourceFilter>();
  std::shared_ptr<AviSplitter> splitter = std::make_shared<AviSplitter>();

  explicit LoadedFile(const std::filesystem::path& path) {
    graph.SetUseReferenceClock(false);
    graph.AddFilter(source, "source");
    graph.AddFilter(splitter, "splitter");
    EXPECT_EQ(source->Load(path.string()), S_OK);
    EXPECT_EQ(graph.ConnectDirect(*source->outputPin(0), *splitter->inputPin(0)), S_OK);
  }
  // A fatal assertion in this helper returns only from the helper, not from the calling test. Any
  // later checks in the caller still run after a failed or timed-out run.
  void runToEnd() {
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_TRUE(graph.WaitForCompletion(30000));
    graph.Stop();
  }
};

// Cuts the raw DV file into consecutive whole 525/60 frames of kFrameSize525_60 bytes each. The
// loop condition drops a trailing partial frame, so a file five and a half frames long yields
// five.
std::vector<std::vector<std::uint8_t>> RawFrames() {
  const auto raw = test::ReadWholeFile(test::SamplePath("camcorder/sony_good_quality.dv"));
  std::vector<std::vector<std::uint8_t>> frames;
  for (std::size_t offset = 0; offset + kFrameSize525_60 <= raw.size(); offset += kFrameSize525_60)
    frames.emplace_back(raw.begin() + static_cast<std::ptrdiff_t>(offset),
                        raw.begin() + static_cast<std::ptrdiff_t>(offset + kFrameSize525_60));
  return frames;
}

// Output pins come first and the input pin is last. A type 2 file therefore has three pins: video,
// audio, then input.
TEST(AviSplitter, PinsAndTypesOfEachLayout) {
  struct Case {
    const char* file;
    std::vector<MajorType> outputs;
  };
  const Case cases[] = {
      {kType1, {MajorType::Interleaved}},
      {kType2Dvgrab, {MajorType::Video, MajorType::Audio}},
      {kType2Ffmpeg, {MajorType::Video, MajorType::Audio}},
  };
  for (const Case& c : cases) {
    KELVANE_REQUIRE_SAMPLE(path, c.file);
    SCOPED_TRACE(c.file);
    LoadedFile file(path);
    const AviSplitter& splitter = *file.splitter;
    ASSERT_EQ(splitter.pinCount(), c.outputs.size() + 1);
    EXPECT_EQ(splitter.pin(splitter.pinCount() - 1)->direction(), PinDirection::Input);
    for (std::size_t i = 0; i < c.outputs.size(); ++i) {
      MediaType type;
      ASSERT_EQ(splitter.outputPin(i)->GetMediaType(0, type), S_OK);
      EXPECT_EQ(type.major, c.outputs[i]);
      // Type 1 has no separate video and sound. Its single output carries interleaved DV described
      // by a DvInfo block of kDvInfoSize bytes.
      if (type.major == MajorType::Interleaved) {
        EXPECT_EQ(type.formatType, FormatType::DvInfo);
        EXPECT_EQ(type.format.size(), kDvInfoSize);
      }
      if (type.major == MajorType::Video) {
        EXPECT_EQ(type.subtype, Subtype::Dvsd);
        EXPECT_GE(type.format.size(), kVideoInfoHeaderSize);
        // 333667 is the time of one frame in the units this media type uses. The five-frame files
        // therefore last 5 × 333667 = 1668335, which is what the duration check at the end of the
        // case asserts.
        EXPECT_EQ(type.avgTimePerFrame(), 333667);
        EXPECT_EQ(type.videoWidth(), 720);
        EXPECT_EQ(type.videoHeight(), 480);
      }
      if (type.major == MajorType::Audio) {
        EXPECT_EQ(type.subtype, Subtype::Pcm);
        EXPECT_EQ(type.samplesPerSecond(), 32000u);
        EXPECT_EQ(type.channels(), 2);
      }
    }
    EXPECT_EQ(file.graph.Seeking()->GetDuration(), 5 * 333667);
  }
}

// Output 0 is the interleaved stream for type 1 and the video stream for type 2. Either way, each
// sample must equal one frame of the raw file, in order, with none added or lost.
TEST(AviSplitter, FramesArriveByteIdenticalToTheRawStream) {
  KELVANE_REQUIRE_SAMPLE(raw, "camcorder/sony_good_quality.dv");
  const auto expected = RawFrames();
  for (const char* name : {kType1, kType2Dvgrab, kType2Ffmpeg}) {
    KELVANE_REQUIRE_SAMPLE(path, name);
    SCOPED_TRACE(name);
    LoadedFile file(path);
    auto sink = std::make_shared<KeepingRenderer>();
    file.graph.AddFilter(sink, "sink");
    ASSERT_EQ(file.graph.ConnectDirect(*file.splitter->outputPin(0), *sink->inputPin(0)), S_OK);
    file.runToEnd();
    EXPECT_EQ(sink->samples, expected);
  }
}

// Keeps the length and start time of every sample, and says it never looks at their bytes.
class TimesOnlyRenderer final : public RendererFilter {
 public:
  TimesOnlyRenderer() : RendererFilter("Times Only Renderer") {}
  // Declaring that this renderer never reads sample bytes is what lets the splitter send empty
  // samples that carry only their times.
  bool ReadsSampleBytes(InputPin&) override { return false; }
  std::vector<std::size_t> lengths;
  std::vector<std::int64_t> starts;

 protected:
  HRESULT RenderSample(MediaSample& sample) override {
    lengths.push_back(sample.actualLength());
    // A sample without a time is recorded as -1, so a missing time cannot pass for frame 0.
    starts.push_back(sample.time() ? sample.time()->start : -1);
    return S_OK;
  }
};

// A stream nobody looks at (the video of a sound extraction, taken by a Null Renderer) comes with
// its times and without its bytes, left unread; the other streams come whole.
TEST(AviSplitter, StreamsWhoseBytesNobodyReadsComeWithTheirTimesOnly) {
  KELVANE_REQUIRE_SAMPLE(path, kType2Dvgrab);
  LoadedFile file(path);
  auto video = std::make_shared<TimesOnlyRenderer>();
  auto sound = std::make_shared<KeepingRenderer>();
  file.graph.AddFilter(video, "video");
  file.graph.AddFilter(sound, "sound");
  ASSERT_EQ(file.graph.ConnectDirect(*file.splitter->outputPin(0), *video->inputPin(0)), S_OK);
  ASSERT_EQ(file.graph.ConnectDirect(*file.splitter->outputPin(1), *sound->inputPin(0)), S_OK);
  file.runToEnd();
  // Five video samples, all of length 0, since the video renderer reads no bytes.
  EXPECT_EQ(video->lengths, std::vector<std::size_t>(5, 0));
  // Each start is the frame index times 333667, for example 4 × 333667 = 1334668 for the last
  // frame.
  EXPECT_EQ(video->starts, (std::vector<std::int64_t>{0, 333667, 667334, 1001001, 1334668}));
  ASSERT_FALSE(sound->samples.empty());
  for (const auto& samples : sound->samples) EXPECT_FALSE(samples.empty());

  // The Null Renderer makes the same declaration, which is what gives a real sound extraction this
  // behaviour.
  NullRenderer null;
  EXPECT_FALSE(null.ReadsSampleBytes(*null.inputPin(0)));
}

TEST(AviSplitter, SeekingStartsAtTheFrameAskedFor) {
  KELVANE_REQUIRE_SAMPLE(path, kType2Dvgrab);
  // Starting at frame 3 of 5 should deliver two frames, the first of which carries the tape frame
  // number 17 + 3 = 20.
  for (std::int64_t start : {0, 3, 4}) {
    LoadedFile file(path);
    auto sink = std::make_shared<KeepingRenderer>();
    file.graph.AddFilter(sink, "sink");
    ASSERT_EQ(file.graph.ConnectDirect(*file.splitter->outputPin(0), *sink->inputPin(0)), S_OK);
    MediaSeeking* seeking = file.graph.Seeking();
    ASSERT_EQ(seeking->SetTimeFormat(TimeFormat::Frame), S_OK);
    ASSERT_EQ(seeking->SetPositions(start, std::nullopt), S_OK);
    file.runToEnd();
    ASSERT_EQ(sink->samples.size(), static_cast<std::size_t>(5 - start));
    // The timecode inside the first delivered frame proves which frame arrived, not just how many.
    const auto timecode = ReadTimecode(sink->samples.front(), kSequences525_60);
    ASSERT_TRUE(timecode);
    EXPECT_EQ(timecode->frames, 17 + start);  // the tape's frames 00:00:02;17 to ;21
  }
}

// A bare DV stream has no RIFF/AVI structure, so the connection fails and the splitter keeps only
// its input pin.
TEST(AviSplitter, RefusesWhatIsNotAnAvi) {
  KELVANE_REQUIRE_SAMPLE(path, "camcorder/sony_good_quality.dv");
  FilterGraph graph;
  auto source = std::make_shared<FileSourceFilter>();
  auto splitter = std::make_shared<AviSplitter>();
  graph.AddFilter(source, "source");
  graph.AddFilter(splitter, "splitter");
  ASSERT_EQ(source->Load(path.string()), S_OK);
  EXPECT_TRUE(Failed(graph.ConnectDirect(*source->outputPin(0), *splitter->inputPin(0))));
  EXPECT_EQ(splitter->pinCount(), 1u);
  // A missing file fails with E_FAIL and leaves a readable reason in lastError.
  EXPECT_EQ(source->Load("/nonexistent/kelvane.avi"), E_FAIL);
  EXPECT_FALSE(source->lastError().empty());
}

// The dvgrab type 2 sample without its idx1, so that the splitter walks the movi list, with the
// header of frame `damagedFrame` overwritten.
std::vector<std::uint8_t> WalkedCopyWithADamagedHeader(const std::filesystem::path& path, std::size_t damagedFrame) {
  std::vector<std::uint8_t> bytes = test::ReadWholeFile(path);
  // Returns the offset of the first occurrence of the four-byte id at or after `from`, or
  // bytes.size() when there is none.
  const auto find = [&](const char* id, std::size_t from) {
    return static_cast<std::size_t>(std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), id, id + 4) - bytes.begin());
  };
  // Truncating at idx1 drops the index and everything after it, so the splitter has to walk the
  // movi list.
  bytes.resize(find("idx1", 0));
  // The RIFF size at offset 4 counts everything after the 'RIFF' tag and the size field itself. A
  // 1000-byte file therefore gets 992.
  WriteLE32(bytes, 4, static_cast<std::uint32_t>(bytes.size() - 8));
  std::size_t frame = find("00dc", find("movi", 0));
  // Searching from eight bytes past each match skips that chunk's header. With damagedFrame = 2
  // the loop advances twice, landing on the third video chunk.
  for (std::size_t i = 0; i < damagedFrame; ++i) frame = find("00dc", frame + 8);
  // Overwrites that chunk's eight-byte header, its id and its size, so the walk cannot read that
  // frame.
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(frame), 8, 0xEE);
  return bytes;
}

TEST(AviSplitter, DamagedStretchesAreToldToTheGraphWhenTheSegmentCrossesThem) {
  KELVANE_REQUIRE_SAMPLE(path, kType2Dvgrab);
  test::ScratchFolder folder;
  const auto damaged = folder / "damaged.avi";
  test::WriteWholeFile(damaged, WalkedCopyWithADamagedHeader(path, 2));
  const auto expected = RawFrames();
  struct Case {
    const char* name;
    // With raw frame 2 lost, read frames 0 to 3 are raw frames 0, 1, 3 and 4. An end of 2 delivers
    // read frames 0 and 1, and the range 1 to 3 delivers read frames 1 and 2, which spans the gap.
    std::optional<std::int64_t> from, to;  // frames of the file as read (the lost one has no number)
    std::size_t frames;
    bool told;
  };
  const Case cases[] = {
      {"the whole file", std::nullopt, std::nullopt, 4, true},
      {"from the frame after the damage", 2, std::nullopt, 2, false},
      {"up to the frame before it", std::nullopt, 2, 2, false},
      {"across it", 1, 3, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedFile file(damaged);
    auto sink = std::make_shared<KeepingRenderer>();
    file.graph.AddFilter(sink, "sink");
    ASSERT_EQ(file.graph.ConnectDirect(*file.splitter->outputPin(0), *sink->inputPin(0)), S_OK);
    MediaSeeking* seeking = file.graph.Seeking();
    ASSERT_EQ(seeking->SetTimeFormat(TimeFormat::Frame), S_OK);
    ASSERT_EQ(seeking->SetPositions(c.from, c.to), S_OK);
    ASSERT_EQ(file.graph.Run(), S_OK);
    GraphEvent event{};
    ASSERT_TRUE(file.graph.WaitForCompletion(30000, &event));
    // Damage inside the segment must still end with normal completion, not with an error event.
    EXPECT_EQ(event, GraphEvent::Complete);
    const SkippedData skipped = file.graph.Skipped();
    file.graph.Stop();
    EXPECT_EQ(sink->samples.size(), c.frames);
    if (c.told) {
      ASSERT_EQ(skipped.texts.size(), 1u);
      EXPECT_EQ(skipped.frames, 1);
      // One lost frame is reported both as a count and in the text shown to the user.
      EXPECT_NE(skipped.texts[0].find("1 frame lost"), std::string::npos) << skipped.texts[0];
    } else {
      EXPECT_TRUE(skipped.empty());
    }
  }
  // Every frame but the damaged one, as they are.
  LoadedFile file(damaged);
  auto sink = std::make_shared<KeepingRenderer>();
  file.graph.AddFilter(sink, "sink");
  ASSERT_EQ(file.graph.ConnectDirect(*file.splitter->outputPin(0), *sink->inputPin(0)), S_OK);
  file.runToEnd();
  // Outside any seek, the walk still recovers every intact frame unchanged.
  EXPECT_EQ(sink->samples, (std::vector<std::vector<std::uint8_t>>{expected[0], expected[1], expected[3], expected[4]}));
}

TEST(AviSplitter, FramesLabelledDvThatAreNotDvAreNotSent) {
  KELVANE_REQUIRE_SAMPLE(path, kType2Dvgrab);
  test::ScratchFolder folder;
  std::vector<std::uint8_t> bytes = test::ReadWholeFile(path);
  // Every frame's bytes replaced by others of the same length.
  const auto find = [&](const char* id, std::size_t from) {
    return static_cast<std::size_t>(std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), id, id + 4) - bytes.begin());
  };
  const std::size_t index = find("idx1", 0);
  // Visits each 00dc chunk between movi and idx1 and overwrites one frame's worth of payload after
  // its eight-byte header. Chunk sizes and the index stay valid, so only the contents stop being
  // DV.
  for (std::size_t frame = find("00dc", find("movi", 0)); frame < index; frame = find("00dc", frame + 8))
    for (std::size_t i = frame + 8; i < frame + 8 + kFrameSize525_60; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
  const auto notDv = folder / "not_dv.avi";
  test::WriteWholeFile(notDv, bytes);

  LoadedFile file(notDv);
  auto sink = std::make_shared<KeepingRenderer>();
  file.graph.AddFilter(sink, "sink");
  ASSERT_EQ(file.graph.ConnectDirect(*file.splitter->outputPin(0), *sink->inputPin(0)), S_OK);
  // The check happens when the graph starts: Run fails with VFW_E_INVALID_FILE_FORMAT and no
  // sample reaches the sink.
  EXPECT_EQ(file.graph.Run(), VFW_E_INVALID_FILE_FORMAT);
  EXPECT_EQ(file.splitter->lastError(), "stream 0 is labelled DV but its frames are not DV frames");
  file.graph.Stop();
  EXPECT_TRUE(sink->samples.empty());

  // A filter that only takes their times (the pictures of a sound extraction) does not mind.
  LoadedFile timesOnly(notDv);
  auto times = std::make_shared<TimesOnlyRenderer>();
  timesOnly.graph.AddFilter(times, "times");
  ASSERT_EQ(timesOnly.graph.ConnectDirect(*timesOnly.splitter->outputPin(0), *times->inputPin(0)), S_OK);
  timesOnly.runToEnd();
  // Since no bytes are read, no contents are checked, and all five samples are delivered.
  EXPECT_EQ(times->lengths.size(), 5u);

  // Real DV frames, even the camcorder's, pass.
  LoadedFile real(path);
  auto realSink = std::make_shared<KeepingRenderer>();
  real.graph.AddFilter(realSink, "sink");
  ASSERT_EQ(real.graph.ConnectDirect(*real.splitter->outputPin(0), *realSink->inputPin(0)), S_OK);
  real.runToEnd();
  // The unaltered file delivers its five frames and leaves lastError empty, so the check does not
  // reject real camcorder output.
  EXPECT_EQ(realSink->samples.size(), 5u);
  EXPECT_TRUE(real.splitter->lastError().empty());
}

TEST(DvSplitter, Type1GivesVideoAndTwoSoundPairsLikeFfmpeg) {
  KELVANE_REQUIRE_SAMPLE(path, kType1);
  LoadedFile file(path);
  auto dv = std::make_shared<DvSplitter>();
  file.graph.AddFilter(dv, "dv");
  ASSERT_EQ(file.graph.ConnectDirect(*file.splitter->outputPin(0), *dv->inputPin(0)), S_OK);
  // Unlike the AVI splitter, the DV splitter puts its input pin first, so outputPin(0) is the
  // video.
  ASSERT_EQ(dv->pinCount(), 4u);  // input, video, two sound pairs (32 kHz 12-bit)
  EXPECT_EQ(dv->pin(0)->direction(), PinDirection::Input);
  std::vector<std::shared_ptr<KeepingRenderer>> sinks;
  for (std::size_t i = 0; i < 3; ++i) {
    sinks.push_back(std::make_shared<KeepingRenderer>());
    file.graph.AddFilter(sinks.back(), "sink" + std::to_string(i));
    ASSERT_EQ(file.graph.ConnectDirect(*dv->outputPin(i), *sinks.back()->inputPin(0)), S_OK);
  }
  EXPECT_EQ(sinks[0]->inputPin(0)->connectionMediaType().subtype, Subtype::Dvsd);
  EXPECT_EQ(sinks[0]->inputPin(0)->connectionMediaType().format.size(), kVideoInfoHeaderSize);
  EXPECT_EQ(sinks[1]->inputPin(0)->connectionMediaType().samplesPerSecond(), 32000u);
  file.runToEnd();
  EXPECT_EQ(sinks[0]->samples, RawFrames());
  // Each pair's samples are joined into one byte run and compared with ffmpeg's decoding of audio
  // stream `pair` as signed 16-bit little-endian.
  for (int pair = 0; pair < 2; ++pair) {
    std::vector<std::uint8_t> ours;
    for (const auto& sample : sinks[1 + static_cast<std::size_t>(pair)]->samples)
      ours.insert(ours.end(), sample.begin(), sample.end());
    const auto theirs = test::RunCommand("ffmpeg -v error -i " + test::ShellQuote(path.string()) + " -map 0:a:" +
                                         std::to_string(pair) + " -f s16le -");
    // The skip comes after the graph has run and after the video has been compared with the raw
    // frames, so only the sound comparison depends on ffmpeg.
    if (theirs.exitStatus != 0) GTEST_SKIP() << "ffmpeg not available: " << theirs.standardError;
    ASSERT_EQ(ours.size(), theirs.standardOutput.size()) << "pair " << pair;
    // ffmpeg's output is held as chars, so each one is converted to an unsigned byte before
    // comparing.
    EXPECT_TRUE(std::equal(ours.begin(), ours.end(), theirs.standardOutput.begin(),
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }))
        << "pair " << pair;
  }
}

}  // namespace
}  // namespace kelvane::dshow
