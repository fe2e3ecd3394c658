// Small writing graphs checked by peers: type 1 to type 2 and type 2 to type 1, byte for byte and sample for sample.
#include <gtest/gtest.h>

#include "dshow/filters/avi_mux.h"
#include "dshow/filters/avi_splitter.h"
#include "dshow/filters/dv_muxer.h"
#include "dshow/filters/dv_splitter.h"
#include "dshow/filters/file_source.h"
#include "dshow/filters/file_writer.h"
#include "dshow/graph/filter_graph.h"
#include "formats/avi_index.h"
#include "formats/dv_packs.h"
#include "support/ffmpeg_fixtures.h"
#include "support/riff_builder.h"
#include "support/test_paths.h"

namespace kelvane::dshow {
namespace {

using namespace kelvane::test;

// The frames of an AVI file's first video (or interleaved) stream, read with our index.
std::vector<Bytes> VideoFrames(const std::filesystem::path& avi) {
  // The byte source lives only for this call, and the frames are copied out before it closes.
  FileByteSource source(avi.string());
  const AviFileIndex index = AviFileIndex::Read(source);
  std::vector<Bytes> frames;
  if (!index.ok() || index.chunks.empty()) return frames;
  // `chunks[0]` is the first stream. Each location gives the payload offset and size, and each
  // buffer is sized exactly to it. An index that fails, or has no streams, gives an empty list, so
  // the comparisons fail on size.
  for (const AviChunkLocation& chunk : index.chunks[0]) {
    Bytes bytes(chunk.size);
    source.readExact(chunk.offset, bytes);
    frames.push_back(std::move(bytes));
  }
  return frames;
}

std::string Streams(const std::filesystem::path& file) {
  // ffprobe prints one codec name per stream, each on its own line, so a video stream and one
  // sound stream give two lines ending in newlines.
  return RunCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + ShellQuote(file.string())).standardOutput;
}

// `-count_frames` decodes the first video stream to count its frames, so the count does not come
// from the header.
std::string FrameCount(const std::filesystem::path& file) {
  return RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 " +
                    ShellQuote(file.string()))
      .standardOutput;
}

// Owns the filters shared by every chain. The constructor joins only the source to the AVI
// splitter. Each test then adds and connects its own middle filters, and `finish()` joins the mux
// to the writer and runs the graph.
struct WritingGraph {
  FilterGraph graph;
  std::shared_ptr<FileSourceFilter> source = std::make_shared<FileSourceFilter>();
  std::shared_ptr<AviSplitter> splitter = std::make_shared<AviSplitter>();
  std::shared_ptr<AviMux> mux = std::make_shared<AviMux>();
  std::shared_ptr<FileWriter> writer = std::make_shared<FileWriter>();

  WritingGraph(const std::filesystem::path& from, const std::filesystem::path& to) {
    graph.SetUseReferenceClock(false);
    graph.AddFilter(source, "source");
    graph.AddFilter(splitter, "splitter");
    graph.AddFilter(mux, "avimux");
    graph.AddFilter(writer, "destination");
    EXPECT_EQ(source->Load(from.string()), S_OK);
    EXPECT_EQ(writer->SetFileName(to.string()), S_OK);
    EXPECT_EQ(graph.ConnectDirect(*source->outputPin(0), *splitter->inputPin(0)), S_OK);
  }
  // Takes the second-to-last pin as the mux's spare input, ahead of its output. The two calls in a
  // row in each test rely on a new spare input taking that place after each connection.
  InputPin& freeMuxInput() { return *mux->inputPin(mux->pinCount() - 2); }
  void finish() {
    EXPECT_EQ(graph.ConnectDirect(*mux->outputPin(0), *writer->inputPin(0)), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    GraphEvent event{};
    // The graph gets up to two minutes to report an event, and that event must be Complete.
    ASSERT_TRUE(graph.WaitForCompletion(120000, &event));
    EXPECT_EQ(event, GraphEvent::Complete);
    graph.Stop();
    // When no destination file was produced, the writer's last error is shown.
    EXPECT_TRUE(writer->producedDestination()) << writer->lastError();
  }
};

// A type 1 file made from an ffmpeg raw DV fixture with 48 kHz sound (PAL or NTSC).
std::filesystem::path Type1Fixture(const ScratchFolder& folder, DvFixtureSystem system, int rate) {
  // Two seconds of the chosen system and rate, with the creation time passed on to the ffmpeg
  // fixture.
  DvFixtureOptions options;
  options.system = system;
  options.seconds = 2;
  options.audioRate = rate;
  options.creationTime = "2005-06-12T14:05:33Z";
  const auto path = folder / ("type1_" + std::to_string(rate) + ".avi");
  // The file name carries only the rate, so the PAL and NTSC cases at 48000 share a name, and the
  // later case replaces the earlier file. The raw DV is wrapped as type 1 by the test's own
  // builder.
  WriteWholeFile(path, Type1AviFromRawDv(ReadWholeFile(MakeDvFixture(options))));
  return path;
}

TEST(ConversionChain, Type1ToType2KeepsEveryFrameAndTheSound) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  struct Case {
    DvFixtureSystem system;
    int rate;
  };
  // PAL and NTSC at 48 kHz, plus PAL at 32 kHz to cover the other sound rate.
  for (const Case c : {Case{DvFixtureSystem::Pal, 48000}, Case{DvFixtureSystem::Ntsc, 48000}, Case{DvFixtureSystem::Pal, 32000}}) {
    SCOPED_TRACE(c.rate);
    const auto from = Type1Fixture(folder, c.system, c.rate);
    // Every case writes the same `type2.avi`, and each iteration overwrites it.
    const auto to = folder / "type2.avi";
    WritingGraph chain(from, to);
    auto dv = std::make_shared<DvSplitter>();
    chain.graph.AddFilter(dv, "dvsplitter");
    // The interleaved stream from splitter output 0 feeds the DV splitter. The DV splitter's two
    // outputs then each take the mux's spare input in turn.
    ASSERT_EQ(chain.graph.ConnectDirect(*chain.splitter->outputPin(0), *dv->inputPin(0)), S_OK);
    ASSERT_EQ(chain.graph.ConnectDirect(*dv->outputPin(0), chain.freeMuxInput()), S_OK);
    ASSERT_EQ(chain.graph.ConnectDirect(*dv->outputPin(1), chain.freeMuxInput()), S_OK);
    chain.finish();
    // A DV video stream followed by 16-bit PCM shows that the sound was taken out of the frames
    // into a stream of its own.
    EXPECT_EQ(Streams(to), "dvvideo\npcm_s16le\n");
    const auto sourceFrames = VideoFrames(from);
    EXPECT_EQ(FrameCount(to), std::to_string(sourceFrames.size()) + "\n");
    // The video stream must hold the very bytes of the type 1 frames, sound blocks included.
    EXPECT_EQ(VideoFrames(to), sourceFrames);
    // The sound is compared sample for sample, as ffmpeg decodes stream 0 of each file.
    EXPECT_EQ(FfmpegDecodeAudio(to, 0), FfmpegDecodeAudio(from, 0));
  }
}

TEST(ConversionChain, Type2ToType1WritesTheSoundIntoTheFrames) {
  KELVANE_REQUIRE_FFMPEG();
  ScratchFolder folder;
  for (const int rate : {48000, 32000}) {
    SCOPED_TRACE(rate);
    DvFixtureOptions options;
    options.seconds = 2;
    options.audioRate = rate;
    // A timecode is given, so the frames carry subcode packs that the block comparison below
    // expects to find unchanged.
    options.timecode = "01:02:03:04";
    const auto from = folder / "type2.avi";
    // CopyIntoAvi makes a type 2 file, with separate video and sound streams, from the raw DV.
    CopyIntoAvi(MakeDvFixture(options), from);
    const auto to = folder / "type1.avi";
    WritingGraph chain(from, to);
    auto dvMuxer = std::make_shared<DvMuxer>();
    chain.graph.AddFilter(dvMuxer, "dvmuxer");
    ASSERT_EQ(chain.graph.ConnectDirect(*chain.splitter->outputPin(0), *dvMuxer->inputPin(0)), S_OK);
    // The splitter's video and sound outputs both go to the DV muxer, which writes the sound into
    // the frames. Its single output then takes one mux input.
    ASSERT_EQ(chain.graph.ConnectDirect(*chain.splitter->outputPin(1), *dvMuxer->inputPin(1)), S_OK);
    ASSERT_EQ(chain.graph.ConnectDirect(*dvMuxer->outputPin(0), chain.freeMuxInput()), S_OK);
    chain.finish();
    EXPECT_EQ(Streams(to), "dvvideo\npcm_s16le\n");
    const auto sourceFrames = VideoFrames(from);
    const auto writtenFrames = VideoFrames(to);
    ASSERT_EQ(writtenFrames.size(), sourceFrames.size());
    EXPECT_EQ(FrameCount(to), std::to_string(sourceFrames.size()) + "\n");
    // Every DIF block but the audio ones is the source's.
    std::size_t differingBlocks = 0;
    for (std::size_t f = 0; f < sourceFrames.size(); ++f)
      for (std::size_t block = 0; block * 80 < sourceFrames[f].size(); ++block) {
        // A DIF sequence is 150 blocks of 80 bytes. The first six are header, subcode and VAUX,
        // and after them an audio block opens each group of 16. For example, block 6 or 22 is
        // audio, block 7 is video, and block 156 is in-sequence 6, so it is audio again.
        const std::size_t inSequence = block % 150;
        const bool audio = inSequence >= 6 && (inSequence - 6) % 16 == 0;
        if (!audio && !std::equal(sourceFrames[f].begin() + static_cast<std::ptrdiff_t>(block * 80),
                                  sourceFrames[f].begin() + static_cast<std::ptrdiff_t>(block * 80 + 80),
                                  writtenFrames[f].begin() + static_cast<std::ptrdiff_t>(block * 80)))
          ++differingBlocks;
      }
    EXPECT_EQ(differingBlocks, 0u);
    EXPECT_EQ(FfmpegDecodeAudio(to, 0), FfmpegDecodeAudio(from, 0));
  }
}

}  // namespace
}  // namespace kelvane::dshow
