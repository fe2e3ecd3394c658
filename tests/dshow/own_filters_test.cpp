// The program's own filters in small graphs: WAV writer, deinterlacer, header rewriter, stamper and content detector.
#include <gtest/gtest.h>

#include "dshow/filters/avi_splitter.h"
#include "dshow/filters/dv_deinter.h"
#include "dshow/filters/dv_dvheader.h"
#include "dshow/filters/dv_scenedetect_filter.h"
#include "dshow/filters/dv_splitter.h"
#include "dshow/filters/dv_video_decoder.h"
#include "dshow/filters/dv_wavedest.h"
#include "dshow/filters/file_source.h"
#include "dshow/filters/file_writer.h"
#include "dshow/filters/scene_detect_contenu_filter.h"
#include "dshow/graph/filter_graph.h"
#include "dshow/graph/renderer_filter.h"
#include "formats/deinterlace.h"
#include "formats/le_bytes.h"
#include "support/ffmpeg_fixtures.h"
#include "support/riff_builder.h"
#include "support/test_paths.h"

namespace kelvane::dshow {
namespace {

using namespace kelvane::test;

// Holds a graph in which a file source feeds the AVI splitter, built on construction with the
// reference clock off. Tests add their own filters to graph and link them to the splitter's pins
// before calling run().
struct SourceGraph {
  FilterGraph graph;
  std::shared_ptr<FileSourceFilter> source = std::make_shared<FileSourceFilter>();
  std::shared_ptr<AviSplitter> splitter = std::make_shared<AviSplitter>();

  explicit SourceGraph(const std::filesystem::path& path) {
    graph.SetUseReferenceClock(false);
    graph.AddFilter(source, "source");
    graph.AddFilter(splitter, "splitter");
    EXPECT_EQ(source->Load(path.string()), S_OK);
    EXPECT_EQ(graph.ConnectDirect(*source->outputPin(0), *splitter->inputPin(0)), S_OK);
  }
  OutputPin* firstOutput(MajorType major) {
    // Walks the splitter's output pins until outputPin returns null and returns the first whose
    // media type 0 has the wanted major type. Callers dereference the result, so the file must
    // carry such a stream.
    for (std::size_t i = 0; OutputPin* pin = splitter->outputPin(i); ++i) {
      MediaType type;
      if (pin->GetMediaType(0, type) == S_OK && type.major == major) return pin;
    }
    return nullptr;
  }
  bool run() {
    if (graph.Run() != S_OK) return false;
    // The graph is stopped whether or not completion arrived within 120,000 ms, and the result
    // tells whether it did.
    const bool done = graph.WaitForCompletion(120000);
    graph.Stop();
    return done;
  }
};

// The checked header is 46 bytes: the RIFF size at 4 and an 18-byte format block announced at 16
// that fills bytes 20 to 38. The sample rate sits at 24 inside that block, then come the data tag
// at 38, its size at 42 and the samples from 46.
void ExpectWavMatchesFfmpeg(const std::filesystem::path& wav, const std::filesystem::path& source, int rate) {
  const auto bytes = ReadWholeFile(wav);
  ASSERT_GE(bytes.size(), 46u);
  EXPECT_EQ(FourCCToText(ReadLE32(bytes, 0)), "RIFF");
  // The RIFF size counts everything after the first 8 bytes, so it is the file size less 8.
  EXPECT_EQ(ReadLE32(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(ReadLE32(bytes, 16), 18u);
  EXPECT_EQ(FourCCToText(ReadLE32(bytes, 38)), "data");
  EXPECT_EQ(ReadLE32(bytes, 42), bytes.size() - 46);
  EXPECT_EQ(ReadLE32(bytes, 24), static_cast<std::uint32_t>(rate));
  const CommandResult probe = RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " +
                                         ShellQuote(wav.string()));
  EXPECT_EQ(probe.standardOutput, "pcm_s16le," + std::to_string(rate) + ",2\n");
  const std::vector<std::int16_t> theirs = FfmpegDecodeAudio(source, 0);
  // Each 16-bit sample takes 2 bytes, so the data size divided by 2 must equal the number of
  // samples ffmpeg decodes from stream 0 of the source.
  ASSERT_EQ((bytes.size() - 46) / 2, theirs.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < theirs.size(); ++i)
    differing += static_cast<std::int16_t>(ReadLE16(bytes, 46 + 2 * i)) != theirs[i];
  EXPECT_EQ(differing, 0u);
}

TEST(WaveDest, Type2SoundBecomesAWavFileEqualToFfmpegs) {
  KELVANE_REQUIRE_FFMPEG();
  DvFixtureOptions options;
  options.seconds = 3;
  ScratchFolder folder;
  CopyIntoAvi(MakeDvFixture(options), folder / "type2.avi");
  SourceGraph chain(folder / "type2.avi");
  auto wave = std::make_shared<Tdv_WaveDest>();
  auto writer = std::make_shared<FileWriter>();
  auto sink = std::make_shared<NullRenderer>();
  chain.graph.AddFilter(wave, "dv_WaveDest");
  chain.graph.AddFilter(writer, "destination");
  chain.graph.AddFilter(sink, "null");
  ASSERT_EQ(writer->SetFileName((folder / "sound.wav").string()), S_OK);
  // Video goes to a null renderer; only the sound path reaches the WAV writer.
  ASSERT_EQ(chain.graph.ConnectDirect(*chain.firstOutput(MajorType::Video), *sink->inputPin(0)), S_OK);
  ASSERT_EQ(chain.graph.ConnectDirect(*chain.firstOutput(MajorType::Audio), *wave->inputPin(0)), S_OK);
  ASSERT_EQ(chain.graph.ConnectDirect(*wave->outputPin(0), *writer->inputPin(0)), S_OK);
  EXPECT_EQ(wave->outputPin(0)->connectionMediaType().subtype, Subtype::Wave);
  ASSERT_TRUE(chain.run());
  EXPECT_EQ(wave->lastHeaderResult(), S_OK);
  EXPECT_EQ(wave->HeaderSize(), 46u);
  // 3 seconds × 48,000 samples × 4 bytes for two 16-bit channels gives 576,000 bytes of data after
  // the 46-byte header.
  EXPECT_EQ(wave->BytesWritten(), 3u * 48000 * 4);
  ExpectWavMatchesFfmpeg(folder / "sound.wav", folder / "type2.avi", 48000);
}

TEST(WaveDest, Type1SoundThroughTheDvSplitter) {
  KELVANE_REQUIRE_SAMPLE(path, "containers/sony_good_quality_type1-001.avi");
  KELVANE_REQUIRE_FFMPEG();
  SourceGraph chain(path);
  auto dv = std::make_shared<DvSplitter>();
  auto wave = std::make_shared<Tdv_WaveDest>();
  auto writer = std::make_shared<FileWriter>();
  ScratchFolder folder;
  chain.graph.AddFilter(dv, "dv");
  chain.graph.AddFilter(wave, "dv_WaveDest");
  chain.graph.AddFilter(writer, "destination");
  ASSERT_EQ(writer->SetFileName((folder / "sound.wav").string()), S_OK);
  // Type 1 DV sits in one AVI stream, so splitter pin 0 feeds the DV splitter, and that splitter's
  // pin 1 carries the 32 kHz sound.
  ASSERT_EQ(chain.graph.ConnectDirect(*chain.splitter->outputPin(0), *dv->inputPin(0)), S_OK);
  ASSERT_EQ(chain.graph.ConnectDirect(*dv->outputPin(1), *wave->inputPin(0)), S_OK);
  ASSERT_EQ(chain.graph.ConnectDirect(*wave->outputPin(0), *writer->inputPin(0)), S_OK);
  ASSERT_TRUE(chain.run());
  ExpectWavMatchesFfmpeg(folder / "sound.wav", path, 32000);
}

TEST(WaveDest, TypesAndTheThirtyTwoBitLimit) {
  Tdv_WaveDest wave;
  EXPECT_EQ(wave.CheckInputType(MakePcmAudioType(2, 48000, 16)), S_OK);
  EXPECT_EQ(wave.CheckInputType(MakeRgb24VideoType(8, 8, 400000)), S_FALSE);
  MediaType offered;
  EXPECT_EQ(wave.GetOutputMediaType(0, offered), S_OK);
  EXPECT_EQ(offered.major, MajorType::Stream);
  EXPECT_EQ(offered.subtype, Subtype::Wave);
  // Only index 0 is offered: index 1 ends the list and a negative index is rejected.
  EXPECT_EQ(wave.GetOutputMediaType(1, offered), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(wave.GetOutputMediaType(-1, offered), E_INVALIDARG);
  std::size_t bufferSize = 0;
  EXPECT_EQ(wave.DecideBufferSize(bufferSize), E_UNEXPECTED);  // input not connected
}

TEST(DvHeaderFilter, ShiftedFramesAndReferencesToTheDetector) {
  KELVANE_REQUIRE_SAMPLE(path, "containers/sony_good_quality_type2_dvgrab-001.avi");
  SourceGraph chain(path);
  auto detector = std::make_shared<Tdv_sceneDetect>();
  // The rewriter holds the detector it is built with, and the chain puts that same detector
  // directly before it.
  auto rewriter = std::make_shared<Tdv_DVheader>(detector);
  std::vector<Datecode> dates;
  auto sink = std::make_shared<CallbackRenderer>("sink", [&](const MediaType&, MediaSample& sample) {
    // The optional is dereferenced, so every delivered frame must carry a readable recording
    // datecode.
    dates.push_back(*ReadRecordingDateTime(sample.data(), 10));
    return S_OK;
  });
  chain.graph.AddFilter(detector, "SceneDetect");
  chain.graph.AddFilter(rewriter, "dv_DVHeader");
  chain.graph.AddFilter(sink, "sink");
  // The shift of 1.0 / 24 and the wide-screen aspect rewrite are set before any connection, and
  // all five frames are expected to carry the same rewritten datecode.
  rewriter->SetShift(1.0 / 24);
  rewriter->settings().RewriteAspect = true;
  rewriter->settings().WideScreen = true;
  EXPECT_EQ(rewriter->CheckInputType(MakePcmAudioType(2, 48000, 16)), VFW_E_TYPE_NOT_ACCEPTED);
  ASSERT_EQ(chain.graph.ConnectDirect(*chain.firstOutput(MajorType::Video), *detector->inputPin(0)), S_OK);
  ASSERT_EQ(chain.graph.ConnectDirect(*detector->outputPin(0), *rewriter->inputPin(0)), S_OK);
  ASSERT_EQ(chain.graph.ConnectDirect(*rewriter->outputPin(0), *sink->inputPin(0)), S_OK);
  ASSERT_TRUE(chain.run());
  ASSERT_EQ(dates.size(), 5u);
  for (const Datecode& date : dates) EXPECT_EQ(date, (Datecode{2024, 7, 8, 20, 55, 58}));
}

TEST(Deinterlacer, RemovesTeethFromDecodedPictures) {
  KELVANE_REQUIRE_SAMPLE(path, "containers/sony_good_quality_type2_dvgrab-001.avi");
  // The pass without the deinterlacer must run first, because it stores the plain first picture
  // that the second pass deinterlaces for comparison.
  for (bool withDeinterlacer : {false, true}) {
    SourceGraph chain(path);
    auto decoder = std::make_shared<DvVideoDecoder>();
    auto deinterlacer = std::make_shared<Tdv_deinter>();
    std::vector<std::vector<std::uint8_t>> pictures;
    auto sink = std::make_shared<CallbackRenderer>("sink", [&](const MediaType&, MediaSample& sample) {
      pictures.emplace_back(sample.data().begin(), sample.data().end());
      return S_OK;
    });
    chain.graph.AddFilter(decoder, "decoder");
    chain.graph.AddFilter(deinterlacer, "dv_Deinter");
    chain.graph.AddFilter(sink, "sink");
    ASSERT_EQ(chain.graph.ConnectDirect(*chain.firstOutput(MajorType::Video), *decoder->inputPin(0)), S_OK);
    if (withDeinterlacer) {
      ASSERT_EQ(chain.graph.ConnectDirect(*decoder->outputPin(0), *deinterlacer->inputPin(0)), S_OK);
      ASSERT_EQ(chain.graph.ConnectDirect(*deinterlacer->outputPin(0), *sink->inputPin(0)), S_OK);
    } else {
      ASSERT_EQ(chain.graph.ConnectDirect(*decoder->outputPin(0), *sink->inputPin(0)), S_OK);
    }
    ASSERT_TRUE(chain.run());
    ASSERT_EQ(pictures.size(), 5u);
    // Being static, plain keeps the first pass's picture into the second iteration, even though it
    // is declared inside the loop body.
    static std::vector<std::uint8_t> plain;
    if (!withDeinterlacer) {
      plain = pictures.front();
      continue;
    }
    // The same picture, deinterlaced directly, equals what the filter delivered; even rows untouched.
    std::vector<std::uint8_t> expected(plain.size());
    // Both views treat their buffers as 720 by 480 bottom-up pictures: one over the plain picture
    // and one over an expected buffer of the same size.
    ASSERT_TRUE(DeinterlaceFrame(BottomUpPicture(std::span<const std::uint8_t>(plain), 720, 480),
                                 BottomUpPicture(std::span<std::uint8_t>(expected), 720, 480)));
    EXPECT_EQ(pictures.front(), expected);
    EXPECT_EQ(deinterlacer->CheckInputType(MakePcmAudioType(2, 48000, 16)), VFW_E_TYPE_NOT_ACCEPTED);
  }
}

TEST(ContentDetector, ThreeJoinedPicturesGiveTwoCutsAtTheirFrames) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  // 40 frames of one pattern, 30 of another, 50 of a third, as one MJPEG AVI (cuts at 40 and 70).
  const CommandResult made = RunCommand(
      "ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25:duration=1.6 -f lavfi -i "
      "smptebars=size=320x240:rate=25:duration=1.2 -f lavfi -i mandelbrot=size=320x240:rate=25 "
      "-filter_complex '[2:v]trim=end_frame=50[m];[0:v][1:v][m]concat=n=3:v=1' -c:v mjpeg -q:v 3 " +
      ShellQuote((folder / "joined.avi").string()));
  // At 25 frames per second, 1.6 s of testsrc gives 40 frames, 1.2 s of smptebars gives 30, and
  // trim keeps 50 of mandelbrot, making 120 frames numbered 0 to 119.
  ASSERT_EQ(made.exitStatus, 0) << made.standardError;
  SourceGraph chain(folder / "joined.avi");
  auto stamper = std::make_shared<TDV_MediaStamper>();
  auto detector = std::make_shared<TSceneDetectContenu>();
  auto sink = std::make_shared<NullRenderer>();
  // The detector is given the stamper before RenderStream links the splitter through the stamper
  // to the detector.
  detector->SetStamper(stamper);
  std::vector<std::uint32_t> reports;
  bool ended = false;
  // The callbacks record every reported frame number and whether the end was signalled.
  detector->detector().SetOnSceneChange([&](std::uint32_t frame) { reports.push_back(frame); });
  detector->detector().SetOnEnd([&] { ended = true; });
  chain.graph.AddFilter(stamper, "stamper");
  chain.graph.AddFilter(detector, "detector");
  chain.graph.AddFilter(sink, "null");
  ASSERT_EQ(chain.graph.RenderStream(*chain.splitter, std::nullopt, stamper.get(), detector.get()), S_OK);
  ASSERT_EQ(chain.graph.ConnectDirect(*detector->outputPin(0), *sink->inputPin(0)), S_OK);
  ASSERT_TRUE(chain.run());
  // After the run, the end must have been signalled. The reports must be 0, the cuts at 40 and 70,
  // then 120, which equals the total frame count.
  EXPECT_TRUE(ended);
  // Frame 0 (against the zeros of a new detector) is reported and ignored by the owner; the end comes last.
  EXPECT_EQ(reports, (std::vector<std::uint32_t>{0, 40, 70, 120}));
}

}  // namespace
}  // namespace kelvane::dshow
