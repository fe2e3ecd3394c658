// The ACM Wrapper between a file's sound and a sink: unchanged sound, conversions keeping time and pitch, formats.
#include "dshow/filters/acm_wrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <ostream>

#include "dshow/filters/avi_splitter.h"
#include "dshow/filters/file_source.h"
#include "dshow/graph/filter_graph.h"
#include "dshow/graph/renderer_filter.h"
#include "support/ffmpeg_fixtures.h"
#include "support/test_paths.h"

namespace kelvane::dshow {
namespace {

using namespace kelvane::test;

// A 1 kHz tone, ten seconds long by default; the conversion checks expect this pitch back and
// kSeconds times the target rate in frames.
constexpr int kToneFrequency = 1000;
constexpr int kSeconds = 10;

// Gives gtest the row's own name as the parameter suffix, so each name must be unique and made
// only of letters, digits and underscores.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& tested) {
  return tested.param.name;
}

// Failure messages name the table row.
template <typename Case>
requires requires(const Case& row) { row.name; }
void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

// A function-local static keeps one scratch folder for the whole test program, so tones made by
// one test stay usable by later ones.
const std::filesystem::path& FixtureFolder() {
  static ScratchFolder folder;
  return folder.path();
}

// An AVI file with a small picture stream and `seconds` of a 1 kHz tone in 16-bit PCM, made once per run.
std::filesystem::path ToneAvi(int rate, int channels, int seconds = kSeconds) {
  // The cache key is the file name, which encodes rate, channels and seconds. A failed generation
  // is not cached, so a later call tries again; callers check for the empty path returned on
  // failure.
  static std::map<std::string, std::filesystem::path> made;
  const std::string name =
      "tone_" + std::to_string(rate) + "_" + std::to_string(channels) + "_" + std::to_string(seconds) + ".avi";
  if (auto found = made.find(name); found != made.end()) return found->second;
  const std::filesystem::path path = FixtureFolder() / name;
  // Builds a 64x48 test picture at 25 frames per second in MJPEG, plus a sine at the given sample
  // rate cut to `seconds`, stored as 16-bit little-endian PCM with `-ac` channels.
  const CommandResult result = RunCommand(
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=frequency=" +
      std::to_string(kToneFrequency) + ":sample_rate=" + std::to_string(rate) + " -t " + std::to_string(seconds) +
      " -c:v mjpeg -c:a pcm_s16le -ac " + std::to_string(channels) + " " + ShellQuote(path.string()));
  if (result.exitStatus != 0) {
    ADD_FAILURE() << result.standardError;
    return {};
  }
  // The assignment both caches the path and yields it as the result.
  return made[name] = path;
}

// Collects every rendered sample's bytes in order, the start and stop pairs of samples that
// carried times, and the connection type in force at the last sample.
struct Collected {
  std::vector<std::uint8_t> bytes;
  std::vector<std::pair<std::int64_t, std::int64_t>> times;
  MediaType type;
};

// A sink that takes PCM sound and may offer one type of its own for its input (as a muxer does).
class SoundSink final : public RendererFilter {
 public:
  // `accepts` decides CheckInputType. `offered`, if given, is the only type the input pin
  // proposes.
  SoundSink(std::function<bool(const MediaType&)> accepts, std::optional<MediaType> offered = std::nullopt)
      : RendererFilter("Sound sink"), accepts_(std::move(accepts)), offered_(std::move(offered)) {}
  Collected collected;

  HRESULT GetMediaType(Pin&, int position, MediaType& type) override {
    if (position < 0) return E_INVALIDARG;
    // Position 0 yields the offered type. Any later position, or position 0 without an offer, ends
    // the enumeration.
    if (position > 0 || !offered_) return VFW_S_NO_MORE_ITEMS;
    type = *offered_;
    return S_OK;
  }

 protected:
  HRESULT CheckInputType(const MediaType& type) override { return accepts_(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT RenderSample(MediaSample& sample) override {
    // This is overwritten on each sample, so after play it holds the type that was agreed when the
    // last sample arrived.
    collected.type = input().connectionMediaType();
    collected.bytes.insert(collected.bytes.end(), sample.data().begin(), sample.data().end());
    // A sample without times adds bytes but no time entry.
    if (sample.time()) collected.times.emplace_back(sample.time()->start, sample.time()->stop);
    return S_OK;
  }

 private:
  std::function<bool(const MediaType&)> accepts_;
  std::optional<MediaType> offered_;
};

// Accepts PCM at any rate, channel count or depth; it is the default sink's rule.
bool AnyPcm(const MediaType& type) { return type.major == MajorType::Audio && type.subtype == Subtype::Pcm; }

// File source, AVI Splitter, the wrapper and a sink in one graph; the splitter's sound goes into the wrapper.
struct WrapperGraph {
  FilterGraph graph;
  std::shared_ptr<FileSourceFilter> source = std::make_shared<FileSourceFilter>();
  std::shared_ptr<AviSplitter> splitter = std::make_shared<AviSplitter>();
  std::shared_ptr<AcmWrapper> wrapper = std::make_shared<AcmWrapper>();
  std::shared_ptr<SoundSink> sink;

  // Only source and splitter are joined here. The wrapper's two connections are left to
  // connectInput and connectOutput, so tests can act between them. EXPECT is used because a
  // constructor cannot return early from the test.
  explicit WrapperGraph(const std::filesystem::path& avi,
                        std::shared_ptr<SoundSink> soundSink = std::make_shared<SoundSink>(AnyPcm))
      : sink(std::move(soundSink)) {
    graph.SetUseReferenceClock(false);
    graph.AddFilter(source, "source");
    graph.AddFilter(splitter, "splitter");
    graph.AddFilter(wrapper, "acm1");
    graph.AddFilter(sink, "sink");
    EXPECT_EQ(source->Load(avi.string()), S_OK);
    EXPECT_EQ(graph.ConnectDirect(*source->outputPin(0), *splitter->inputPin(0)), S_OK);
  }
  OutputPin* streamPin(MajorType major) {
    // Walks the splitter's outputs until outputPin returns null and picks the first whose first
    // proposed type has the wanted major type; it returns null if none matches.
    for (std::size_t i = 0; OutputPin* pin = splitter->outputPin(i); ++i) {
      MediaType type;
      if (pin->GetMediaType(0, type) == S_OK && type.major == major) return pin;
    }
    return nullptr;
  }
  HRESULT connectInput() {
    OutputPin* sound = streamPin(MajorType::Audio);
    // E_FAIL stands for a file with no sound stream to wire.
    return sound ? graph.ConnectDirect(*sound, *wrapper->inputPin(0)) : E_FAIL;
  }
  HRESULT connectOutput() { return graph.ConnectDirect(*wrapper->outputPin(0), *sink->inputPin(0)); }
  void play() {
    ASSERT_EQ(graph.Run(), S_OK);
    // The event starts as ErrorAbort so that a wait which never sets it reads as a failure, not as
    // completion. The wait is bounded at 60000 ms.
    GraphEvent event = GraphEvent::ErrorAbort;
    ASSERT_TRUE(graph.WaitForCompletion(60000, &event));
    EXPECT_EQ(event, GraphEvent::Complete);
    graph.Stop();
  }
};

// The value of one sample as a fraction of full scale.
double SampleValue(const std::vector<std::uint8_t>& bytes, std::size_t index, int bits) {
  // `index` counts samples across interleaved data. 8-bit is unsigned around 128. 16-bit is
  // little-endian signed. 24-bit is packed into the top three bytes of a 32-bit word so its sign
  // lands in bit 31; for example, bytes 00 00 80 give 0x80000000, which is -1.0. Other depths read
  // as 0.
  switch (bits) {
    case 8: return (bytes[index] - 128) / 128.0;
    case 16: return static_cast<std::int16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8)) / 32768.0;
    case 24: {
      const std::uint32_t raw = (std::uint32_t{bytes[3 * index]} << 8) | (std::uint32_t{bytes[3 * index + 1]} << 16) |
                                (std::uint32_t{bytes[3 * index + 2]} << 24);
      return static_cast<std::int32_t>(raw) / 2147483648.0;
    }
    default: return 0;
  }
}

struct ToneMeasure {
  std::size_t frames = 0;
  double frequency = 0;
  double peak = 0;
};

// Frames, frequency (from the zero crossings of the first channel) and peak level of interleaved PCM.
ToneMeasure MeasureTone(const Collected& collected) {
  // Frames are bytes divided by block align, and only the first channel of each frame is read. A
  // full cycle crosses zero twice; for example, 1000 Hz over 10 s gives about 20000 crossings, and
  // 20000 / 2 / 10 = 1000.
  const int bits = collected.type.bitsPerSample();
  const int channels = collected.type.channels();
  ToneMeasure measure;
  measure.frames = collected.bytes.size() / collected.type.blockAlign();
  std::size_t crossings = 0;
  double previous = 0;
  for (std::size_t frame = 0; frame < measure.frames; ++frame) {
    const double value = SampleValue(collected.bytes, frame * static_cast<std::size_t>(channels), bits);
    // Zero counts as positive, so a change of sign between neighbouring frames is one crossing.
    if (frame > 0 && ((previous < 0 && value >= 0) || (previous >= 0 && value < 0))) ++crossings;
    previous = value;
    measure.peak = std::max(measure.peak, std::abs(value));
  }
  const double seconds = static_cast<double>(measure.frames) / collected.type.samplesPerSecond();
  // A stream with no frames measures 0 Hz instead of dividing by zero.
  measure.frequency = seconds > 0 ? crossings / 2.0 / seconds : 0;
  return measure;
}

// Samples follow each other from the start of the stream without gap or overlap.
void ExpectContiguousTimes(const Collected& collected) {
  // Times are in 100 ns units. The first sample starts at 0, each later one must start exactly
  // where the one before stopped, and the last stop must be within one unit of frames × 1e7 /
  // rate. For example, 480000 frames at 48000 Hz must end at 1e8.
  ASSERT_FALSE(collected.times.empty());
  EXPECT_EQ(collected.times.front().first, 0);
  for (std::size_t i = 1; i < collected.times.size(); ++i)
    ASSERT_EQ(collected.times[i].first, collected.times[i - 1].second) << "sample " << i;
  const double frames = static_cast<double>(collected.bytes.size() / collected.type.blockAlign());
  EXPECT_NEAR(static_cast<double>(collected.times.back().second), frames * 1e7 / collected.type.samplesPerSecond(),
              1.0);
}

// ---------------------------------------------------------------------------------------------

struct PassCase {
  const char* name;
  const char* sample;  // a shared sample, or null for a tone made by ffmpeg
  int rate;
  int channels;
};

class AcmWrapperPassThrough : public ::testing::TestWithParam<PassCase> {};

// The source is either a shared sample, skipped when absent, or a two-second generated tone. The
// sink's type must equal the wrapper's input type, meaning nothing was converted.
TEST_P(AcmWrapperPassThrough, WithoutAFormatTheSoundIsUnchanged) {
  const PassCase& c = GetParam();
  std::filesystem::path avi;
  if (c.sample) {
    avi = SamplePath(c.sample);
    if (avi.empty()) GTEST_SKIP() << "sample not available: " << c.sample;
  } else {
    KELVANE_REQUIRE_FFMPEG();
    avi = ToneAvi(c.rate, c.channels, 2);
    ASSERT_FALSE(avi.empty());
  }
  WrapperGraph wired(avi);
  ASSERT_EQ(wired.connectInput(), S_OK);
  ASSERT_EQ(wired.connectOutput(), S_OK);
  EXPECT_EQ(wired.sink->inputPin(0)->connectionMediaType(), wired.wrapper->inputPin(0)->connectionMediaType());
  wired.play();

  // The graph already ran; only the byte comparison needs ffmpeg, whose decode of stream 0 is
  // 16-bit, hence two bytes per value.
  if (!FfmpegAvailable()) GTEST_SKIP() << "ffmpeg is not on PATH";
  const std::vector<std::int16_t> theirs = FfmpegDecodeAudio(avi, 0);
  ASSERT_EQ(wired.sink->collected.bytes.size(), theirs.size() * 2);
  EXPECT_EQ(std::memcmp(wired.sink->collected.bytes.data(), theirs.data(), wired.sink->collected.bytes.size()), 0);
  EXPECT_EQ(wired.sink->collected.type.samplesPerSecond(), static_cast<std::uint32_t>(c.rate));
}

INSTANTIATE_TEST_SUITE_P(Files, AcmWrapperPassThrough,
                         ::testing::Values(PassCase{"CamcorderType2",
                                                    "containers/sony_good_quality_type2_dvgrab-001.avi", 32000, 2},
                                           PassCase{"Tone44100Mono", nullptr, 44100, 1}),
                         CaseName<PassCase>);

// ---------------------------------------------------------------------------------------------

enum class SetWhen { BeforeOutputConnects, AudioRateAfterTheGraphIsBuilt };

// `target` is the full PCM type wanted. `when` picks SetFormat before the output connects, or
// SetAudioRate after both connections exist. SetAudioRate changes only the rate, so those rows
// keep the source's 2 channels and 16 bits in their target.
struct ConversionCase {
  const char* name;
  int sourceRate;
  int sourceChannels;
  MediaType target;
  SetWhen when;
};

class AcmWrapperConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(AcmWrapperConversion, KeepsTheDurationAndThePitch) {
  KELVANE_REQUIRE_FFMPEG();
  const ConversionCase& c = GetParam();
  const std::filesystem::path avi = ToneAvi(c.sourceRate, c.sourceChannels);
  ASSERT_FALSE(avi.empty());
  WrapperGraph wired(avi);
  ASSERT_EQ(wired.connectInput(), S_OK);
  if (c.when == SetWhen::BeforeOutputConnects) {
    ASSERT_EQ(wired.wrapper->SetFormat(c.target), S_OK);
    ASSERT_EQ(wired.connectOutput(), S_OK);
  } else {
    ASSERT_EQ(wired.connectOutput(), S_OK);
    ASSERT_EQ(SetAudioRate(*wired.wrapper, c.target.samplesPerSecond()), S_OK);
  }
  // The agreed type is checked before playing, so a wrong negotiation fails without running the
  // graph.
  const MediaType& agreed = wired.sink->inputPin(0)->connectionMediaType();
  EXPECT_EQ(agreed.samplesPerSecond(), c.target.samplesPerSecond());
  EXPECT_EQ(agreed.channels(), c.target.channels());
  EXPECT_EQ(agreed.bitsPerSample(), c.target.bitsPerSample());
  wired.play();

  const ToneMeasure tone = MeasureTone(wired.sink->collected);
  // Ten seconds in, ten seconds out: the resampler's delay is given at the end.
  EXPECT_NEAR(static_cast<double>(tone.frames), kSeconds * static_cast<double>(c.target.samplesPerSecond()), 1.0);
  EXPECT_NEAR(tone.frequency, kToneFrequency, 1.0);
  // At the level it had: mono copied to both sides, stereo (the same tone on both) averaged.
  const std::vector<std::int16_t> source = FfmpegDecodeAudio(avi, 0);
  double sourcePeak = 0;
  for (std::int16_t value : source) sourcePeak = std::max(sourcePeak, std::abs(value / 32768.0));
  // A source too quiet to measure would let the level check pass for any output.
  ASSERT_GT(sourcePeak, 0.05);
  // One step of the target's depth widens the tolerance. At 8 bits a step is 1/128, so the
  // allowance is 0.003 + 1.5/128 ≈ 0.0147; at 16 bits it is almost just 0.003.
  const double quantum = 1.0 / (1 << (c.target.bitsPerSample() - 1));
  EXPECT_NEAR(tone.peak, sourcePeak, 0.003 + 1.5 * quantum);
  ExpectContiguousTimes(wired.sink->collected);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AcmWrapperConversion,
    ::testing::Values(
        ConversionCase{"From48000To32000ByAudioRate", 48000, 2, MakePcmAudioType(2, 32000, 16),
                       SetWhen::AudioRateAfterTheGraphIsBuilt},
        ConversionCase{"From32000To48000ByAudioRate", 32000, 2, MakePcmAudioType(2, 48000, 16),
                       SetWhen::AudioRateAfterTheGraphIsBuilt},
        ConversionCase{"From44100To48000ByAudioRate", 44100, 2, MakePcmAudioType(2, 48000, 16),
                       SetWhen::AudioRateAfterTheGraphIsBuilt},
        ConversionCase{"MonoToStereo24Bit", 44100, 1, MakePcmAudioType(2, 48000, 24), SetWhen::BeforeOutputConnects},
        ConversionCase{"StereoToMono8Bit", 48000, 2, MakePcmAudioType(1, 32000, 8), SetWhen::BeforeOutputConnects}),
    CaseName<ConversionCase>);

// ---------------------------------------------------------------------------------------------

TEST(AcmWrapper, AudioRateWritesTheRateAndBytesPerSecondIntoACopyOfTheInputType) {
  KELVANE_REQUIRE_FFMPEG();
  WrapperGraph wired(ToneAvi(48000, 2, 1));
  ASSERT_EQ(wired.connectInput(), S_OK);
  ASSERT_EQ(SetAudioRate(*wired.wrapper, 32000), S_OK);
  MediaType expected = wired.wrapper->inputPin(0)->connectionMediaType();
  WriteLE32(expected.format, WaveFormatField::SamplesPerSec, 32000);
  WriteLE32(expected.format, WaveFormatField::AvgBytesPerSec, 2 * 32000 * 2);
  MediaType format;
  ASSERT_EQ(wired.wrapper->GetFormat(format), S_OK);
  EXPECT_EQ(format, expected);
}

// SetAudioRate returns S_FALSE and sets no format both for a wrapper outside any graph and for one
// in a graph with no input connection.
TEST(AcmWrapper, AudioRateDoesNothingOutOfAGraphOrWithoutInput) {
  AcmWrapper alone;
  EXPECT_EQ(SetAudioRate(alone, 32000), S_FALSE);
  EXPECT_FALSE(alone.HasFormat());

  FilterGraph graph;
  auto unconnected = std::make_shared<AcmWrapper>();
  graph.AddFilter(unconnected, "acm2");
  EXPECT_EQ(SetAudioRate(*unconnected, 32000), S_FALSE);
  EXPECT_FALSE(unconnected->HasFormat());
}

// The conversion builders add both wrappers; a file with one sound stream leaves the second unconnected.
TEST(AcmWrapper, AWrapperLeftUnconnectedDoesNotStopTheGraph) {
  KELVANE_REQUIRE_FFMPEG();
  WrapperGraph wired(ToneAvi(48000, 2, 1));
  auto unused = std::make_shared<AcmWrapper>();
  wired.graph.AddFilter(unused, "acm2");
  // The spare wrapper has no input, so the rate request is declined with S_FALSE. The graph must
  // still complete, delivering one second of 48000 Hz stereo 16-bit, which is 48000 × 4 bytes.
  ASSERT_EQ(SetAudioRate(*unused, 32000), S_FALSE);
  ASSERT_EQ(wired.connectInput(), S_OK);
  ASSERT_EQ(wired.connectOutput(), S_OK);
  wired.play();
  EXPECT_EQ(wired.sink->collected.bytes.size(), 48000u * 4);
}

TEST(AcmWrapper, TakesNoVideo) {
  KELVANE_REQUIRE_FFMPEG();
  WrapperGraph wired(ToneAvi(48000, 2, 1));
  OutputPin* video = wired.streamPin(MajorType::Video);
  ASSERT_NE(video, nullptr);
  // The wrapper must refuse the video pin and stay unconnected.
  EXPECT_TRUE(Failed(wired.graph.ConnectDirect(*video, *wired.wrapper->inputPin(0))));
  EXPECT_FALSE(wired.wrapper->inputPin(0)->isConnected());
}

TEST(AcmWrapper, AFormatTheSinkRefusesLeavesTheConnectionAsItWas) {
  KELVANE_REQUIRE_FFMPEG();
  auto only48000 = std::make_shared<SoundSink>(
      [](const MediaType& type) { return AnyPcm(type) && type.samplesPerSecond() == 48000; });
  WrapperGraph wired(ToneAvi(48000, 2, 1), only48000);
  ASSERT_EQ(wired.connectInput(), S_OK);
  ASSERT_EQ(wired.connectOutput(), S_OK);
  // The sink refuses 32000 Hz, so the request fails, no format is kept, and the existing 48000 Hz
  // connection stays and carries the full second unchanged.
  EXPECT_EQ(SetAudioRate(*wired.wrapper, 32000), VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_FALSE(wired.wrapper->HasFormat());
  ASSERT_TRUE(wired.wrapper->outputPin(0)->isConnected());
  EXPECT_EQ(only48000->inputPin(0)->connectionMediaType().samplesPerSecond(), 48000u);
  wired.play();
  EXPECT_EQ(only48000->collected.bytes.size(), 48000u * 4);
}

TEST(AcmWrapper, FormatCannotChangeWhileTheGraphRuns) {
  KELVANE_REQUIRE_FFMPEG();
  WrapperGraph wired(ToneAvi(48000, 2, 1));
  ASSERT_EQ(wired.connectInput(), S_OK);
  ASSERT_EQ(wired.connectOutput(), S_OK);
  ASSERT_EQ(wired.graph.Pause(), S_OK);
  // A paused graph counts as not stopped. After Stop no format has been kept.
  EXPECT_EQ(wired.wrapper->SetFormat(MakePcmAudioType(2, 32000, 16)), VFW_E_NOT_STOPPED);
  wired.graph.Stop();
  EXPECT_FALSE(wired.wrapper->HasFormat());
}

// Without a format of its own, the wrapper converts to what the sink's input asks for.
TEST(AcmWrapper, ConvertsToTheTypeTheSinkOffers) {
  KELVANE_REQUIRE_FFMPEG();
  auto muxerLike = std::make_shared<SoundSink>(
      [](const MediaType& type) { return AnyPcm(type) && type.samplesPerSecond() == 48000; },
      MakePcmAudioType(2, 48000, 16));
  // A 32000 Hz tone into a sink that takes only the 48000 Hz type it offers; the output must hold
  // ten seconds at 48000 Hz with the pitch kept.
  WrapperGraph wired(ToneAvi(32000, 2), muxerLike);
  ASSERT_EQ(wired.connectInput(), S_OK);
  ASSERT_EQ(wired.connectOutput(), S_OK);
  wired.play();
  const ToneMeasure tone = MeasureTone(muxerLike->collected);
  EXPECT_NEAR(static_cast<double>(tone.frames), kSeconds * 48000.0, 1.0);
  EXPECT_NEAR(tone.frequency, kToneFrequency, 1.0);
}

struct FormatCase {
  const char* name;
  MediaType format;
  HRESULT expected;
};

// Takes the type by value and overwrites one little-endian field of its format block, so a row can
// break one field of an otherwise valid type.
MediaType WithField16(MediaType type, std::size_t offset, std::uint16_t value) {
  WriteLE16(type.format, offset, value);
  return type;
}

MediaType WithField32(MediaType type, std::size_t offset, std::uint32_t value) {
  WriteLE32(type.format, offset, value);
  return type;
}

class AcmWrapperSetFormat : public ::testing::TestWithParam<FormatCase> {};

// The wrapper stands alone, with no graph. HasFormat must be true exactly when SetFormat
// succeeded, so a refused format leaves nothing set.
TEST_P(AcmWrapperSetFormat, TakesOnlyConsistentPcm) {
  AcmWrapper wrapper;
  EXPECT_EQ(wrapper.SetFormat(GetParam().format), GetParam().expected);
  EXPECT_EQ(wrapper.HasFormat(), GetParam().expected == S_OK);
}

// Accepted rows are 16-bit and 24-bit PCM. Refused rows are 12-bit samples, a zero rate, zero
// channels, a block align of 2 where 2 channels of 16 bits need 4, a byte rate of 1000 where
// 128000 is due, and a format tag other than PCM.
INSTANTIATE_TEST_SUITE_P(
    Formats, AcmWrapperSetFormat,
    ::testing::Values(FormatCase{"Pcm32000", MakePcmAudioType(2, 32000, 16), S_OK},
                      FormatCase{"Pcm48000Mono24", MakePcmAudioType(1, 48000, 24), S_OK},
                      FormatCase{"TwelveBitSamples", MakePcmAudioType(2, 32000, 12), VFW_E_TYPE_NOT_ACCEPTED},
                      FormatCase{"NoRate", MakePcmAudioType(2, 0, 16), VFW_E_TYPE_NOT_ACCEPTED},
                      FormatCase{"NoChannels", MakePcmAudioType(0, 32000, 16), VFW_E_TYPE_NOT_ACCEPTED},
                      FormatCase{"BlockAlignDisagrees",
                                 WithField16(MakePcmAudioType(2, 32000, 16), WaveFormatField::BlockAlign, 2),
                                 VFW_E_TYPE_NOT_ACCEPTED},
                      FormatCase{"BytesPerSecondDisagree",
                                 WithField32(MakePcmAudioType(2, 32000, 16), WaveFormatField::AvgBytesPerSec, 1000),
                                 VFW_E_TYPE_NOT_ACCEPTED},
                      FormatCase{"CompressedTag",
                                 WithField16(MakePcmAudioType(2, 32000, 16), WaveFormatField::FormatTag, 0x55),
                                 VFW_E_TYPE_NOT_ACCEPTED}),
    CaseName<FormatCase>);

}  // namespace
}  // namespace kelvane::dshow
