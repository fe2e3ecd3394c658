// The DV Video Encoder: frame-rate arithmetic, settings, pictures pushed by hand, and whole graphs checked with ffmpeg.
#include "dshow/filters/dv_video_encoder.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

#include "dshow/filters/avi_splitter.h"
#include "dshow/filters/dv_deinter.h"
#include "dshow/filters/dv_video_decoder.h"
#include "dshow/filters/file_source.h"
#include "dshow/filters/frame_rate_converter.h"
#include "dshow/graph/filter_graph.h"
#include "dshow/graph/renderer_filter.h"
#include "dshow/graph/transform_filter.h"
#include "formats/dv_header_rewrite.h"
#include "formats/dv_packs.h"
#include "formats/time_texts.h"
#include "support/ffmpeg_fixtures.h"
#include "support/test_paths.h"

namespace kelvane::dshow {
namespace {

using namespace kelvane::test;

constexpr std::int64_t kNtscExactTimes3 = 1001000;  // three NTSC frame periods, exactly

// ---------------------------------------------------------------------------------------------
// Frame-rate arithmetic

struct PeriodCase {
  const char* name;
  std::int64_t avgTimePerFrame;
  std::optional<ExactPeriod> expected;
};

void PrintTo(const PeriodCase& c, std::ostream* out) { *out << c.name; }

class ExactFramePeriodTest : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(ExactFramePeriodTest, RecognisesTheRateBehindTheRoundedPeriod) {
  EXPECT_EQ(ExactFramePeriod(GetParam().avgTimePerFrame), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Periods, ExactFramePeriodTest,
                         ::testing::Values(PeriodCase{"Pal", 400000, ExactPeriod{400000, 1}},
                                           PeriodCase{"Ntsc", 333667, ExactPeriod{1001000, 3}},
                                           PeriodCase{"Thirty", 333333, ExactPeriod{1000000, 3}},
                                           PeriodCase{"Film23_976", 417083, ExactPeriod{1251250, 3}},
                                           PeriodCase{"Fields59_94", 166833, ExactPeriod{500500, 3}},
                                           PeriodCase{"Fifty", 200000, ExactPeriod{200000, 1}},
                                           PeriodCase{"UnknownRateTakenAsItIs", 123400, ExactPeriod{123400, 1}},
                                           PeriodCase{"Zero", 0, std::nullopt},
                                           PeriodCase{"Negative", -400000, std::nullopt},
                                           PeriodCase{"LongerThanTenSeconds", 100000001, std::nullopt}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Places `pictures` pictures and sums what the converter gives.
struct ConversionResult {
  std::int64_t outputs = 0;
  std::int64_t repeats = 0;
  std::int64_t dropped = 0;
  std::int64_t mostFromOnePicture = 0;
  std::int64_t firstStart = -1;
  std::int64_t lastStop = -1;
  bool contiguous = true;  // every placement starts where the previous one ended
};

ConversionResult Convert(FrameRateConverter& converter, std::int64_t pictures, std::int64_t inputPeriod,
                         std::optional<std::int64_t> firstStart) {
  ConversionResult result;
  std::int64_t expectedNext = converter.nextOutput();
  for (std::int64_t i = 0; i < pictures; ++i) {
    std::optional<std::int64_t> start;
    if (firstStart) start = *firstStart + i * inputPeriod;
    const FrameRateConverter::Placement placement = converter.PlacePicture(start, inputPeriod);
    result.contiguous = result.contiguous && placement.firstOutput == expectedNext;
    expectedNext = placement.firstOutput + placement.total();
    result.outputs += placement.total();
    result.repeats += placement.repeatsOfPrevious;
    result.dropped += placement.framesOfPicture == 0;
    result.mostFromOnePicture = std::max(result.mostFromOnePicture, placement.framesOfPicture);
  }
  if (result.outputs > 0) {
    result.firstStart = converter.OutputStart(0);
    result.lastStop = converter.OutputStop(result.outputs - 1);
  }
  return result;
}

struct ConversionCase {
  const char* name;
  ExactPeriod output;
  std::int64_t inputPeriod;
  std::int64_t pictures;
  std::optional<std::int64_t> firstStart;  // none: pictures carry no times
  std::int64_t untimedStart;
  std::int64_t expectedOutputs;
  std::int64_t expectedDropped;
  std::int64_t expectedMostFromOnePicture;
  std::int64_t expectedFirstStart;
  std::int64_t expectedLastStop;
};

void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

class FrameRateConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(FrameRateConversionTest, KeepsTheDurationFrameByFrame) {
  const ConversionCase& c = GetParam();
  FrameRateConverter converter(c.output);
  converter.Restart(c.untimedStart);
  const ConversionResult result = Convert(converter, c.pictures, c.inputPeriod, c.firstStart);
  EXPECT_EQ(result.outputs, c.expectedOutputs);
  EXPECT_EQ(result.dropped, c.expectedDropped);
  EXPECT_EQ(result.mostFromOnePicture, c.expectedMostFromOnePicture);
  EXPECT_EQ(result.repeats, 0);  // regular times leave no holes
  EXPECT_TRUE(result.contiguous);
  EXPECT_EQ(result.firstStart, c.expectedFirstStart);
  // Nothing is left for the end of the stream: the last picture's frames are out, and the output
  // ends where the input ends, within half an output frame.
  EXPECT_EQ(result.lastStop, c.expectedLastStop);
  const double outputPeriod = static_cast<double>(c.output.numerator) / static_cast<double>(c.output.denominator);
  const ExactPeriod input = ExactFramePeriod(c.inputPeriod).value_or(c.output);
  const double inputEnd =
      static_cast<double>(c.firstStart.value_or(c.untimedStart)) +
      static_cast<double>(c.pictures) * static_cast<double>(input.numerator) / static_cast<double>(input.denominator);
  EXPECT_LE(std::abs(static_cast<double>(result.lastStop) - inputEnd), outputPeriod / 2 + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, FrameRateConversionTest,
    ::testing::Values(
        // 10 s of PAL: 300 NTSC frames (10.01 s), every fifth or sixth picture shown twice.
        ConversionCase{"PalToNtsc", kExactPeriod525_60, 400000, 250, 0, 0, 300, 0, 2, 0, 100100000},
        // 300 NTSC pictures (10.01 s): 250 PAL frames, one picture in six dropped.
        ConversionCase{"NtscToPal", kExactPeriod625_50, 333667, 300, 0, 0, 250, 50, 1, 0, 100000000},
        ConversionCase{"PalToPal", kExactPeriod625_50, 400000, 250, 0, 0, 250, 0, 1, 0, 100000000},
        // Five and a half hours of NTSC: the rounded period 333667 must not drift into an extra frame.
        ConversionCase{"NtscToNtscLong", kExactPeriod525_60, 333667, 600000, 0, 0, 600000, 0, 1, 0,
                       600000 * kNtscExactTimes3 / 3},
        // A segment starting 4 s in (after a seek): times go on from there.
        ConversionCase{"PalToNtscFromFourSeconds", kExactPeriod525_60, 400000, 25, 40000000, 0, 30, 0, 2, 40000000,
                       40000000 + 10010000},
        ConversionCase{"NtscToPalFromAnOddStart", kExactPeriod625_50, 333667, 6, 7 * 333667, 0, 5, 1, 1, 7 * 333667,
                       7 * 333667 + 2000000},
        // Pictures without times are counted at the input period from the segment's start.
        ConversionCase{"UntimedPalToNtsc", kExactPeriod525_60, 400000, 250, std::nullopt, 0, 300, 0, 2, 0, 100100000},
        ConversionCase{"UntimedFromSegmentStart", kExactPeriod625_50, 333667, 30, std::nullopt, 80000000, 25, 5, 1,
                       80000000, 90000000},
        // Faster than the output: 60 fps to 25, only two pictures in five shown.
        ConversionCase{"SixtyToPal", kExactPeriod625_50, 166667, 60, 0, 0, 25, 35, 1, 0, 10000000}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(FrameRateConverter, PalToNtscShowsEveryFifthPictureTwice) {
  FrameRateConverter converter(kExactPeriod525_60);
  std::vector<std::int64_t> framesPerPicture;
  for (std::int64_t i = 0; i < 10; ++i)
    framesPerPicture.push_back(converter.PlacePicture(i * 400000, 400000).framesOfPicture);
  // Output frame k shows the picture that covers k x 1001/30000 s.
  EXPECT_EQ(framesPerPicture, (std::vector<std::int64_t>{1, 1, 2, 1, 1, 1, 1, 2, 1, 1}));
  EXPECT_EQ(converter.OutputStart(1), 333667);
  EXPECT_EQ(converter.OutputStart(3), 1001000);
}

TEST(FrameRateConverter, AHoleRepeatsThePreviousPictureAndLatePicturesAreDropped) {
  FrameRateConverter converter(kExactPeriod625_50);
  for (std::int64_t i = 0; i < 3; ++i) EXPECT_EQ(converter.PlacePicture(i * 400000, 400000).framesOfPicture, 1);
  // Two pictures missing: the third is shown twice more, then the new one.
  FrameRateConverter::Placement afterHole = converter.PlacePicture(5 * 400000, 400000);
  EXPECT_EQ(afterHole.firstOutput, 3);
  EXPECT_EQ(afterHole.repeatsOfPrevious, 2);
  EXPECT_EQ(afterHole.framesOfPicture, 1);
  // A picture from the past has no frame left to fill.
  FrameRateConverter::Placement late = converter.PlacePicture(4 * 400000, 400000);
  EXPECT_EQ(late.total(), 0);
  EXPECT_EQ(converter.nextOutput(), 6);
}

TEST(FrameRateConverter, RestartTakesTheNextPictureAsTheNewBase) {
  FrameRateConverter converter(kExactPeriod525_60);
  Convert(converter, 10, 400000, 0);
  converter.Restart(converter.EndOfOutput());
  EXPECT_FALSE(converter.started());
  const FrameRateConverter::Placement placement = converter.PlacePicture(600000000, 400000);
  EXPECT_EQ(placement.firstOutput, 0);
  EXPECT_EQ(placement.framesOfPicture, 1);
  EXPECT_EQ(converter.OutputStart(0), 600000000);
  // On the NTSC grid from time 0, 60 s is frame 1798.2: the media-time frame number is 1798.
  EXPECT_EQ(converter.OutputFrameNumber(0), 1798);
}

TEST(FrameRateConverter, UnknownInputRateIsTakenAsTheOutputRate) {
  FrameRateConverter converter(kExactPeriod525_60);
  const ConversionResult result = Convert(converter, 30, 0, std::nullopt);
  EXPECT_EQ(result.outputs, 30);
  EXPECT_EQ(result.lastStop, 10010000);
}

// ---------------------------------------------------------------------------------------------
// Pictures pushed by hand through the encoder

// Offers one RGB24 type and delivers what the test hands it.
class PictureSource final : public BaseFilter {
 public:
  explicit PictureSource(MediaType type) : BaseFilter("Picture Source"), type_(std::move(type)) { addOutputPin("Out"); }
  HRESULT CheckMediaType(Pin&, const MediaType& type) override {
    return type == type_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(Pin&, int position, MediaType& type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    type = type_;
    return S_OK;
  }
  HRESULT Push(MediaSample& sample) { return outputPin(0)->Deliver(sample); }

 private:
  MediaType type_;
};

struct Delivered {
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<std::optional<MediaSample::Times>> times;
  std::vector<bool> discontinuities;
  std::vector<const SourceHeaderBlocks*> headerBlocks;
  int endOfStreams = 0;
  std::size_t framesAtEndOfStream = 0;
  MediaType type;
};

// Source → encoder → collecting sink (the deinterlacer before the encoder, when asked, as in the
// conversion graphs), streaming (paused) without a graph.
struct EncoderBench {
  std::shared_ptr<PictureSource> source;
  std::shared_ptr<Tdv_deinter> deinterlacer;
  std::shared_ptr<DvVideoEncoder> encoder = std::make_shared<DvVideoEncoder>();
  std::shared_ptr<CallbackRenderer> sink;
  Delivered delivered;

  // `afterCollecting` may do to each frame what a filter downstream could do.
  explicit EncoderBench(const MediaType& pictureType, DvSystem system = DvSystem::System625_50, bool wide = false,
                        std::function<void(MediaSample&)> afterCollecting = {}, bool throughDeinterlacer = false) {
    source = std::make_shared<PictureSource>(pictureType);
    sink = std::make_shared<CallbackRenderer>(
        "Frame sink", [this, afterCollecting](const MediaType& type, MediaSample& sample) {
          delivered.type = type;
          delivered.frames.emplace_back(sample.data().begin(), sample.data().end());
          delivered.times.push_back(sample.time());
          delivered.discontinuities.push_back(sample.isDiscontinuity());
          delivered.headerBlocks.push_back(sample.sourceHeaderBlocks().get());
          if (afterCollecting) afterCollecting(sample);
          return S_OK;
        });
    sink->SetEndOfStreamCallback([this] {
      ++delivered.endOfStreams;
      delivered.framesAtEndOfStream = delivered.frames.size();
    });
    EXPECT_EQ(encoder->SetVideoFormat(system), S_OK);
    encoder->SetWideScreen(wide);
    if (throughDeinterlacer) {
      deinterlacer = std::make_shared<Tdv_deinter>();
      EXPECT_EQ(ConnectPins(*source->outputPin(0), *deinterlacer->inputPin(0), nullptr), S_OK);
      EXPECT_EQ(ConnectPins(*deinterlacer->outputPin(0), *encoder->inputPin(0), nullptr), S_OK);
    } else {
      EXPECT_EQ(ConnectPins(*source->outputPin(0), *encoder->inputPin(0), nullptr), S_OK);
    }
    EXPECT_EQ(ConnectPins(*encoder->outputPin(0), *sink->inputPin(0), nullptr), S_OK);
    EXPECT_EQ(sink->Pause(), S_OK);
    EXPECT_EQ(encoder->Pause(), S_OK);
    if (deinterlacer) {
      EXPECT_EQ(deinterlacer->Pause(), S_OK);
    }
  }
  ~EncoderBench() {
    if (deinterlacer) deinterlacer->Stop();
    encoder->Stop();
    sink->Stop();
  }
  HRESULT Push(MediaSample& picture) { return source->Push(picture); }
  // Whether the filters after the source would use `picture`.
  bool Wanted(const MediaSample& picture) { return source->outputPin(0)->DownstreamWantsSample(picture); }
  // The end of the stream: the frames of the picture still being encoded come out first.
  void End() { encoder->inputPin(0)->EndOfStream(); }
};

using PixelFunction =
    std::function<std::array<std::uint8_t, 3>(int x, int y)>;  // blue, green, red at (x, y from the top)

// An RGB24 picture as a sample: rows bottom-up (or top-down), `stride` bytes apart.
MediaSample MakePicture(int width, int height, bool bottomUp, std::size_t stride, const PixelFunction& pixel) {
  MediaSample sample(stride * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const int row = bottomUp ? height - 1 - y : y;
    std::uint8_t* line = sample.pointer() + stride * static_cast<std::size_t>(row);
    for (int x = 0; x < width; ++x) {
      const auto bgr = pixel(x, y);
      std::copy(bgr.begin(), bgr.end(), line + 3 * x);
    }
  }
  sample.setActualLength(sample.capacity());
  return sample;
}

std::array<std::uint8_t, 3> Bgr(std::uint8_t blue, std::uint8_t green, std::uint8_t red) { return {blue, green, red}; }

// Red, green, blue and white quarters (top left, top right, bottom left, bottom right).
std::array<std::uint8_t, 3> Quarters(int x, int y, int width, int height) {
  const bool right = x >= width / 2;
  const bool bottom = y >= height / 2;
  if (!bottom) return right ? Bgr(0, 200, 0) : Bgr(0, 0, 200);
  return right ? Bgr(220, 220, 220) : Bgr(200, 0, 0);
}

void WriteFrames(const std::vector<std::vector<std::uint8_t>>& frames, const std::filesystem::path& path) {
  std::vector<std::uint8_t> raw;
  for (const auto& frame : frames) raw.insert(raw.end(), frame.begin(), frame.end());
  WriteWholeFile(path, raw);
}

// ffmpeg's pictures of a file (raw DV when `rawDv`), top-down blue, green, red rows.
std::vector<std::vector<std::uint8_t>> FfmpegPictures(const std::filesystem::path& file, bool rawDv, int count,
                                                      std::size_t pictureSize) {
  const CommandResult result =
      RunCommand("ffmpeg -nostdin -v error " + std::string(rawDv ? "-f dv " : "") + "-i " + ShellQuote(file.string()) +
                 " -frames:v " + std::to_string(count) + " -f rawvideo -pix_fmt bgr24 -");
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  std::vector<std::vector<std::uint8_t>> pictures;
  for (std::size_t offset = 0; offset + pictureSize <= result.standardOutput.size(); offset += pictureSize) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(result.standardOutput.data()) + offset;
    pictures.emplace_back(bytes, bytes + pictureSize);
  }
  return pictures;
}

// Encodes one picture (at time 0) to the end of the stream; ffmpeg's picture of the one frame that
// gives, top-down BGR rows of a 720 x `height` frame, or nothing when there is not one frame.
std::vector<std::uint8_t> EncodeOnePicture(EncoderBench& bench, MediaSample& picture, int height) {
  picture.setTime(MediaSample::Times{0, 400000});
  EXPECT_EQ(bench.Push(picture), S_OK);
  bench.End();
  EXPECT_EQ(bench.delivered.frames.size(), 1u);
  if (bench.delivered.frames.size() != 1) return {};
  ScratchFolder scratch;
  WriteFrames(bench.delivered.frames, scratch / "frame.dv");
  auto pictures = FfmpegPictures(scratch / "frame.dv", true, 1, 720u * static_cast<std::size_t>(height) * 3);
  EXPECT_EQ(pictures.size(), 1u);
  return pictures.empty() ? std::vector<std::uint8_t>{} : std::move(pictures.front());
}

// Mean of one colour component over a rectangle of a top-down BGR picture, rows stepping by `rowStep`.
double MeanComponent(const std::vector<std::uint8_t>& picture, int width, int component, int x0, int x1, int y0, int y1,
                     int rowStep = 1) {
  double sum = 0;
  int count = 0;
  for (int y = y0; y < y1; y += rowStep)
    for (int x = x0; x < x1; ++x, ++count) sum += picture[(static_cast<std::size_t>(y) * width + x) * 3 + component];
  return sum / count;
}

double MeanDifference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  EXPECT_EQ(a.size(), b.size());
  double sum = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) sum += std::abs(int{a[i]} - int{b[i]});
  return sum / static_cast<double>(std::max<std::size_t>(1, a.size()));
}

TEST(DvVideoEncoderSettings, FormatCodesChooseTheSystemAndTheOutputType) {
  DvVideoEncoder encoder;
  int videoFormat = 0, dvFormat = 0, resolution = 0;
  bool dvInfo = true;
  encoder.GetFormatResolution(videoFormat, dvFormat, resolution, dvInfo);
  EXPECT_EQ(videoFormat, DvVideoEncoder::kVideoFormatPal);
  EXPECT_EQ(dvFormat, 2007);
  EXPECT_EQ(resolution, 2012);
  EXPECT_FALSE(dvInfo);

  struct Case {
    int videoFormat;
    DvSystem system;
    std::int32_t height;
    std::uint32_t sizeImage;
    std::int64_t avgTimePerFrame;
  };
  for (const Case& c : {Case{2000, DvSystem::System525_60, 480, 120000, 333667},
                        Case{2001, DvSystem::System625_50, 576, 144000, 400000}}) {
    EXPECT_EQ(encoder.SetFormatResolution(c.videoFormat, 2007, 2012, false), S_OK);
    EXPECT_EQ(encoder.VideoFormat(), c.system);
    auto source = std::make_shared<PictureSource>(MakeRgb24VideoType(720, 576, 400000));
    ASSERT_EQ(ConnectPins(*source->outputPin(0), *encoder.inputPin(0), nullptr), S_OK);
    MediaType offered;
    ASSERT_EQ(encoder.outputPin(0)->GetMediaType(0, offered), S_OK);
    EXPECT_EQ(offered.major, MajorType::Video);
    EXPECT_EQ(offered.subtype, Subtype::Dvsd);
    EXPECT_EQ(offered.formatType, FormatType::VideoInfo);
    EXPECT_EQ(offered.format.size(), kVideoInfoHeaderSize);  // no DVINFO after the bitmap header
    EXPECT_EQ(offered.videoWidth(), 720);
    EXPECT_EQ(offered.videoHeight(), c.height);
    EXPECT_EQ(ReadLE32(offered.format, VideoInfoField::SizeImage), c.sizeImage);
    EXPECT_EQ(offered.avgTimePerFrame(), c.avgTimePerFrame);
    // A frame size of the other system is refused.
    EXPECT_EQ(encoder.CheckTransform(source->outputPin(0)->connectionMediaType(),
                                     MakeVideoType(Subtype::Dvsd, 720, c.height == 480 ? 576 : 480, 24, 0, 0)),
              VFW_E_TYPE_NOT_ACCEPTED);
    DisconnectPin(*encoder.inputPin(0));
  }
}

TEST(DvVideoEncoderSettings, RefusesCodesItCannotHonour) {
  DvVideoEncoder encoder;
  struct Case {
    int videoFormat, dvFormat, resolution;
    bool dvInfo;
  };
  for (const Case& c : {Case{1999, 2007, 2012, false}, Case{2001, 2008, 2012, false}, Case{2001, 2007, 2013, false},
                        Case{2000, 2007, 2012, true}}) {
    EXPECT_EQ(encoder.SetFormatResolution(c.videoFormat, c.dvFormat, c.resolution, c.dvInfo), E_INVALIDARG);
    EXPECT_EQ(encoder.VideoFormat(), DvSystem::System625_50);
  }
}

TEST(DvVideoEncoderSettings, SystemCannotChangeUnderAConnectedOutput) {
  EncoderBench bench(MakeRgb24VideoType(720, 576, 400000));
  bench.encoder->Stop();
  EXPECT_EQ(bench.encoder->SetVideoFormat(DvSystem::System525_60), VFW_E_ALREADY_CONNECTED);
  EXPECT_EQ(bench.encoder->SetVideoFormat(DvSystem::System625_50), S_OK);
  EXPECT_EQ(bench.encoder->VideoFormat(), DvSystem::System625_50);
}

TEST(DvVideoEncoderSettings, AcceptsOnlyRgb24Pictures) {
  DvVideoEncoder encoder;
  EXPECT_EQ(encoder.CheckInputType(MakeRgb24VideoType(720, 576, 400000)), S_OK);
  EXPECT_EQ(encoder.CheckInputType(MakeRgb24VideoType(720, -480, 333667)), S_OK);
  EXPECT_EQ(encoder.CheckInputType(MakeVideoType(Subtype::Rgb32, 720, 576, 32, 720 * 576 * 4, 400000)),
            VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_EQ(encoder.CheckInputType(MakeVideoType(Subtype::Dvsd, 720, 576, 24, 144000, 400000)),
            VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_EQ(encoder.CheckInputType(MakeRgb24VideoType(0, 576, 400000)), VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_EQ(encoder.CheckInputType(MakeRgb24VideoType(720, 0, 400000)), VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_EQ(encoder.CheckInputType(MakeRgb24VideoType(720, INT32_MIN, 400000)), VFW_E_TYPE_NOT_ACCEPTED);
  MediaType truncated = MakeRgb24VideoType(720, 576, 400000);
  truncated.format.resize(kVideoInfoHeaderSize - 1);
  EXPECT_EQ(encoder.CheckInputType(truncated), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST(DvVideoEncoder, FramesAreDvOfTheSystemWithoutDateAndWithTheAskedAspect) {
  struct Case {
    DvSystem system;
    bool wide;
    std::size_t frameSize;
    int sequences;
  };
  for (const Case& c : {Case{DvSystem::System625_50, false, kFrameSize625_50, 12},
                        Case{DvSystem::System625_50, true, kFrameSize625_50, 12},
                        Case{DvSystem::System525_60, false, kFrameSize525_60, 10},
                        Case{DvSystem::System525_60, true, kFrameSize525_60, 10}}) {
    EncoderBench bench(MakeRgb24VideoType(720, 576, 400000), c.system, c.wide);
    MediaSample picture = MakePicture(720, 576, true, 720 * 3, [](int x, int y) { return Quarters(x, y, 720, 576); });
    picture.setTime(MediaSample::Times{0, 400000});
    ASSERT_EQ(bench.Push(picture), S_OK);
    bench.End();
    ASSERT_EQ(bench.delivered.frames.size(), 1u);
    const std::vector<std::uint8_t>& frame = bench.delivered.frames.front();
    ASSERT_EQ(frame.size(), c.frameSize);
    EXPECT_EQ(ReadSystem(frame), c.system);
    EXPECT_EQ(ReadWideScreen(frame, c.sequences), c.wide);
    EXPECT_FALSE(ReadRecordingDateTime(frame, c.sequences));
    EXPECT_FALSE(ReadTimecode(frame, c.sequences));
  }
}

TEST(DvVideoEncoder, ShortPictureFailsAndDeliversNothing) {
  EncoderBench bench(MakeRgb24VideoType(720, 576, 400000));
  MediaSample picture = MakePicture(720, 576, true, 720 * 3, [](int, int) { return Bgr(10, 20, 30); });
  picture.setTime(MediaSample::Times{0, 400000});
  ASSERT_EQ(bench.Push(picture), S_OK);
  // After a hole of two pictures this one would repeat the first twice before its own frame:
  // being short, it must give none of the three.
  MediaSample shortPicture = MakePicture(720, 575, true, 720 * 3, [](int, int) { return Bgr(10, 20, 30); });
  shortPicture.setTime(MediaSample::Times{3 * 400000, 4 * 400000});
  EXPECT_EQ(bench.Push(shortPicture), E_FAIL);
  EXPECT_EQ(bench.delivered.frames.size(), 1u);
}

TEST(DvVideoEncoder, UntimedPicturesAreCountedAndADiscontinuityRestartsTheTimes) {
  EncoderBench bench(MakeRgb24VideoType(720, 576, 400000), DvSystem::System525_60);
  MediaSample picture =
      MakePicture(720, 576, true, 720 * 3, [](int x, int) { return Bgr(0, static_cast<std::uint8_t>(x / 3), 0); });
  bench.encoder->inputPin(0)->NewSegment(20000000, 30000000);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(bench.Push(picture), S_OK);  // no times
  // A seek: the next picture starts the time base again at its own time.
  picture.setTime(MediaSample::Times{600000000, 600400000});
  picture.setDiscontinuity(true);
  ASSERT_EQ(bench.Push(picture), S_OK);
  picture.setDiscontinuity(false);
  // The end of the stream goes on downstream, after the last picture's frame.
  bench.End();
  EXPECT_EQ(bench.delivered.endOfStreams, 1);
  EXPECT_EQ(bench.delivered.framesAtEndOfStream, 7u);
  ASSERT_EQ(bench.delivered.frames.size(), 7u);
  for (std::size_t k = 0; k < 6; ++k) {
    ASSERT_TRUE(bench.delivered.times[k]);
    EXPECT_EQ(bench.delivered.times[k]->start, 20000000 + std::llround(k * 1001000 / 3.0));
  }
  EXPECT_EQ(bench.delivered.times[6]->start, 600000000);
  EXPECT_EQ(bench.delivered.times[6]->stop, 600000000 + 333667);
  EXPECT_EQ(bench.delivered.discontinuities, (std::vector<bool>{false, false, false, false, false, false, true}));
}

// A picture is encoded while the next one is received: its frames go then, each with the header
// blocks of the picture being received when they go, as they would if they went at once (the
// repeats a hole asks for go with the picture after the hole).
TEST(DvVideoEncoder, FramesGoFourPicturesLateWithTheBlocksOfThePictureReceived) {
  EncoderBench bench(MakeRgb24VideoType(720, 576, 400000));
  MediaSample picture = MakePicture(720, 576, true, 720 * 3, [](int, int) { return Bgr(50, 60, 70); });
  std::vector<std::shared_ptr<const SourceHeaderBlocks>> blocks;
  // Four pictures are encoded while the next is converted: the first frame goes with the fifth picture.
  const std::vector<std::size_t> framesAfterPush = {0, 0, 0, 0, 1};
  const std::int64_t startFrames[] = {0, 1, 3, 4, 5};  // a hole where picture 2 would be
  for (std::size_t i = 0; i < 5; ++i) {
    blocks.push_back(std::make_shared<SourceHeaderBlocks>());
    picture.setSourceHeaderBlocks(blocks.back());
    picture.setTime(MediaSample::Times{startFrames[i] * 400000, (startFrames[i] + 1) * 400000});
    ASSERT_EQ(bench.Push(picture), S_OK);
    EXPECT_EQ(bench.delivered.frames.size(), framesAfterPush[i]) << "after picture " << i;
  }
  bench.End();
  ASSERT_EQ(bench.delivered.frames.size(), 6u);
  EXPECT_EQ(bench.delivered.framesAtEndOfStream, 6u);
  EXPECT_EQ(bench.delivered.headerBlocks,
            (std::vector<const SourceHeaderBlocks*>{blocks[0].get(), blocks[1].get(), blocks[2].get(), blocks[2].get(),
                                                    blocks[3].get(), blocks[4].get()}));
  EXPECT_EQ(bench.delivered.frames[2], bench.delivered.frames[1]);  // the repeat
  for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(bench.delivered.times[k]->start, static_cast<std::int64_t>(k) * 400000);
}

TEST(DvVideoEncoder, RepeatedFramesAreFreshCopies) {
  // A filter downstream may change a frame in place; the repeat of a picture must not carry it.
  EncoderBench bench(MakeRgb24VideoType(720, 576, 400000), DvSystem::System525_60, false, [](MediaSample& sample) {
    std::fill(sample.data().begin(), sample.data().end(), std::uint8_t{0});
  });
  MediaSample picture = MakePicture(720, 576, true, 720 * 3, [](int, int) { return Bgr(90, 90, 90); });
  for (int i = 0; i < 5; ++i) {
    picture.setTime(MediaSample::Times{i * 400000, (i + 1) * 400000});
    ASSERT_EQ(bench.Push(picture), S_OK);
  }
  bench.End();
  // Five PAL pictures give six NTSC frames: one picture is shown twice.
  const auto& frames = bench.delivered.frames;
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_EQ(ReadSystem(frames.front()), DvSystem::System525_60);
  for (const auto& frame : frames) EXPECT_EQ(frame, frames.front());
}

// A rectangle of a picture, [x0, x1) by [y0, y1) from the top.
struct Box {
  int x0, y0, x1, y1;
};

// Paints `box` white on a bottom-up 720 x 576 RGB24 picture.
void PaintWhite(MediaSample& picture, const Box& box) {
  for (int y = box.y0; y < box.y1; ++y)
    std::fill_n(picture.pointer() + (575 - y) * 720 * 3 + box.x0 * 3, (box.x1 - box.x0) * 3, std::uint8_t{255});
}

bool IsRgb24(const MediaType& type) { return type.major == MajorType::Video && type.subtype == Subtype::Rgb24; }

// Paints a white box on 720 x 576 RGB24 pictures, in place.
class InPlaceBoxPainter final : public InPlaceTransformFilter {
 public:
  explicit InPlaceBoxPainter(Box box) : InPlaceTransformFilter("In-place Box Painter"), box_(box) {}
  HRESULT CheckInputType(const MediaType& type) override { return IsRgb24(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT Transform(MediaSample& sample) override {
    if (sample.actualLength() != 720u * 576 * 3) return E_FAIL;
    PaintWhite(sample, box_);
    return S_OK;
  }

 private:
  Box box_;
};

// Paints a white box on a copy of 720 x 576 RGB24 pictures, as the superimposer draws its text.
class CopyingBoxPainter final : public TransformFilter {
 public:
  explicit CopyingBoxPainter(Box box) : TransformFilter("Copying Box Painter"), box_(box) {}
  HRESULT CheckInputType(const MediaType& type) override { return IsRgb24(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT CheckTransform(const MediaType& input, const MediaType& output) override {
    return input == output ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetOutputMediaType(int position, MediaType& type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    type = inputType();
    return S_OK;
  }
  HRESULT DecideBufferSize(std::size_t& bufferSize) override {
    bufferSize = 720u * 576 * 3;
    return S_OK;
  }
  HRESULT Transform(MediaSample& in, MediaSample& out) override {
    if (in.actualLength() != 720u * 576 * 3) return E_FAIL;
    out.assign(in.data());
    PaintWhite(out, box_);
    return S_OK;
  }

 private:
  Box box_;
};

// A DV frame decoded by the decoder that keeps its decoded pictures, drawn on, encoded again: the
// encoder takes back what the drawing left as decoded, and only that. Drawn on in place, the
// decoder's own buffer (lent as the decoded picture) equals itself: nothing may be taken back
// then. A small box codes a few segments again; a box over most of the picture, the whole frame.
TEST(DvVideoEncoder, OnlyWhatADrawingLeftAsDecodedIsTakenBack) {
  KELVANE_REQUIRE_FFMPEG();
  std::vector<std::uint8_t> frame;
  {
    EncoderBench bench(MakeRgb24VideoType(720, 576, 400000));
    MediaSample quarters = MakePicture(720, 576, true, 720 * 3, [](int x, int y) { return Quarters(x, y, 720, 576); });
    quarters.setTime(MediaSample::Times{0, 400000});
    ASSERT_EQ(bench.Push(quarters), S_OK);
    bench.End();
    ASSERT_EQ(bench.delivered.frames.size(), 1u);
    frame = bench.delivered.frames.front();
  }
  const struct {
    const char* name;
    bool inPlace;
    Box box;
    Box untouched;  // still as decoded
    std::array<std::uint8_t, 3> colour;
  } cases[] = {
      {"drawn in place", true, {96, 96, 288, 192}, {400, 20, 700, 260}, Bgr(0, 200, 0)},
      {"a few segments coded again", false, {96, 96, 288, 192}, {400, 20, 700, 260}, Bgr(0, 200, 0)},
      {"the whole frame coded again", false, {0, 0, 720, 440}, {20, 460, 340, 570}, Bgr(200, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = std::make_shared<PictureSource>(MakeVideoType(Subtype::Dvsd, 720, 576, 24, kFrameSize625_50, 400000));
    auto decoder = std::make_shared<DvVideoDecoder>();
    decoder->SetThreads(1);
    decoder->SetKeepsDecodedPictures(true);
    std::shared_ptr<BaseFilter> painter;
    if (c.inPlace)
      painter = std::make_shared<InPlaceBoxPainter>(c.box);
    else
      painter = std::make_shared<CopyingBoxPainter>(c.box);
    auto encoder = std::make_shared<DvVideoEncoder>();
    std::vector<std::vector<std::uint8_t>> frames;
    auto sink = std::make_shared<CallbackRenderer>("Frame sink", [&](const MediaType&, MediaSample& sample) {
      frames.emplace_back(sample.data().begin(), sample.data().end());
      return S_OK;
    });
    ASSERT_EQ(ConnectPins(*source->outputPin(0), *decoder->inputPin(0), nullptr), S_OK);
    ASSERT_EQ(ConnectPins(*decoder->outputPin(0), *painter->inputPin(0), nullptr), S_OK);
    ASSERT_EQ(ConnectPins(*painter->outputPin(0), *encoder->inputPin(0), nullptr), S_OK);
    ASSERT_EQ(ConnectPins(*encoder->outputPin(0), *sink->inputPin(0), nullptr), S_OK);
    const std::initializer_list<BaseFilter*> chain{decoder.get(), painter.get(), encoder.get(), sink.get()};
    for (BaseFilter* filter : chain) ASSERT_EQ(filter->Pause(), S_OK);
    MediaSample dv;
    dv.assign(frame);
    dv.setTime(MediaSample::Times{0, 400000});
    EXPECT_EQ(source->Push(dv), S_OK);
    encoder->inputPin(0)->EndOfStream();
    for (BaseFilter* filter : chain) filter->Stop();

    ASSERT_EQ(frames.size(), 1u);
    ScratchFolder scratch;
    WriteFrames(frames, scratch / "frame.dv");
    const auto pictures = FfmpegPictures(scratch / "frame.dv", true, 1, 720u * 576 * 3);
    ASSERT_EQ(pictures.size(), 1u);
    for (int component = 0; component < 3; ++component) {
      const Box& box = c.box;
      const Box& kept = c.untouched;
      EXPECT_GT(MeanComponent(pictures[0], 720, component, box.x0 + 8, box.x1 - 8, box.y0 + 8, box.y1 - 8), 235.0)
          << component;
      EXPECT_NEAR(MeanComponent(pictures[0], 720, component, kept.x0, kept.x1, kept.y0, kept.y1), c.colour[component],
                  8.0)
          << component;
    }
  }
}

// From 29.97 to 25 fps one picture in six gives no frame. The encoder says so, through the
// deinterlacer, before the picture is made; pictures without times or after a seek are always
// wanted; and leaving the unwanted pictures out gives the very same frames at the same times.
TEST(DvVideoEncoder, PicturesTheRateConversionDropsAreNotWantedAndLeavingThemOutChangesNothing) {
  constexpr int kPictures = 36;
  constexpr std::int64_t kNtscPeriod = 333667;
  struct Run {
    Delivered delivered;
    std::vector<int> unwanted;
  };
  auto run = [&](bool leaveOutUnwanted) {
    EncoderBench bench(MakeRgb24VideoType(720, 480, kNtscPeriod), DvSystem::System625_50, false, {}, true);
    Run result;
    for (int i = 0; i < kPictures; ++i) {
      // Each picture its own colour, so that a frame of the wrong picture shows.
      MediaSample picture = MakePicture(720, 480, true, 720 * 3, [i](int, int) {
        return Bgr(static_cast<std::uint8_t>(20 + 6 * i), 90, static_cast<std::uint8_t>(230 - 5 * i));
      });
      picture.setTime(MediaSample::Times{i * kNtscPeriod, (i + 1) * kNtscPeriod});
      if (!bench.Wanted(picture)) {
        result.unwanted.push_back(i);
        // The same picture without times, or as the first after a seek, is wanted all the same.
        MediaSample untimed = MakePicture(720, 480, true, 720 * 3, [](int, int) { return Bgr(1, 2, 3); });
        EXPECT_TRUE(bench.Wanted(untimed)) << "picture " << i;
        picture.setDiscontinuity(true);
        EXPECT_TRUE(bench.Wanted(picture)) << "picture " << i;
        picture.setDiscontinuity(false);
        if (leaveOutUnwanted) continue;
      }
      EXPECT_EQ(bench.Push(picture), S_OK) << "picture " << i;
    }
    bench.End();
    result.delivered = std::move(bench.delivered);
    return result;
  };
  const Run everyPicture = run(false);
  const Run wantedOnly = run(true);
  // 36 pictures last 1.2 s: 30 PAL frames; the pictures dropped are the ones said to be unwanted.
  EXPECT_EQ(everyPicture.unwanted, (std::vector<int>{3, 9, 15, 21, 27, 33}));
  EXPECT_EQ(wantedOnly.unwanted, everyPicture.unwanted);
  ASSERT_EQ(everyPicture.delivered.frames.size(), 30u);
  EXPECT_EQ(wantedOnly.delivered.frames, everyPicture.delivered.frames);
  auto timesOf = [](const Delivered& delivered) {
    std::vector<std::int64_t> times;
    for (const auto& frame : delivered.times) times.push_back(frame ? frame->start : -1);
    return times;
  };
  EXPECT_EQ(timesOf(wantedOnly.delivered), timesOf(everyPicture.delivered));
  // And the frames do differ from one to the next: each shows its own picture.
  for (std::size_t k = 1; k < everyPicture.delivered.frames.size(); ++k)
    EXPECT_NE(everyPicture.delivered.frames[k], everyPicture.delivered.frames[k - 1]) << "frame " << k;
}

struct LayoutCase {
  const char* name;
  int width;
  int height;
  bool bottomUp;
  bool paddedRows;
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class DvVideoEncoderLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Pictures of other sizes and row layouts are scaled the right way up onto the PAL frame.
TEST_P(DvVideoEncoderLayoutTest, PictureKeepsItsPlaceAndColours) {
  KELVANE_REQUIRE_FFMPEG();
  const LayoutCase& c = GetParam();
  const std::size_t tight = static_cast<std::size_t>(c.width) * 3;
  const std::size_t stride = c.paddedRows ? (tight + 3) & ~std::size_t{3} : tight;
  const MediaType type = MakeVideoType(Subtype::Rgb24, c.width, c.bottomUp ? c.height : -c.height, 24,
                                       static_cast<std::uint32_t>(stride * c.height), 400000);
  EncoderBench bench(type);
  MediaSample picture = MakePicture(c.width, c.height, c.bottomUp, stride,
                                    [&](int x, int y) { return Quarters(x, y, c.width, c.height); });
  const std::vector<std::uint8_t> decoded = EncodeOnePicture(bench, picture, 576);
  ASSERT_EQ(decoded.size(), 720u * 576 * 3);
  struct Quarter {
    int x0, y0;
    std::array<std::uint8_t, 3> bgr;
  };
  for (const Quarter& q : {Quarter{0, 0, Bgr(0, 0, 200)}, Quarter{360, 0, Bgr(0, 200, 0)},
                           Quarter{0, 288, Bgr(200, 0, 0)}, Quarter{360, 288, Bgr(220, 220, 220)}})
    for (int component = 0; component < 3; ++component)
      EXPECT_NEAR(MeanComponent(decoded, 720, component, q.x0 + 60, q.x0 + 300, q.y0 + 60, q.y0 + 228),
                  q.bgr[component], 20)
          << "quarter at " << q.x0 << "," << q.y0 << " component " << component;
}

INSTANTIATE_TEST_SUITE_P(Layouts, DvVideoEncoderLayoutTest,
                         ::testing::Values(LayoutCase{"FullSizeBottomUp", 720, 576, true, false},
                                           LayoutCase{"FullSizeTopDown", 720, 576, false, false},
                                           LayoutCase{"HalfSize", 360, 288, true, false},
                                           LayoutCase{"NtscSize", 720, 480, true, false},
                                           LayoutCase{"OddWidthPaddedRows", 361, 290, true, true},
                                           LayoutCase{"OddWidthTightRows", 361, 290, false, false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(DvVideoEncoder, ScalingKeepsTheFieldsApart) {
  KELVANE_REQUIRE_FFMPEG();
  // Every line of one field light, every line of the other dark: scaled as a whole frame they
  // would blend into grey. Into PAL's 4:2:0 the two fields are scaled side by side.
  struct Case {
    int sourceHeight;
    DvSystem system;
    int height;
    bool firstFieldLight;
  };
  for (const Case& c : {Case{576, DvSystem::System525_60, 480, true}, Case{576, DvSystem::System525_60, 480, false},
                        Case{480, DvSystem::System625_50, 576, true}, Case{480, DvSystem::System625_50, 576, false}}) {
    SCOPED_TRACE(std::to_string(c.sourceHeight) + " rows, first field light: " + std::to_string(c.firstFieldLight));
    EncoderBench bench(MakeRgb24VideoType(720, c.sourceHeight, 400000), c.system);
    MediaSample picture = MakePicture(720, c.sourceHeight, true, 720 * 3, [&](int, int y) {
      return (y % 2 == 0) == c.firstFieldLight ? Bgr(235, 235, 235) : Bgr(16, 16, 16);
    });
    const std::vector<std::uint8_t> decoded = EncodeOnePicture(bench, picture, c.height);
    ASSERT_EQ(decoded.size(), 720u * static_cast<std::size_t>(c.height) * 3);
    const double firstField = MeanComponent(decoded, 720, 1, 100, 620, 100, c.height - 100, 2);
    const double secondField = MeanComponent(decoded, 720, 1, 100, 620, 101, c.height - 99, 2);
    EXPECT_GT(c.firstFieldLight ? firstField : secondField, 200);
    EXPECT_LT(c.firstFieldLight ? secondField : firstField, 50);
  }
}

// ---------------------------------------------------------------------------------------------
// Whole graphs: AVI Splitter → DV Video Decoder → DV Video Encoder → sink

struct GraphRun {
  Delivered video;
  std::int64_t soundEnd = -1;  // stop time of the last sound sample, when the sound was rendered
  bool completed = false;
  std::vector<std::string> filterTypes;
};

// Decodes the AVI's video and encodes it for `system`. With `throughIntelligentConnect` the
// decoder is inserted by the graph, as the recompression graph has it.
GraphRun EncodeAvi(const std::filesystem::path& avi, DvSystem system, bool withSound = false,
                   bool throughIntelligentConnect = false) {
  GraphRun run;
  FilterGraph graph;
  graph.SetUseReferenceClock(false);
  auto source = std::make_shared<FileSourceFilter>();
  auto splitter = std::make_shared<AviSplitter>();
  auto encoder = std::make_shared<DvVideoEncoder>();
  EXPECT_EQ(encoder->SetVideoFormat(system), S_OK);
  auto sink = std::make_shared<CallbackRenderer>("Frame sink", [&](const MediaType& type, MediaSample& sample) {
    run.video.type = type;
    run.video.frames.emplace_back(sample.data().begin(), sample.data().end());
    run.video.times.push_back(sample.time());
    return S_OK;
  });
  auto soundSink = std::make_shared<CallbackRenderer>(
      "Sound sink",
      [&](const MediaType&, MediaSample& sample) {
        if (sample.time()) run.soundEnd = sample.time()->stop;
        return S_OK;
      },
      [](const MediaType& type) { return type.major == MajorType::Audio; });
  graph.AddFilter(source, "source");
  graph.AddFilter(splitter, "splitter");
  graph.AddFilter(encoder, "DVenc");
  graph.AddFilter(sink, "sink");
  EXPECT_EQ(source->Load(avi.string()), S_OK);
  EXPECT_EQ(graph.ConnectDirect(*source->outputPin(0), *splitter->inputPin(0)), S_OK);
  if (throughIntelligentConnect) {
    EXPECT_EQ(graph.RenderStream(*splitter, MajorType::Video, encoder.get(), sink.get()), S_OK);
  } else {
    auto decoder = std::make_shared<DvVideoDecoder>();
    graph.AddFilter(decoder, "DVdec");
    EXPECT_EQ(graph.ConnectDirect(*splitter->outputPin(0), *decoder->inputPin(0)), S_OK);
    EXPECT_EQ(graph.ConnectDirect(*decoder->outputPin(0), *encoder->inputPin(0)), S_OK);
    EXPECT_EQ(graph.ConnectDirect(*encoder->outputPin(0), *sink->inputPin(0)), S_OK);
  }
  if (withSound) {
    graph.AddFilter(soundSink, "sound sink");
    EXPECT_EQ(graph.RenderStream(*splitter, MajorType::Audio, nullptr, soundSink.get()), S_OK);
  }
  for (const auto& filter : graph.filters()) run.filterTypes.push_back(filter->typeName());
  EXPECT_EQ(graph.Run(), S_OK);
  GraphEvent event = GraphEvent::UserAbort;
  run.completed = graph.WaitForCompletion(300000, &event) && event == GraphEvent::Complete;
  graph.Stop();
  graph.Clear();
  return run;
}

std::filesystem::path PalAvi(const ScratchFolder& scratch, double seconds) {
  DvFixtureOptions options;
  options.seconds = seconds;
  const std::filesystem::path avi = scratch / "pal.avi";
  CopyIntoAvi(MakeDvFixture(options), avi);
  return avi;
}

// ffprobe's width, height and frame count of a raw DV file.
std::string ProbeRawDv(const std::filesystem::path& file) {
  const CommandResult result = RunCommand(
      "ffprobe -v error -f dv -count_frames -select_streams v:0 -show_entries "
      "stream=width,height,nb_read_frames -of csv=p=0 " +
      ShellQuote(file.string()));
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  std::string text = result.standardOutput;
  while (!text.empty() && (text.back() == '\n' || text.back() == ',')) text.pop_back();
  return text;
}

void ExpectFramesOf(const Delivered& delivered, DvSystem system) {
  const std::size_t size = system == DvSystem::System625_50 ? kFrameSize625_50 : kFrameSize525_60;
  for (const auto& frame : delivered.frames) {
    ASSERT_EQ(frame.size(), size);
    EXPECT_EQ(ReadSystem(frame), system);
  }
  EXPECT_EQ(delivered.type.videoHeight(), system == DvSystem::System625_50 ? 576 : 480);
}

TEST(DvVideoEncoderGraph, NtscSampleToNtscKeepsTheFrames) {
  KELVANE_REQUIRE_SAMPLE(path, "containers/sony_good_quality_type2_dvgrab-001.avi");
  const GraphRun run = EncodeAvi(path, DvSystem::System525_60);
  EXPECT_TRUE(run.completed);
  ASSERT_EQ(run.video.frames.size(), 5u);
  ExpectFramesOf(run.video, DvSystem::System525_60);
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(run.video.times[k]->start, std::llround(k * 1001000 / 3.0));
}

TEST(DvVideoEncoderGraph, NtscSampleToPalThroughTheInsertedDecoder) {
  KELVANE_REQUIRE_SAMPLE(path, "containers/sony_good_quality_type2_dvgrab-001.avi");
  const GraphRun run = EncodeAvi(path, DvSystem::System625_50, false, true);
  EXPECT_NE(std::find(run.filterTypes.begin(), run.filterTypes.end(), "DV Video Decoder"), run.filterTypes.end());
  EXPECT_TRUE(run.completed);
  // 5 NTSC frames last 0.1668 s: four PAL frames.
  ASSERT_EQ(run.video.frames.size(), 4u);
  ExpectFramesOf(run.video, DvSystem::System625_50);
}

TEST(DvVideoEncoderGraph, PalToPalKeepsTheFramesAndThePicture) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder scratch;
  const std::filesystem::path avi = PalAvi(scratch, 1.0);
  const GraphRun run = EncodeAvi(avi, DvSystem::System625_50);
  EXPECT_TRUE(run.completed);
  ASSERT_EQ(run.video.frames.size(), 25u);
  ExpectFramesOf(run.video, DvSystem::System625_50);
  WriteFrames(run.video.frames, scratch / "out.dv");
  const std::size_t pictureSize = 720u * 576 * 3;
  const auto ours = FfmpegPictures(scratch / "out.dv", true, 25, pictureSize);
  const auto source = FfmpegPictures(avi, false, 25, pictureSize);
  ASSERT_EQ(ours.size(), 25u);
  ASSERT_EQ(source.size(), 25u);
  for (std::size_t k = 0; k < 25; k += 6) EXPECT_LT(MeanDifference(ours[k], source[k]), 4.0) << "frame " << k;
}

TEST(DvVideoEncoderGraph, PalToNtscAndBackKeepsThePicture) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder scratch;
  const std::filesystem::path avi = PalAvi(scratch, 1.0);
  const GraphRun toNtsc = EncodeAvi(avi, DvSystem::System525_60);
  EXPECT_TRUE(toNtsc.completed);
  ASSERT_EQ(toNtsc.video.frames.size(), 30u);
  ExpectFramesOf(toNtsc.video, DvSystem::System525_60);
  WriteFrames(toNtsc.video.frames, scratch / "ntsc.dv");
  EXPECT_EQ(ProbeRawDv(scratch / "ntsc.dv"), "720,480,30");

  CopyIntoAvi(scratch / "ntsc.dv", scratch / "ntsc.avi");
  const GraphRun backToPal = EncodeAvi(scratch / "ntsc.avi", DvSystem::System625_50);
  EXPECT_TRUE(backToPal.completed);
  ASSERT_EQ(backToPal.video.frames.size(), 25u);
  ExpectFramesOf(backToPal.video, DvSystem::System625_50);
  WriteFrames(backToPal.video.frames, scratch / "pal.dv");
  EXPECT_EQ(ProbeRawDv(scratch / "pal.dv"), "720,576,25");

  // Frame 0 is the source's picture 0 in every step.
  const std::size_t pictureSize = 720u * 576 * 3;
  const auto roundTrip = FfmpegPictures(scratch / "pal.dv", true, 1, pictureSize);
  const auto original = FfmpegPictures(avi, false, 1, pictureSize);
  const CommandResult bars = RunCommand(
      "ffmpeg -nostdin -v error -f lavfi -i smptebars=size=720x576:rate=25 -frames:v 1 -f rawvideo -pix_fmt bgr24 -");
  ASSERT_EQ(bars.exitStatus, 0) << bars.standardError;
  ASSERT_EQ(roundTrip.size(), 1u);
  ASSERT_EQ(original.size(), 1u);
  ASSERT_EQ(bars.standardOutput.size(), pictureSize);
  const std::span<const std::uint8_t> otherPattern(reinterpret_cast<const std::uint8_t*>(bars.standardOutput.data()),
                                                   pictureSize);
  const double roundTripDifference = MeanDifference(roundTrip.front(), original.front());
  const double otherPatternDifference = MeanDifference(otherPattern, original.front());
  EXPECT_LT(roundTripDifference, 8.0);
  EXPECT_GT(otherPatternDifference, 30.0);
  std::printf("[ round trip ] mean difference %.2f, other pattern %.2f\n", roundTripDifference, otherPatternDifference);
}

TEST(DvVideoEncoderGraph, TenSecondsOfPalLastTenSecondsInNtscWithTheSound) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder scratch;
  const std::filesystem::path avi = PalAvi(scratch, 10.0);
  const auto started = std::chrono::steady_clock::now();
  const GraphRun run = EncodeAvi(avi, DvSystem::System525_60, true);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_TRUE(run.completed);
  const auto count = static_cast<std::int64_t>(run.video.frames.size());
  EXPECT_NEAR(static_cast<double>(count), 300.0, 1.0);
  EXPECT_NEAR(static_cast<double>(count) * 1001.0 / 30000.0, 10.0, 1001.0 / 30000.0);
  ExpectFramesOf(run.video, DvSystem::System525_60);
  ASSERT_FALSE(run.video.times.empty());
  ASSERT_TRUE(run.video.times.back());
  // The video ends with the sound, which the encoder never sees.
  EXPECT_NEAR(static_cast<double>(run.video.times.back()->stop), 100000000.0, 333667.0);
  ASSERT_GT(run.soundEnd, 0);
  EXPECT_NEAR(static_cast<double>(run.video.times.back()->stop), static_cast<double>(run.soundEnd), 333667.0);
  // Frame k starts at k x 1001/30000 s.
  for (std::int64_t k = 0; k < count; k += 37)
    EXPECT_EQ(run.video.times[static_cast<std::size_t>(k)]->start, std::llround(k * 1001000 / 3.0));
  std::printf("[ speed ] 250 PAL pictures decoded and encoded as %lld NTSC frames in %.2f s (%.1f frames/s)\n",
              static_cast<long long>(count), seconds, static_cast<double>(count) / seconds);
}

}  // namespace
}  // namespace kelvane::dshow
