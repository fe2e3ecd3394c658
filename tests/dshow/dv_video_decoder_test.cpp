// Rendering a DV video stream to an RGB sink: the graph inserts the DV Video Decoder; pictures match ffmpeg's.
#include "dshow/filters/dv_video_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "dshow/filters/avi_splitter.h"
#include "dshow/filters/colour_space_converter.h"
#include "dshow/filters/decoded_picture.h"
#include "dshow/filters/file_source.h"
#include "dshow/graph/filter_graph.h"
#include "dshow/graph/renderer_filter.h"
#include "formats/dv_packs.h"
#include "support/ffmpeg_fixtures.h"
#include "support/test_paths.h"

namespace kelvane::dshow {
namespace {

using namespace kelvane::test;

// The mean absolute difference of two pictures of the same size.
double MeanDifference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int{a[i]} - int{b[i]});
  return sum / static_cast<double>(a.size());
}

struct Rendered {
  std::vector<std::vector<std::uint8_t>> pictures;
  std::vector<std::int64_t> starts;  // -1 for a picture without a time
  std::size_t withDecodedFrame = 0;  // pictures that carry the frame they were decoded from
  // Of those, the ones whose decoded picture lends the very bytes received (no copy).
  std::size_t lendingTheirBytes = 0;
  std::shared_ptr<const DecodedPicture> lastDecoded;  // held after the run
  std::vector<std::string> filterTypes;
  MediaType type;
};

// The decoder the graph inserts, or `decoder` when one is given.
Rendered RenderToSink(const std::filesystem::path& avi, FourCC acceptedSubtype,
                      const std::shared_ptr<DvVideoDecoder>& decoder = nullptr) {
  Rendered rendered;
  FilterGraph graph;
  graph.SetUseReferenceClock(false);
  auto source = std::make_shared<FileSourceFilter>();
  auto splitter = std::make_shared<AviSplitter>();
  auto sink = std::make_shared<CallbackRenderer>(
      "RGB sink",
      [&](const MediaType& type, MediaSample& sample) {
        rendered.type = type;
        rendered.pictures.emplace_back(sample.data().begin(), sample.data().end());
        rendered.starts.push_back(sample.time() ? sample.time()->start : -1);
        if (const auto& decoded = sample.decodedPicture(); decoded && !decoded->frame.empty()) {
          ++rendered.withDecodedFrame;
          if (decoded->rgb.data() == sample.data().data() && decoded->rgb.size() == sample.data().size())
            ++rendered.lendingTheirBytes;
          rendered.lastDecoded = decoded;
        }
        return S_OK;
      },
      [&](const MediaType& type) { return type.major == MajorType::Video && type.subtype == acceptedSubtype; });
  graph.AddFilter(source, "source");
  graph.AddFilter(splitter, "splitter");
  graph.AddFilter(sink, "sink");
  if (decoder) graph.AddFilter(decoder, "decoder");
  EXPECT_EQ(source->Load(avi.string()), S_OK);
  EXPECT_EQ(graph.ConnectDirect(*source->outputPin(0), *splitter->inputPin(0)), S_OK);
  EXPECT_EQ(graph.RenderStream(*splitter, MajorType::Video, decoder.get(), sink.get()), S_OK);
  for (const auto& filter : graph.filters()) rendered.filterTypes.push_back(filter->typeName());
  EXPECT_EQ(graph.Run(), S_OK);
  EXPECT_TRUE(graph.WaitForCompletion(30000));
  graph.Stop();
  return rendered;
}

TEST(DvVideoDecoder, RenderInsertsTheDecoderAndPicturesMatchFfmpeg) {
  KELVANE_REQUIRE_SAMPLE(path, "containers/sony_good_quality_type2_dvgrab-001.avi");
  const Rendered rendered = RenderToSink(path, Subtype::Rgb24);
  EXPECT_NE(std::find(rendered.filterTypes.begin(), rendered.filterTypes.end(), "DV Video Decoder"),
            rendered.filterTypes.end());
  ASSERT_EQ(rendered.pictures.size(), 5u);
  EXPECT_EQ(rendered.type.videoWidth(), 720);
  EXPECT_EQ(rendered.type.videoHeight(), 480);
  ASSERT_EQ(rendered.pictures.front().size(), 720u * 480 * 3);

  const CommandResult ffmpeg = RunCommand("ffmpeg -v error -i " + ShellQuote(path.string()) +
                                          " -frames:v 1 -f rawvideo -pix_fmt bgr24 -vf vflip -");
  if (ffmpeg.exitStatus != 0) GTEST_SKIP() << "ffmpeg not available";
  ASSERT_EQ(ffmpeg.standardOutput.size(), rendered.pictures.front().size());
  const std::span<const std::uint8_t> theirs(reinterpret_cast<const std::uint8_t*>(ffmpeg.standardOutput.data()),
                                             ffmpeg.standardOutput.size());
  // Same decoder; the colour conversions may round differently, never by much.
  EXPECT_LT(MeanDifference(rendered.pictures.front(), theirs), 3.0);
}

// The conversion graphs decode on one thread: it must give the pictures of the default threads,
// through libswscale (PAL) and through the program's own 4:1:1 conversion (NTSC).
TEST(DvVideoDecoder, OneThreadGivesThePicturesOfTheDefaultThreads) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder scratch;
  for (const DvFixtureSystem system : {DvFixtureSystem::Pal, DvFixtureSystem::Ntsc}) {
    SCOPED_TRACE(system == DvFixtureSystem::Pal ? "PAL" : "NTSC");
    const std::filesystem::path avi = scratch / (system == DvFixtureSystem::Pal ? "pal.avi" : "ntsc.avi");
    DvFixtureOptions fixture;
    fixture.system = system;
    fixture.seconds = 0.2;
    CopyIntoAvi(MakeDvFixture(fixture), avi);
    auto oneThread = std::make_shared<DvVideoDecoder>();
    oneThread->SetThreads(1);
    const Rendered single = RenderToSink(avi, Subtype::Rgb24, oneThread);
    const Rendered threaded = RenderToSink(avi, Subtype::Rgb24);
    ASSERT_FALSE(single.pictures.empty());
    EXPECT_EQ(single.pictures.size(), threaded.pictures.size());
    EXPECT_TRUE(single.pictures == threaded.pictures);
  }
}

TEST(ColourSpaceConverter, GoesBetweenRgbLayouts) {
  KELVANE_REQUIRE_SAMPLE(path, "containers/sony_good_quality_type2_dvgrab-001.avi");
  const Rendered rgb24 = RenderToSink(path, Subtype::Rgb24);
  const Rendered rgb32 = RenderToSink(path, Subtype::Rgb32);
  EXPECT_NE(std::find(rgb32.filterTypes.begin(), rgb32.filterTypes.end(), "Color Space Converter"),
            rgb32.filterTypes.end());
  ASSERT_EQ(rgb32.pictures.size(), 5u);
  ASSERT_EQ(rgb32.pictures.front().size(), 720u * 480 * 4);
  // Blue, green, red of every pixel are the same in both layouts.
  const auto& three = rgb24.pictures.front();
  const auto& four = rgb32.pictures.front();
  std::size_t differing = 0;
  for (std::size_t pixel = 0; pixel < 720u * 480; ++pixel)
    for (std::size_t c = 0; c < 3; ++c) differing += three[pixel * 3 + c] != four[pixel * 4 + c];
  EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace kelvane::dshow

namespace kelvane::dshow {
namespace {

// Zeroes the bytes of the `index`th video chunk of an AVI file: a frame no decoder can read.
void SpoilVideoChunk(const std::filesystem::path& avi, std::size_t index) {
  std::fstream file(avi, std::ios::in | std::ios::out | std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string_view text(bytes.data(), bytes.size());
  // Chunks of a frame's size: the index entries and the super index name "00dc" too.
  auto sizeAt = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<std::uint8_t>(bytes[at + 4])) |
           static_cast<std::size_t>(static_cast<std::uint8_t>(bytes[at + 5])) << 8 |
           static_cast<std::size_t>(static_cast<std::uint8_t>(bytes[at + 6])) << 16;
  };
  std::size_t at = 0;
  for (std::size_t found = 0;; at += 4) {
    at = text.find("00dc", at);
    ASSERT_NE(at, std::string_view::npos);
    if (sizeAt(at) != kFrameSize625_50) continue;
    if (found++ == index) break;
  }
  const std::size_t size = sizeAt(at);
  file.clear();
  file.seekp(static_cast<std::streamoff>(at + 8));
  const std::vector<char> zeros(size, 0);
  file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

// The superimposition graphs decode frames ahead, on two lanes in turn, while the picture before goes on: the same
// pictures with the same times, a frame that cannot be decoded showing the one before (black at
// the start), and the last picture delivered at the end of the stream.
TEST(DvVideoDecoder, DecodingAheadGivesThePicturesOfDecodingInStep) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder scratch;
  const std::filesystem::path avi = scratch / "pal.avi";
  DvFixtureOptions fixture;
  fixture.seconds = 0.4;
  CopyIntoAvi(MakeDvFixture(fixture), avi);
  ASSERT_NO_FATAL_FAILURE(SpoilVideoChunk(avi, 0));
  ASSERT_NO_FATAL_FAILURE(SpoilVideoChunk(avi, 3));
  auto ahead = std::make_shared<DvVideoDecoder>();
  ahead->SetThreads(1);
  ahead->SetDecodesAhead(true);
  ahead->SetKeepsDecodedPictures(true);
  auto inStep = std::make_shared<DvVideoDecoder>();
  inStep->SetThreads(1);
  const Rendered decodedAhead = RenderToSink(avi, Subtype::Rgb24, ahead);
  const Rendered decodedInStep = RenderToSink(avi, Subtype::Rgb24, inStep);
  ASSERT_EQ(decodedAhead.pictures.size(), 10u);
  EXPECT_TRUE(decodedAhead.pictures == decodedInStep.pictures);
  EXPECT_EQ(decodedAhead.starts, decodedInStep.starts);
  EXPECT_EQ(decodedAhead.starts.back(), 9 * 400000);
  // Black at the start, then the picture before.
  EXPECT_EQ(std::count(decodedAhead.pictures[0].begin(), decodedAhead.pictures[0].end(), 0),
            static_cast<std::ptrdiff_t>(decodedAhead.pictures[0].size()));
  EXPECT_NE(decodedAhead.pictures[1], decodedAhead.pictures[0]);
  EXPECT_EQ(decodedAhead.pictures[3], decodedAhead.pictures[2]);
  // Every good frame shows a picture of its own, so pictures out of order would not compare equal above.
  for (std::size_t i = 5; i < decodedAhead.pictures.size(); ++i)
    EXPECT_NE(decodedAhead.pictures[i], decodedAhead.pictures[i - 1]) << "picture " << i;
  EXPECT_EQ(decodedAhead.withDecodedFrame, 8u);
  EXPECT_EQ(decodedInStep.withDecodedFrame, 0u);

  // Kept pictures lend the bytes of the sample being delivered, and only while it is: a decoded
  // picture held after its delivery has no bytes left to compare with.
  auto keepingInStep = std::make_shared<DvVideoDecoder>();
  keepingInStep->SetThreads(1);
  keepingInStep->SetKeepsDecodedPictures(true);
  const Rendered keptInStep = RenderToSink(avi, Subtype::Rgb24, keepingInStep);
  EXPECT_TRUE(keptInStep.pictures == decodedInStep.pictures);
  for (const Rendered* rendered : {&decodedAhead, &keptInStep}) {
    EXPECT_EQ(rendered->withDecodedFrame, 8u);
    EXPECT_EQ(rendered->lendingTheirBytes, 8u);
    ASSERT_NE(rendered->lastDecoded, nullptr);
    EXPECT_TRUE(rendered->lastDecoded->rgb.empty());
    EXPECT_EQ(rendered->lastDecoded->frame.size(), kFrameSize625_50);
  }
}

}  // namespace
}  // namespace kelvane::dshow
