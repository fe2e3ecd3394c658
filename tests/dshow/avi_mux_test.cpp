// The AVI Mux and the file writer together: remuxed files checked by ffprobe and by our readers, extension
// forms, INFO properties, DVINFO, format changes, aborted and failing runs, seeking.
#include "dshow/filters/avi_mux.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "dshow/filters/avi_splitter.h"
#include "dshow/filters/dv_splitter.h"
#include "dshow/filters/file_source.h"
#include "dshow/filters/file_writer.h"
#include "dshow/graph/filter_graph.h"
#include "formats/avi_index.h"
#include "formats/avi_riff.h"
#include "formats/dv_packs.h"
#include "formats/riff_report.h"
#include "formats/system_error_text.h"
#include "support/dv_frame_builder.h"
#include "support/ffmpeg_fixtures.h"
#include "support/test_filters.h"
#include "support/test_paths.h"

namespace kelvane::dshow {
namespace {

using namespace kelvane::test;
namespace fs = std::filesystem;

// Sample recordings these tests remux: the first holds one interleaved DV stream, the other two
// hold separate video and sound streams. A test skips itself when its sample cannot be found.
constexpr const char* kType1 = "containers/sony_good_quality_type1-001.avi";
constexpr const char* kType2Dvgrab = "containers/sony_good_quality_type2_dvgrab-001.avi";
constexpr const char* kType2Ffmpeg = "containers/sony_good_quality_type2_ffmpeg.avi";
// Ten minutes in milliseconds. Both runToEnd and the large test pass it to WaitForCompletion, so a
// stalled run fails instead of hanging the suite.
constexpr int kRunTimeoutMs = 600000;

// ---- graphs -------------------------------------------------------------------------------------

InputPin& FreeInput(const AviMux& mux) {
  // Takes the last input pin as the free one. The mux keeps a single unconnected input at the end
  // of its pins, as OutputFirstAndOneFreeInputAlwaysWaiting checks. Each connection therefore goes
  // to a fresh stream, in the order the connections are made.
  InputPin* last = nullptr;
  for (std::size_t i = 0; InputPin* pin = mux.inputPin(i); ++i) last = pin;
  return *last;
}

// Settings for RemuxGraph. With the defaults, every stream of the source goes unchanged to the
// mux, and the mux and the writer keep their own settings.
struct RemuxOptions {
  std::uint64_t riffSizeLimit = 0;  // 0: the mux's own
  // Each key and text is handed to AviMux::SetProperty in order; the first refusal leaves the
  // graph unbuilt.
  std::vector<std::pair<std::string, std::string>> properties;
  bool throughDvSplitter = false;  // a type 1 source split into video and sound: a type 2 result
  // Passed to SetUseReferenceClock. The stopped-run test sets it so that ten seconds of input take
  // long enough to stop part way through.
  bool realTime = false;
};

// File source → AVI Splitter (→ DV Splitter) → AVI Mux → file writer, every stream to the mux's free input.
struct RemuxGraph {
  FilterGraph graph;
  std::shared_ptr<FileSourceFilter> source = std::make_shared<FileSourceFilter>();
  std::shared_ptr<AviSplitter> splitter = std::make_shared<AviSplitter>();
  std::shared_ptr<DvSplitter> dvSplitter = std::make_shared<DvSplitter>();
  std::shared_ptr<AviMux> mux = std::make_shared<AviMux>();
  std::shared_ptr<FileWriter> writer = std::make_shared<FileWriter>();
  bool built = false;

  // Every step returns early on failure and leaves built false. The filters are added first so
  // that connections can be made. File names, the form size limit and the properties are set
  // before any pin is connected.
  RemuxGraph(const fs::path& input, const fs::path& output, const RemuxOptions& options = {}) {
    graph.SetUseReferenceClock(options.realTime);
    graph.AddFilter(source, "source");
    graph.AddFilter(writer, "destination");
    graph.AddFilter(splitter, "avisplitter");
    graph.AddFilter(mux, "avimux");
    // The source cannot be connected until a file is loaded, so a missing or unreadable input ends
    // the build here.
    if (source->Load(input.string()) != S_OK) return;
    if (writer->SetFileName(output.string()) != S_OK || writer->SetMode(FileWriter::kModeOverwrite) != S_OK) return;
    // A zero limit is never passed on, so the mux keeps its own form size.
    if (options.riffSizeLimit && mux->SetRiffSizeLimit(options.riffSizeLimit) != S_OK) return;
    for (const auto& [key, text] : options.properties)
      if (mux->SetProperty(key, text) != S_OK) return;
    if (graph.ConnectDirect(*source->outputPin(0), *splitter->inputPin(0)) != S_OK) return;
    // The DV Splitter joins the graph only when it is asked for. It takes the AVI Splitter's first
    // output, which is the interleaved stream of a type 1 file.
    if (options.throughDvSplitter) {
      graph.AddFilter(dvSplitter, "dvsplitter");
      if (graph.ConnectDirect(*splitter->outputPin(0), *dvSplitter->inputPin(0)) != S_OK) return;
      // Each DV Splitter output, video first and then the sound pairs, goes to a new free mux
      // input, so stream numbers follow the order of the output pins.
      for (std::size_t i = 0; OutputPin* out = dvSplitter->outputPin(i); ++i)
        if (graph.ConnectDirect(*out, FreeInput(*mux)) != S_OK) return;
    } else {
      // pinCount counts every pin, the splitter's input among them, so pinCount minus one output
      // pins are connected, each to its own free mux input.
      for (std::size_t i = 0; i + 1 < splitter->pinCount(); ++i)
        if (graph.ConnectDirect(*splitter->outputPin(i), FreeInput(*mux)) != S_OK) return;
    }
    // built becomes true only when the last link, the mux output to the writer, is made, and so
    // only when every earlier step succeeded.
    built = graph.ConnectDirect(mux->output(), writer->input()) == S_OK;
  }

  // Outcome of one run. started stays E_FAIL and completed false until the graph says otherwise.
  // event and result mean something only when completed is true.
  struct Outcome {
    HRESULT started = E_FAIL;
    bool completed = false;
    GraphEvent event = GraphEvent::Complete;
    HRESULT result = S_OK;
  };
  Outcome runToEnd() {
    Outcome outcome;
    outcome.started = graph.Run();
    // The wait is made only when Run succeeded. A failed start leaves completed false and event at
    // its default.
    if (Succeeded(outcome.started)) outcome.completed = graph.WaitForCompletion(kRunTimeoutMs, &outcome.event, &outcome.result);
    // Stop is called in every case, also after a failed start or a timed-out wait, so the writer
    // settles its files before the test looks at the folder.
    graph.Stop();
    return outcome;
  }
};

// ---- reading what was written -------------------------------------------------------------------

// Every stream's chunks, read through the index our splitter uses.
std::vector<std::vector<std::vector<std::uint8_t>>> ReadChunks(const fs::path& path, AviFileIndex* indexOut = nullptr) {
  // Reads the file through the same index our AVI Splitter uses, so a chunk missing from that
  // index is also missing here.
  FileByteSource file(path.string());
  AviFileIndex index = AviFileIndex::Read(file);
  // One list per stream, even for a stream that has no chunks.
  std::vector<std::vector<std::vector<std::uint8_t>>> streams(index.chunks.size());
  for (std::size_t s = 0; s < index.chunks.size(); ++s)
    for (const AviChunkLocation& chunk : index.chunks[s]) {
      std::vector<std::uint8_t> bytes(chunk.size);
      // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
      // returns a value. A short read leaves the chunk zero-filled and the test fails.
      EXPECT_TRUE(file.readExact(chunk.offset, bytes));
      streams[s].push_back(std::move(bytes));
    }
  // The index is handed out only after every chunk has been read through it.
  if (indexOut) *indexOut = std::move(index);
  return streams;
}

// Joins a stream's chunks in order, so sound can be compared with one decoded buffer whatever the
// chunk boundaries.
std::vector<std::uint8_t> Concatenated(const std::vector<std::vector<std::uint8_t>>& chunks) {
  std::vector<std::uint8_t> all;
  for (const auto& chunk : chunks) all.insert(all.end(), chunk.begin(), chunk.end());
  return all;
}

// "-v error" keeps ffprobe's banner and warnings out of the output. A non-zero exit fails the
// current test, shows standard error, and still returns whatever was printed.
std::string Ffprobe(const fs::path& path, const std::string& arguments) {
  const CommandResult result = RunCommand("ffprobe -v error " + arguments + " " + ShellQuote(path.string()));
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  return result.standardOutput;
}

std::string ProbedCodecs(const fs::path& path) {
  // One codec name per stream and per line, without a section prefix, for example
  // "dvvideo\npcm_s16le\n".
  return Ffprobe(path, "-show_entries stream=codec_name -of csv=p=0");
}

long ProbedVideoFrames(const fs::path& path) {
  // The leading "0" lets an empty answer parse as 0 instead of throwing. An answer of "5\n"
  // becomes "05\n", which stol reads as 5.
  return std::stol("0" + Ffprobe(path, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0"));
}

double ProbedDuration(const fs::path& path) {
  // The same "0" prefix applies: "10.000000" becomes "010.000000", still 10.0.
  return std::stod("0" + Ffprobe(path, "-show_entries format=duration -of csv=p=0"));
}

bool FfprobeAvailable() { return RunCommand("ffprobe -version").exitStatus == 0; }

// Skips the calling test when ffprobe cannot be run. It expands to a bare if statement, so it must
// stand as a statement of its own.
#define REQUIRE_FFPROBE() \
  if (!FfprobeAvailable()) GTEST_SKIP() << "ffprobe is not on PATH"

// Sorted because directory_iterator gives no order, and the tests compare folder contents with a
// fixed list.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Checks the layout every written file must have, whatever its streams.
void ExpectOpenDmlLayout(const fs::path& path, std::size_t streams, const std::vector<FourCC>& types) {
  // Checks the headers first, then the same file through AviFileIndex, so both of our readers must
  // agree on the file.
  TAviParam param(path.string());
  ASSERT_TRUE(param.valid());
  EXPECT_TRUE(param.openDml());
  ASSERT_EQ(param.streams().size(), streams);
  // Only as many streams as types are given get their types checked, and never more than the
  // stream count.
  for (std::size_t i = 0; i < types.size() && i < streams; ++i) {
    EXPECT_EQ(param.streams()[i].type(), types[i]) << "stream " << i;
    EXPECT_TRUE(param.streams()[i].hasIndexHeader) << "stream " << i;
  }
  FileByteSource file(path.string());
  const AviFileIndex index = AviFileIndex::Read(file);
  EXPECT_TRUE(index.ok()) << index.error;
  // The chunks must come from the OpenDML indexes themselves. None of the fallbacks may have been
  // needed: rejecting those indexes, a cut-off file, or walking the data at the tail.
  EXPECT_EQ(index.indexSource, AviIndexSource::OpenDml);
  EXPECT_FALSE(index.openDmlIndexRejected);
  EXPECT_FALSE(index.truncated);
  EXPECT_FALSE(index.tailWalked);
  EXPECT_TRUE(index.hasOpenDmlHeader);
  // The lengths a player takes the duration from: frames, or sound blocks of the stream's bytes.
  ASSERT_EQ(index.chunks.size(), index.streams.size());
  for (std::size_t s = 0; s < index.streams.size(); ++s) {
    const AviStreamDescription& stream = index.streams[s];
    std::uint64_t bytes = 0;
    std::uint32_t largest = 0;
    for (const AviChunkLocation& chunk : index.chunks[s]) {
      bytes += chunk.size;
      largest = std::max(largest, chunk.size);
    }
    // For sound, the length counts blocks of sampleSize bytes. For example, 128000 bytes in blocks
    // of 4 give 32000. The max with 1 avoids dividing by zero when sampleSize is 0.
    if (stream.type == RiffId::Auds) {
      EXPECT_EQ(stream.length, bytes / std::max(stream.sampleSize, 1u)) << "stream " << s;
      EXPECT_EQ(stream.scale, stream.sampleSize) << "stream " << s;
    } else {
      // For every stream other than sound, the length is one unit per chunk.
      EXPECT_EQ(stream.length, index.chunks[s].size()) << "stream " << s;
    }
    // Both the stream's and the main header's suggested buffer size must hold the largest chunk of
    // every stream.
    EXPECT_GE(stream.suggestedBufferSize, largest) << "stream " << s;
    EXPECT_GE(index.mainHeader.suggestedBufferSize, largest);
  }
  if (!index.chunks.empty()) {
    // The OpenDML frame total counts the first stream's chunks, and the first stream is the video
    // in every file these tests write.
    EXPECT_EQ(index.openDmlTotalFrames, index.chunks[0].size());
  }
}

// idx1 of the first form: every entry names a chunk of its stream where it says, all are key
// frames, and its video entries count the first form's frames.
void ExpectOldIndexMatchesFirstForm(const fs::path& path, std::uint32_t firstFormFrames) {
  // Walks only the top-level chunks of the first RIFF form, where idx1 lives.
  const auto bytes = ReadWholeFile(path);
  const std::span<const std::uint8_t> all(bytes);
  // The form ends 8 bytes past its start plus its length field, clamped to the file size so that a
  // bad length cannot send reads past the end.
  const std::uint64_t riffEnd = std::min<std::uint64_t>(8 + ReadLE32(all, 4), bytes.size());
  // Position 12 skips "RIFF", the form length and the form type.
  std::uint64_t position = 12;
  std::uint64_t moviFourcc = 0;
  std::uint64_t idx1 = 0;
  std::uint32_t idx1Length = 0;
  while (position + 8 <= riffEnd) {
    const FourCC id = ReadLE32(all, position);
    const std::uint32_t length = ReadLE32(all, position + 4);
    if (id == RiffId::List && ReadLE32(all, position + 8) == RiffId::Movi) moviFourcc = position + 8;
    if (id == RiffId::Idx1) {
      idx1 = position + 8;
      idx1Length = length;
    }
    // Each chunk takes its header, its data and one pad byte when the data length is odd.
    position += 8 + length + (length & 1u);
  }
  ASSERT_NE(moviFourcc, 0u);
  ASSERT_NE(idx1, 0u);
  std::uint32_t videoEntries = 0;
  // Each 16-byte entry holds the chunk id, the flags, the offset and the size. A trailing partial
  // entry is not read.
  for (std::uint64_t entry = idx1; entry + 16 <= idx1 + idx1Length; entry += 16) {
    const FourCC id = ReadLE32(all, entry);
    const std::uint64_t chunk = moviFourcc + ReadLE32(all, entry + 8);
    // The chunk found at the entry's offset must carry the entry's id, and its header size must
    // equal the entry's size.
    EXPECT_EQ(ReadLE32(all, chunk), id);
    EXPECT_EQ(ReadLE32(all, chunk + 4), ReadLE32(all, entry + 12));
    EXPECT_EQ(ReadLE32(all, entry + 4) & kOldIndexKeyFrame, kOldIndexKeyFrame);
    // Only stream 0 entries are counted, so for DV files this is the video frames held in the
    // first form.
    if (AviChunkStreamNumber(id) == 0) ++videoEntries;
  }
  EXPECT_EQ(videoEntries, firstFormFrames);
}

// Walks every movi list chunk by chunk, as a reader without an index does: every chunk starts on
// an even offset and the walk ends exactly where the list does. Gives the chunks of each id.
std::map<FourCC, std::vector<std::vector<std::uint8_t>>> WalkMoviLists(const fs::path& path) {
  const auto bytes = ReadWholeFile(path);
  const std::span<const std::uint8_t> all(bytes);
  std::map<FourCC, std::vector<std::vector<std::uint8_t>>> found;
  // Forms are taken back to back by their length fields; a form's padding is not skipped.
  for (std::uint64_t form = 0; form + 12 <= bytes.size(); form += 8 + ReadLE32(all, form + 4)) {
    const std::uint64_t formEnd = form + 8 + ReadLE32(all, form + 4);
    // Walks the form's top-level chunks until it finds the movi lists.
    for (std::uint64_t at = form + 12; at + 8 <= formEnd;) {
      const std::uint32_t length = ReadLE32(all, at + 4);
      if (ReadLE32(all, at) == RiffId::List && ReadLE32(all, at + 8) == RiffId::Movi) {
        const std::uint64_t listEnd = at + 8 + length;
        std::uint64_t chunk = at + 12;
        // Each sub-chunk is recorded under its four-character id, with its pad byte skipped, as a
        // reader without an index would do.
        while (chunk + 8 <= listEnd) {
          EXPECT_EQ(chunk % 2, 0u);
          const std::uint32_t size = ReadLE32(all, chunk + 4);
          const auto data = all.subspan(chunk + 8, size);
          found[ReadLE32(all, chunk)].emplace_back(data.begin(), data.end());
          chunk += 8 + size + (size & 1u);
        }
        // A walk that overshoots or stops short of the list's end means a wrong length or a
        // missing pad somewhere in the list.
        EXPECT_EQ(chunk, listEnd);
      }
      // The top-level walk pads odd lengths in the same way as the chunk walk.
      at += 8 + length + (length & 1u);
    }
  }
  return found;
}

// ---- remuxing files of other tools --------------------------------------------------------------

TEST(AviMux, RemuxedSamplesKeepEveryFrameAndEverySoundByte) {
  // Each sample is remuxed unchanged and checked three ways: ffprobe's view, our own layout
  // checks, and a byte comparison of every chunk with the source.
  REQUIRE_FFPROBE();
  struct Case {
    const char* file;
    std::string codecs;
    std::vector<FourCC> types;
  };
  // The type 1 file has one interleaved stream, yet ffprobe lists three codecs because it reports
  // the DV sound carried inside the frames.
  const Case cases[] = {
      {kType1, "dvvideo\npcm_s16le\npcm_s16le\n", {RiffId::Iavs}},  // ffprobe splits the DV frames
      {kType2Dvgrab, "dvvideo\npcm_s16le\n", {RiffId::Vids, RiffId::Auds}},
      {kType2Ffmpeg, "dvvideo\npcm_s16le\n", {RiffId::Vids, RiffId::Auds}},
  };
  for (const Case& c : cases) {
    KELVANE_REQUIRE_SAMPLE(input, c.file);
    SCOPED_TRACE(c.file);
    ScratchFolder scratch;
    const fs::path output = scratch / "remux.avi";
    RemuxGraph remux(input, output);
    ASSERT_TRUE(remux.built);
    const auto outcome = remux.runToEnd();
    ASSERT_EQ(outcome.started, S_OK);
    ASSERT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.event, GraphEvent::Complete);
    ASSERT_TRUE(remux.writer->producedDestination()) << remux.writer->lastError();
    // A single entry in the folder: the finished file has taken the destination name and no
    // temporary file is left behind.
    EXPECT_EQ(FolderEntries(scratch.path()), std::vector<std::string>{"remux.avi"});

    EXPECT_EQ(ProbedCodecs(output), c.codecs);
    // ffprobe must see the same codecs in the output as in the input.
    EXPECT_EQ(ProbedCodecs(output), ProbedCodecs(input));
    EXPECT_EQ(ProbedVideoFrames(output), 5);
    // Five frames at 30000/1001 per second last 5 × 1001 / 30000, about 0.1668 s; half a frame
    // either way is allowed.
    EXPECT_NEAR(ProbedDuration(output), 5 * 1001.0 / 30000, 0.5 * 1001.0 / 30000);
    ExpectOpenDmlLayout(output, c.types.size(), c.types);

    AviFileIndex written;
    const auto ours = ReadChunks(output, &written);
    const auto theirs = ReadChunks(input);
    ASSERT_EQ(ours.size(), theirs.size());
    // Every chunk of every stream must come back byte for byte and in the same order.
    for (std::size_t s = 0; s < ours.size(); ++s) EXPECT_EQ(ours[s], theirs[s]) << "stream " << s;
    EXPECT_EQ(written.openDmlTotalFrames, 5u);
    EXPECT_EQ(written.mainHeader.totalFrames, 5u);
    // Five frames fit well inside one form, so no extension form may be written.
    EXPECT_EQ(written.extensionForms, 0);
    EXPECT_EQ(written.mainHeader.width, 720u);
    EXPECT_EQ(written.mainHeader.height, 480u);
    // The video stream keeps the source's rate: scale 1001 and rate 30000 give 29.97 frames a
    // second.
    EXPECT_EQ(written.streams[0].scale, 1001u);
    EXPECT_EQ(written.streams[0].rate, 30000u);
    EXPECT_EQ(written.streams[0].length, 5u);
    ExpectOldIndexMatchesFirstForm(output, 5);
  }
}

// A type 1 file through the DV Splitter: a type 2 file whose sound is what ffmpeg decodes from the source.
TEST(AviMux, Type1SplitIntoVideoAndSoundGivesAType2File) {
  REQUIRE_FFPROBE();
  KELVANE_REQUIRE_SAMPLE(input, kType1);
  ScratchFolder scratch;
  const fs::path output = scratch / "type2.avi";
  RemuxOptions options;
  options.throughDvSplitter = true;
  RemuxGraph remux(input, output, options);
  ASSERT_TRUE(remux.built);
  // The pin count is checked before the run, because the DV Splitter's outputs already exist once
  // it is connected.
  ASSERT_EQ(remux.dvSplitter->outputPinCount(), 3u);  // video and two stereo pairs (32 kHz 12-bit)
  const auto outcome = remux.runToEnd();
  ASSERT_TRUE(outcome.completed);
  ASSERT_TRUE(remux.writer->producedDestination()) << remux.writer->lastError();

  EXPECT_EQ(ProbedCodecs(output), "dvvideo\npcm_s16le\npcm_s16le\n");
  EXPECT_EQ(ProbedVideoFrames(output), 5);
  ExpectOpenDmlLayout(output, 3, {RiffId::Vids, RiffId::Auds, RiffId::Auds});
  const auto ours = ReadChunks(output);
  const auto theirs = ReadChunks(input);
  ASSERT_EQ(ours.size(), 3u);
  // The video stream's chunks equal the type 1 stream's whole frames, so the DV Splitter passes
  // each frame unchanged.
  EXPECT_EQ(ours[0], theirs[0]);
  for (int pair = 0; pair < 2; ++pair) {
    // decoded holds 16-bit samples, so its byte count is twice its size. The bytes must match ours
    // exactly.
    const auto decoded = FfmpegDecodeAudio(input, pair);
    const auto bytes = Concatenated(ours[1 + static_cast<std::size_t>(pair)]);
    ASSERT_EQ(bytes.size(), decoded.size() * 2) << "pair " << pair;
    EXPECT_EQ(std::memcmp(bytes.data(), decoded.data(), bytes.size()), 0) << "pair " << pair;
  }
}

// Ten seconds of PAL with one or two sound streams, written by ffmpeg, then remuxed by us.
TEST(AviMux, RemuxedFfmpegFixtureMatchesItsSource) {
  KELVANE_REQUIRE_FFMPEG();
  REQUIRE_FFPROBE();
  // Ten seconds of ffmpeg-made DV, with a fixed timecode and creation time.
  DvFixtureOptions fixture;
  fixture.seconds = 10;
  fixture.timecode = "00:00:00:00";
  fixture.creationTime = "2005-06-12T14:05:33Z";
  struct Case {
    const char* maps;
    std::string codecs;
    std::vector<FourCC> types;
  };
  // The second case maps the sound twice, giving a file with two sound streams.
  const Case cases[] = {
      {"", "dvvideo\npcm_s16le\n", {RiffId::Vids, RiffId::Auds}},
      {"-map 0:v -map 0:a -map 0:a", "dvvideo\npcm_s16le\npcm_s16le\n", {RiffId::Vids, RiffId::Auds, RiffId::Auds}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maps);
    ScratchFolder scratch;
    const fs::path input = scratch / "ffmpeg.avi";
    CopyIntoAvi(MakeDvFixture(fixture), input, c.maps);
    const fs::path output = scratch / "remux.avi";
    RemuxGraph remux(input, output);
    ASSERT_TRUE(remux.built);
    ASSERT_TRUE(remux.runToEnd().completed);
    ASSERT_TRUE(remux.writer->producedDestination()) << remux.writer->lastError();

    EXPECT_EQ(ProbedCodecs(output), c.codecs);
    // Ten seconds at 25 frames a second make 250 frames; the duration may be off by at most one
    // frame of 0.04 s.
    EXPECT_EQ(ProbedVideoFrames(output), 250);
    EXPECT_NEAR(ProbedDuration(output), 10.0, 0.04);
    ExpectOpenDmlLayout(output, c.types.size(), c.types);
    const auto ours = ReadChunks(output);
    const auto theirs = ReadChunks(input);
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t s = 0; s < ours.size(); ++s) EXPECT_EQ(ours[s], theirs[s]) << "stream " << s;
    // Sound stream a is stream a + 1 in the chunk lists, behind the video.
    for (std::size_t a = 0; a + 1 < ours.size(); ++a) {
      // Our output's sound is decoded by ffmpeg and must equal the source's raw sound bytes.
      const auto decoded = FfmpegDecodeAudio(output, static_cast<int>(a));
      const auto bytes = Concatenated(theirs[a + 1]);
      ASSERT_EQ(decoded.size() * 2, bytes.size()) << "sound " << a;
      EXPECT_EQ(std::memcmp(bytes.data(), decoded.data(), bytes.size()), 0) << "sound " << a;
    }
  }
}

// With a small form size the same file spreads over extension forms: every reader still finds every chunk.
TEST(AviMux, ExtensionFormsHoldWhatTheFirstFormCannot) {
  KELVANE_REQUIRE_FFMPEG();
  REQUIRE_FFPROBE();
  DvFixtureOptions fixture;
  fixture.seconds = 4;
  ScratchFolder scratch;
  const fs::path input = scratch / "ffmpeg.avi";
  CopyIntoAvi(MakeDvFixture(fixture), input);
  // 100 frames of 144008 bytes and their sound: from a few forms to one form per frame.
  for (const std::uint64_t limit : {4ull << 20, 1ull << 20, 200000ull}) {
    SCOPED_TRACE(limit);
    const fs::path output = scratch / "forms.avi";
    RemuxOptions options;
    options.riffSizeLimit = limit;
    RemuxGraph remux(input, output, options);
    ASSERT_TRUE(remux.built);
    ASSERT_TRUE(remux.runToEnd().completed);
    ASSERT_TRUE(remux.writer->producedDestination()) << remux.writer->lastError();

    // However many forms there are, ffprobe must count all 100 frames and the full four seconds.
    EXPECT_EQ(ProbedVideoFrames(output), 100);
    EXPECT_NEAR(ProbedDuration(output), 4.0, 0.04);
    ExpectOpenDmlLayout(output, 2, {RiffId::Vids, RiffId::Auds});
    AviFileIndex written;
    const auto ours = ReadChunks(output, &written);
    EXPECT_EQ(ours, ReadChunks(input));
    EXPECT_EQ(written.openDmlTotalFrames, 100u);
    // The main header counts only the first form's frames, while the OpenDML total above counts
    // all 100.
    EXPECT_LT(written.mainHeader.totalFrames, 100u);  // the first form's frames only
    EXPECT_GT(written.mainHeader.totalFrames, 0u);
    // idx1 must cover exactly the frames the main header counts.
    ExpectOldIndexMatchesFirstForm(output, written.mainHeader.totalFrames);
    const auto walked = WalkMoviLists(output);
    // A walk without an index must find the same video and sound chunks as the index does.
    EXPECT_EQ(walked.at(AviStreamChunkId(0, "dc")), ours[0]);
    EXPECT_EQ(walked.at(AviStreamChunkId(1, "wb")), ours[1]);

    // Forms follow each other to the end of the file, each within the limit and none wastefully short.
    const auto bytes = ReadWholeFile(output);
    const std::span<const std::uint8_t> all(bytes);
    std::uint64_t position = 0;
    int forms = 0;
    // Checks that the forms follow each other with nothing between them, up to the last byte of
    // the file.
    while (position + 12 <= bytes.size()) {
      EXPECT_EQ(ReadLE32(all, position), RiffId::Riff);
      // The first form is of type "AVI " and every later one of type "AVIX".
      EXPECT_EQ(ReadLE32(all, position + 8), forms == 0 ? MakeFourCC("AVI ") : MakeFourCC("AVIX"));
      const std::uint64_t length = ReadLE32(all, position + 4);
      // A form's length field plus its 8-byte header must stay within the limit.
      EXPECT_LE(length + 8, limit);
      position += 8 + length;
      // Each form but the last must leave less than 2 × 160000 = 320000 bytes of the limit unused.
      if (position < bytes.size()) {
        EXPECT_GT(length + 8 + 2 * 160000, limit) << "form " << forms;
      }
      ++forms;
    }
    EXPECT_EQ(position, bytes.size());
    EXPECT_GE(forms, 3);
    // extensionForms counts the forms after the first.
    EXPECT_EQ(written.extensionForms + 1, forms);
    // The output is removed before the next limit is tried.
    fs::remove(output);
  }
}

// ---- the property bag ---------------------------------------------------------------------------

TEST(AviMux, InfoPropertiesBecomeChunksOfTheInfoList) {
  REQUIRE_FFPROBE();
  KELVANE_REQUIRE_SAMPLE(input, kType2Ffmpeg);
  ScratchFolder scratch;
  const fs::path output = scratch / "info.avi";
  // A long text with spaces, slashes and a colon, written into the IMRV chunk.
  const std::string text = "Datecode introduit par Kelvane de Morvik le 12/06/2005 14:05";
  RemuxOptions options;
  // Two INFO chunks: IMRV and ICMT.
  options.properties = {{"INFO/IMRV", text}, {"INFO/ICMT", "odd"}};
  RemuxGraph remux(input, output, options);
  ASSERT_TRUE(remux.built);
  ASSERT_TRUE(remux.runToEnd().completed);
  ASSERT_TRUE(remux.writer->producedDestination()) << remux.writer->lastError();

  const std::string format = Ffprobe(output, "-show_format");
  // ffprobe lists the INFO chunks as tags of the format.
  EXPECT_NE(format.find("TAG:IMRV=" + text), std::string::npos) << format;
  // For ICMT only the value is looked for, whatever tag name ffprobe lists it under.
  EXPECT_NE(format.find("=odd\n"), std::string::npos) << format;
  RiffReportOptions reportOptions;
  // Our own RIFF report must also show the chunk id and the whole text.
  const std::string report = RiffReportPlainText(BuildRiffReport(output.string(), reportOptions));
  EXPECT_NE(report.find("IMRV"), std::string::npos);
  EXPECT_NE(report.find(text), std::string::npos);
  // The INFO list must leave the five frames readable.
  EXPECT_EQ(ProbedVideoFrames(output), 5);
}

TEST(AviMux, PropertyKeysAndStates) {
  struct Case {
    std::string key;
    std::string text;
    HRESULT expected;
  };
  // A key must be "INFO/" followed by exactly four characters. Too short, too long, no prefix, or
  // a lowercase prefix are all refused.
  const Case cases[] = {
      {"INFO/IMRV", "x", S_OK},
      {"INFO/ICMT", "", S_OK},  // removes nothing that was there
      {"IMRV", "x", E_INVALIDARG},
      {"INFO/IMR", "x", E_INVALIDARG},
      {"INFO/IMRVX", "x", E_INVALIDARG},
      {"info/IMRV", "x", E_INVALIDARG},
  };
  AviMux mux;
  // Calls that are refused must leave the stored properties as they were.
  for (const Case& c : cases) EXPECT_EQ(mux.SetProperty(c.key, c.text), c.expected) << c.key;
  EXPECT_EQ(mux.property("INFO/IMRV"), "x");
  EXPECT_EQ(mux.SetProperty("INFO/IMRV", "y"), S_OK);
  EXPECT_EQ(mux.property("INFO/IMRV"), "y");
  // An empty text removes the property, so property() no longer finds it.
  EXPECT_EQ(mux.SetProperty("INFO/IMRV", ""), S_OK);
  EXPECT_EQ(mux.property("INFO/IMRV"), std::nullopt);
}

// ---- pins and types -----------------------------------------------------------------------------

TEST(AviMux, OutputFirstAndOneFreeInputAlwaysWaiting) {
  FilterGraph graph;
  auto source = std::make_shared<CountingSource>(3, true);
  auto mux = std::make_shared<AviMux>();
  graph.AddFilter(source, "source");
  graph.AddFilter(mux, "avimux");
  // A new mux has two pins: its output first, then one free input.
  ASSERT_EQ(mux->pinCount(), 2u);
  EXPECT_EQ(mux->pin(0)->direction(), PinDirection::Output);
  EXPECT_EQ(mux->pin(1)->direction(), PinDirection::Input);
  MediaType offered;
  // The output offers one type: a whole stream in AVI form.
  ASSERT_EQ(mux->output().GetMediaType(0, offered), S_OK);
  EXPECT_EQ(offered.major, MajorType::Stream);
  EXPECT_EQ(offered.subtype, Subtype::Avi);
  ASSERT_EQ(graph.ConnectDirect(*source->outputPin(0), *mux->inputPin(0)), S_OK);
  // Connecting the free input adds a new free input behind it.
  ASSERT_EQ(mux->pinCount(), 3u);
  EXPECT_FALSE(mux->inputPin(1)->isConnected());
  ASSERT_EQ(graph.ConnectDirect(*source->outputPin(1), *mux->inputPin(1)), S_OK);
  EXPECT_EQ(mux->pinCount(), 4u);
  // A disconnected input is free again; no pin disappears, so stream positions stay put.
  ASSERT_EQ(graph.Disconnect(*mux->inputPin(0)), S_OK);
  EXPECT_EQ(mux->pinCount(), 4u);
}

TEST(AviMux, AcceptsDvVideoAndPcmRefusesTheRest) {
  // The format tag 2, with a matching subtype, is refused like any sound other than PCM.
  MediaType adpcm = MakePcmAudioType(2, 48000, 16);
  WriteLE16(adpcm.format, WaveFormatField::FormatTag, 2);
  adpcm.subtype = 2;
  MediaType noVideoHeader = MakeVideoType(Subtype::Dvsd, 720, 576, 24, 144000, 400000);
  // A DV video type whose format has been cut to 40 bytes is refused.
  noVideoHeader.format.resize(40);
  MediaType silentBlocks = MakePcmAudioType(2, 48000, 16);
  // PCM with a block size of 0 is refused.
  WriteLE16(silentBlocks.format, WaveFormatField::BlockAlign, 0);
  // The mux's own output type offered to its input is refused.
  MediaType stream;
  stream.major = MajorType::Stream;
  stream.subtype = Subtype::Avi;
  struct Case {
    const char* name;
    MediaType type;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"interleaved DV", MakeInterleavedDvType(std::vector<std::uint8_t>(32, 0)), true},
      {"DV video", MakeVideoType(Subtype::Dvsd, 720, 576, 24, 144000, 400000), true},
      {"other video", MakeVideoType(MakeFourCC("MJPG"), 640, 480, 24, 0, 333667), true},
      {"RGB video", MakeRgb24VideoType(320, 240, 400000), true},
      {"PCM", MakePcmAudioType(2, 32000, 16), true},
      {"ADPCM", adpcm, false},
      {"PCM without block size", silentBlocks, false},
      {"video without its header", noVideoHeader, false},
      {"a whole file", stream, false},
  };
  AviMux mux;
  // Each case is asked of the free input of the same new mux.
  for (const Case& c : cases)
    EXPECT_EQ(mux.inputPin(0)->CheckMediaType(c.type) == S_OK, c.accepted) << c.name;
}

// ---- samples fed by hand ------------------------------------------------------------------------

// One output per given type; samples and ends of stream are sent by the test itself.
class HandFeeder final : public BaseFilter {
 public:
  // Pins are numbered in the order the types are given, and out i offers only types_[i].
  explicit HandFeeder(std::vector<MediaType> types) : BaseFilter("Hand Feeder"), types_(std::move(types)) {
    for (std::size_t i = 0; i < types_.size(); ++i) addOutputPin("out" + std::to_string(i));
  }
  // A pin accepts only its own type, matched exactly.
  HRESULT CheckMediaType(Pin& pin, const MediaType& type) override {
    return type == types_[indexOf(pin)] ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Each pin offers one type at position 0 and reports no more after it.
  HRESULT GetMediaType(Pin& pin, int position, MediaType& type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    type = types_[indexOf(pin)];
    return S_OK;
  }
  // Every sample is marked as a sync point. A change, when given, travels with the sample as its
  // new media type. Deliver's result is returned so the test can see the mux refuse a format.
  HRESULT send(std::size_t output, const std::vector<std::uint8_t>& bytes, std::optional<MediaType> change = {}) {
    MediaSample sample;
    sample.assign(bytes);
    sample.setSyncPoint(true);
    sample.setMediaType(std::move(change));
    return outputPin(output)->Deliver(sample);
  }
  void end(std::size_t output) { outputPin(output)->DeliverEndOfStream(); }

 private:
  // A pin that is not one of this filter's outputs gets index 0.
  std::size_t indexOf(const Pin& pin) const {
    for (std::size_t i = 0; OutputPin* out = outputPin(i); ++i)
      if (out == &pin) return i;
    return 0;
  }
  std::vector<MediaType> types_;
};

struct HandGraph {
  FilterGraph graph;
  std::shared_ptr<HandFeeder> feeder;
  std::shared_ptr<AviMux> mux = std::make_shared<AviMux>();
  std::shared_ptr<FileWriter> writer = std::make_shared<FileWriter>();

  // No reference clock, so samples are taken as soon as they are sent. The writer is given only a
  // file name and keeps its default mode.
  HandGraph(std::vector<MediaType> types, const fs::path& output) : feeder(std::make_shared<HandFeeder>(std::move(types))) {
    graph.SetUseReferenceClock(false);
    graph.AddFilter(feeder, "feeder");
    graph.AddFilter(mux, "avimux");
    graph.AddFilter(writer, "destination");
    writer->SetFileName(output.string());
    // Each feeder output goes to its own new mux input, in order; a refused connection fails the
    // test but the build carries on.
    for (std::size_t i = 0; OutputPin* out = feeder->outputPin(i); ++i)
      EXPECT_EQ(graph.ConnectDirect(*out, FreeInput(*mux)), S_OK);
    EXPECT_EQ(graph.ConnectDirect(mux->output(), writer->input()), S_OK);
  }
};

// A pack id followed by four bytes counting up from first. For example, Pack(0x50, 0x10) gives 50
// 10 11 12 13.
std::array<std::uint8_t, 5> Pack(std::uint8_t id, std::uint8_t first) {
  return {id, first, static_cast<std::uint8_t>(first + 1), static_cast<std::uint8_t>(first + 2),
          static_cast<std::uint8_t>(first + 3)};
}

// The DVINFO words: AAUX source and control of each half of the sequences, then VAUX source and control.
TEST(AviMux, DvInfoOfTheHeaderComesFromTheFirstFramesPacks) {
  // A PAL frame whose every byte starts as 0xFF, with AAUX packs 0x50 and 0x51 placed twice and
  // VAUX packs 0x60 and 0x61 placed once.
  DvFrameBuilder builder(kSequences625_50, 0xFF);
  builder.aaux(1, 0, Pack(0x50, 0x10)).aaux(1, 1, Pack(0x51, 0x20));
  builder.aaux(7, 0, Pack(0x50, 0x30)).aaux(7, 1, Pack(0x51, 0x40));
  builder.vaux(0, 3, 0, Pack(0x60, 0x50)).vaux(0, 3, 1, Pack(0x61, 0x60));
  const std::vector<std::uint8_t> frame = builder.build();
  DvFrameBuilder silent(kSequences625_50, 0xFF);
  // A second frame without those packs, so the DVINFO can only have been taken from the first
  // frame.
  const std::vector<std::uint8_t> later = silent.build();

  // Six packs of four data bytes make 24 bytes, 10 11 12 13 20 21 … 63; zero bytes bring the total
  // to 32.
  std::vector<std::uint8_t> expected;
  for (std::uint8_t first : {0x10, 0x20, 0x30, 0x40, 0x50, 0x60})
    for (int i = 0; i < 4; ++i) expected.push_back(static_cast<std::uint8_t>(first + i));
  expected.resize(32, 0);
  // A DVINFO a type may bring along: 32 bytes of 0x5A.
  const std::vector<std::uint8_t> given(32, 0x5A);

  struct Case {
    const char* name;
    MediaType type;
    std::size_t dvInfoAt;  // in the strf
    std::vector<std::uint8_t> dvInfo;
  };
  // In the strf, the DVINFO of a DV video stream follows a 40-byte header and is rebuilt from the
  // frame even when the type brings one. An interleaved stream's DVINFO stands alone: a given one
  // is kept, and a missing one is rebuilt.
  const std::vector<Case> cases = {
      {"DV video", MakeVideoType(Subtype::Dvsd, 720, 576, 24, 144000, 400000), 40, expected},
      {"DV video with a DVINFO of its own", MakeVideoType(Subtype::Dvsd, 720, 576, 24, 144000, 400000, given), 40, expected},
      {"interleaved DV without DVINFO", MakeInterleavedDvType({}), 0, expected},
      {"interleaved DV with its DVINFO", MakeInterleavedDvType(given), 0, given},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    const fs::path output = scratch / "dvinfo.avi";
    HandGraph hand({c.type}, output);
    // Pause is enough for the mux to take samples sent by hand; no clock is running.
    ASSERT_EQ(hand.graph.Pause(), S_OK);
    ASSERT_EQ(hand.feeder->send(0, frame), S_OK);
    ASSERT_EQ(hand.feeder->send(0, later), S_OK);
    hand.feeder->end(0);
    // The end of stream must reach the writer within ten seconds.
    ASSERT_TRUE(hand.graph.WaitForCompletion(10000));
    hand.graph.Stop();
    ASSERT_TRUE(hand.writer->producedDestination()) << hand.writer->lastError();

    FileByteSource file(output.string());
    const AviFileIndex index = AviFileIndex::Read(file);
    ASSERT_EQ(index.streams.size(), 1u);
    const auto& format = index.streams[0].format;
    // The strf must end right after the 32 DVINFO bytes.
    ASSERT_EQ(format.size(), c.dvInfoAt + 32);
    EXPECT_EQ(std::vector<std::uint8_t>(format.begin() + static_cast<std::ptrdiff_t>(c.dvInfoAt), format.end()), c.dvInfo);
    // PAL from the frame or the type: 25 frames a second, 720x576.
    EXPECT_EQ(index.streams[0].scale, 1u);
    EXPECT_EQ(index.streams[0].rate, 25u);
    EXPECT_EQ(index.mainHeader.microSecPerFrame, 40000u);
    EXPECT_EQ(index.mainHeader.height, 576u);
    // Both frames sent are written as chunks.
    ASSERT_EQ(index.chunks[0].size(), 2u);
  }
}

// The real camcorder frames: the DVINFO says what the frames' packs say (32 kHz 12-bit, 4:3, 525/60).
TEST(AviMux, DvInfoOfRealFramesDescribesTheirSound) {
  KELVANE_REQUIRE_SAMPLE(input, kType2Dvgrab);
  ScratchFolder scratch;
  const fs::path output = scratch / "remux.avi";
  RemuxGraph remux(input, output);
  ASSERT_TRUE(remux.built);
  ASSERT_TRUE(remux.runToEnd().completed);
  ASSERT_TRUE(remux.writer->producedDestination());
  FileByteSource file(output.string());
  const AviFileIndex index = AviFileIndex::Read(file);
  // The 40-byte header plus the 32-byte DVINFO.
  ASSERT_EQ(index.streams[0].format.size(), 72u);
  // The DVINFO words start right after the 40-byte header.
  const std::span<const std::uint8_t> dvInfo = std::span<const std::uint8_t>(index.streams[0].format).subspan(40);
  for (std::size_t word : {0u, 8u}) {  // both halves: AAUX source
    const std::uint8_t pc4 = dvInfo[word + 3];
    EXPECT_EQ((pc4 >> 3) & 0x07, 2) << "32 kHz, word " << word;
    EXPECT_EQ(pc4 & 0x07, 1) << "12-bit, word " << word;
  }
  EXPECT_EQ(dvInfo[16 + 2] & 0x20, 0) << "VAUX source: 525/60";
  EXPECT_EQ(dvInfo[20 + 1] & 0x07, 0) << "VAUX source control: 4:3";
}

TEST(AviMux, FormatChangesTheFileCannotHoldFailTheRun) {
  const MediaType sound = MakePcmAudioType(2, 48000, 16);
  const MediaType video = MakeVideoType(Subtype::Dvsd, 720, 576, 24, 144000, 400000);
  struct Case {
    const char* name;
    MediaType type;
    MediaType change;
    bool held;
  };
  // A change to an identical format is held; a different rate, a different channel count,
  // different frames, or a different media type are not.
  const std::vector<Case> cases = {
      {"same sound format", sound, sound, true},
      {"other sample rate", sound, MakePcmAudioType(2, 32000, 16), false},
      {"mono", sound, MakePcmAudioType(1, 48000, 16), false},
      {"same video format", video, video, true},
      {"NTSC frames", video, MakeVideoType(Subtype::Dvsd, 720, 480, 24, 120000, 333667), false},
      {"sound instead of video", video, sound, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    const fs::path output = scratch / "change.avi";
    HandGraph hand({c.type}, output);
    ASSERT_EQ(hand.graph.Pause(), S_OK);
    // One sample of each kind: 7680 bytes of 48 kHz stereo 16-bit sound are 7680 / 192000 = 0.04
    // s, and 144000 bytes are one PAL DV frame.
    const std::vector<std::uint8_t> bytes(c.type.major == MajorType::Audio ? 7680 : 144000, 0x80);
    ASSERT_EQ(hand.feeder->send(0, bytes), S_OK);
    // Only the second sample carries the change, after a sample of the first format has been
    // taken.
    const HRESULT changed = hand.feeder->send(0, bytes, c.change);
    EXPECT_EQ(Succeeded(changed), c.held);
    if (!c.held) {
      // A refused change leaves an error on the mux that names the format.
      EXPECT_NE(hand.mux->lastError().find("format"), std::string::npos);
    }
    hand.feeder->end(0);
    hand.graph.Stop();
    // A refused change fails the whole run: the writer produces no destination and no file is left
    // under that name.
    EXPECT_EQ(hand.writer->producedDestination(), c.held);
    EXPECT_EQ(fs::exists(output), c.held);
  }
}

// The sound split again from DV frames that keep their own sound is known from the first frame only:
// its first sample may still bring the format, which the header then says; a change after it fails.
TEST(AviMux, ASoundStreamTakesTheFormatItsFirstSampleBrings) {
  ScratchFolder scratch;
  const fs::path output = scratch / "first.avi";
  HandGraph hand({MakePcmAudioType(2, 48000, 16)}, output);
  ASSERT_EQ(hand.graph.Pause(), S_OK);
  // 4 × 1068 bytes: 1068 stereo 16-bit sample frames.
  const std::vector<std::uint8_t> bytes(4 * 1068, 0x10);
  // The first sample may still change the format to 32 kHz, and the mux takes it.
  ASSERT_EQ(hand.feeder->send(0, bytes, MakePcmAudioType(2, 32000, 16)), S_OK);
  ASSERT_EQ(hand.feeder->send(0, bytes), S_OK);
  // Once a sample has been written, a change to 44.1 kHz fails, and the run leaves no file.
  EXPECT_FALSE(Succeeded(hand.feeder->send(0, bytes, MakePcmAudioType(2, 44100, 16))));
  hand.feeder->end(0);
  hand.graph.Stop();
  EXPECT_FALSE(hand.writer->producedDestination());

  ScratchFolder kept;
  const fs::path written = kept / "first.avi";
  HandGraph again({MakePcmAudioType(2, 48000, 16)}, written);
  ASSERT_EQ(again.graph.Pause(), S_OK);
  // The same first sample without any later change, so the run completes.
  ASSERT_EQ(again.feeder->send(0, bytes, MakePcmAudioType(2, 32000, 16)), S_OK);
  ASSERT_EQ(again.feeder->send(0, bytes), S_OK);
  again.feeder->end(0);
  ASSERT_TRUE(again.graph.WaitForCompletion(10000));
  again.graph.Stop();
  ASSERT_TRUE(again.writer->producedDestination()) << again.writer->lastError();
  FileByteSource file(written.string());
  const AviFileIndex index = AviFileIndex::Read(file);
  ASSERT_EQ(index.streams.size(), 1u);
  ASSERT_GE(index.streams[0].format.size(), 16u);
  // The header describes the format of the first sample: 32000 samples a second, and 32000 × 2
  // channels × 2 bytes = 128000 bytes a second.
  EXPECT_EQ(ReadLE32(index.streams[0].format, 4), 32000u) << "nSamplesPerSec";
  EXPECT_EQ(ReadLE32(index.streams[0].format, 8), 128000u) << "nAvgBytesPerSec";
  EXPECT_EQ(index.streams[0].rate, 128000u);
}

// Whatever the limit, a form never passes it: the indexes it must still hold at its end count too.
TEST(AviMux, FormsNeverPassTheLimitIndexesIncluded) {
  // A tiny video with no fixed image size, so 100-byte samples are accepted.
  const MediaType video = MakeVideoType(MakeFourCC("MJPG"), 64, 48, 24, 0, 400000);
  // 66 limits, from 9000 to 9260 in steps of 4, so the end of a form falls at every position
  // against the chunks.
  for (std::uint64_t limit = 9000; limit < 9264; limit += 4) {
    SCOPED_TRACE(limit);
    ScratchFolder scratch;
    const fs::path output = scratch / "forms.avi";
    HandGraph hand({video}, output);
    ASSERT_EQ(hand.mux->SetRiffSizeLimit(limit), S_OK);
    ASSERT_EQ(hand.graph.Pause(), S_OK);
    std::vector<std::vector<std::uint8_t>> sent;
    for (int i = 0; i < 200; ++i) {
      // Sample i is 100 bytes of value i, kept as sent so the read-back can be compared in order.
      sent.emplace_back(100, static_cast<std::uint8_t>(i));
      ASSERT_EQ(hand.feeder->send(0, sent.back()), S_OK);
    }
    hand.feeder->end(0);
    ASSERT_TRUE(hand.graph.WaitForCompletion(10000));
    hand.graph.Stop();
    ASSERT_TRUE(hand.writer->producedDestination()) << hand.writer->lastError();
    const auto bytes = ReadWholeFile(output);
    const std::span<const std::uint8_t> all(bytes);
    int forms = 0;
    // Every form, with its 8-byte header, stays within the limit, and the forms follow each other
    // to the end of the file.
    for (std::uint64_t form = 0; form + 8 <= bytes.size(); form += 8 + ReadLE32(all, form + 4), ++forms)
      EXPECT_LE(8 + ReadLE32(all, form + 4), limit) << "form " << forms;
    // 200 samples of 100 bytes need at least three forms under a limit of about 9 KB.
    EXPECT_GE(forms, 3);
    const auto chunks = ReadChunks(output);
    ASSERT_EQ(chunks.size(), 1u);
    // Whatever the form boundaries, every sample comes back once and in order.
    EXPECT_EQ(chunks[0], sent);
  }
}

// Samples of odd length: each chunk is padded, the pad is no part of the data read back.
TEST(AviMux, OddSizedSamplesArePadded) {
  ScratchFolder scratch;
  const fs::path output = scratch / "odd.avi";
  FilterGraph graph;
  graph.SetUseReferenceClock(false);
  // Seven frames of 15 bytes each, an odd size, on a video output and a sound output.
  auto source = std::make_shared<CountingSource>(7, true, 15);
  auto mux = std::make_shared<AviMux>();
  auto writer = std::make_shared<FileWriter>();
  graph.AddFilter(source, "source");
  graph.AddFilter(mux, "avimux");
  graph.AddFilter(writer, "destination");
  writer->SetFileName(output.string());
  ASSERT_EQ(graph.ConnectDirect(*source->outputPin(0), FreeInput(*mux)), S_OK);
  ASSERT_EQ(graph.ConnectDirect(*source->outputPin(1), FreeInput(*mux)), S_OK);
  ASSERT_EQ(graph.ConnectDirect(mux->output(), writer->input()), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(graph.WaitForCompletion(10000));
  graph.Stop();
  ASSERT_TRUE(writer->producedDestination()) << writer->lastError();

  const auto walked = WalkMoviLists(output);
  const auto indexed = ReadChunks(output);
  ASSERT_EQ(indexed.size(), 2u);
  // A walk that skips the pad bytes must find the same bytes as the index, so no pad byte has
  // become part of the data.
  EXPECT_EQ(walked.at(AviStreamChunkId(0, "dc")), indexed[0]);
  EXPECT_EQ(walked.at(AviStreamChunkId(1, "wb")), indexed[1]);
  ASSERT_EQ(indexed[0].size(), 7u);
  for (std::uint32_t frame = 0; frame < 7; ++frame) {
    EXPECT_EQ(indexed[0][frame].size(), 15u);
    // The first four bytes number the frame; the sound stream's numbers also have their top bit
    // set.
    EXPECT_EQ(ReadLE32(indexed[0][frame], 0), frame);
    EXPECT_EQ(ReadLE32(indexed[1][frame], 0), frame | 0x80000000u);
  }
  ExpectOpenDmlLayout(output, 2, {RiffId::Vids, RiffId::Auds});
  ExpectOldIndexMatchesFirstForm(output, 7);
}

TEST(AviMux, NothingToWriteRefusesToStart) {
  ScratchFolder scratch;
  FilterGraph graph;
  auto mux = std::make_shared<AviMux>();
  auto writer = std::make_shared<FileWriter>();
  graph.AddFilter(mux, "avimux");
  graph.AddFilter(writer, "destination");
  writer->SetFileName((scratch / "empty.avi").string());
  ASSERT_EQ(graph.ConnectDirect(mux->output(), writer->input()), S_OK);
  // Run fails and leaves an error on the mux.
  EXPECT_TRUE(Failed(graph.Run()));  // no input: no end of stream could ever reach the writer
  EXPECT_FALSE(mux->lastError().empty());
  // A run that never starts creates no file, not even a temporary one.
  EXPECT_TRUE(FolderEntries(scratch.path()).empty());

  // Fed but going nowhere: the data would be lost.
  auto source = std::make_shared<CountingSource>(3, false);
  graph.AddFilter(source, "source");
  // The writer is unlinked and a source is given, so the mux now has input but nowhere to send it.
  ASSERT_EQ(graph.Disconnect(mux->output()), S_OK);
  ASSERT_EQ(graph.ConnectDirect(*source->outputPin(0), *mux->inputPin(0)), S_OK);
  EXPECT_TRUE(Failed(graph.Run()));
  // The error names the output as the problem.
  EXPECT_NE(mux->lastError().find("output"), std::string::npos);
}

// A mux the graph's streams do not pass through does not keep the graph from running.
TEST(AviMux, UnconnectedMuxStaysOutOfTheWay) {
  FilterGraph graph;
  graph.SetUseReferenceClock(false);
  auto source = std::make_shared<CountingSource>(3, false);
  auto sink = std::make_shared<CollectingRenderer>();
  graph.AddFilter(source, "source");
  graph.AddFilter(sink, "sink");
  // A mux added to the graph with no connection at all.
  graph.AddFilter(std::make_shared<AviMux>(), "avimux");
  ASSERT_EQ(graph.ConnectDirect(*source->outputPin(0), *sink->inputPin(0)), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  EXPECT_TRUE(graph.WaitForCompletion(10000));
  graph.Stop();
  // All three of the source's samples reach the renderer.
  EXPECT_EQ(sink->numbers().size(), 3u);
}

// ---- runs that must not leave a file ------------------------------------------------------------

TEST(AviMux, StoppedRunLeavesTheDestinationAsItWas) {
  KELVANE_REQUIRE_FFMPEG();
  DvFixtureOptions fixture;
  fixture.seconds = 10;
  ScratchFolder scratch;
  const fs::path input = scratch / "input.avi";
  CopyIntoAvi(MakeDvFixture(fixture), input);
  // Both with an earlier file under the destination name and without one.
  for (bool destinationExists : {true, false}) {
    SCOPED_TRACE(destinationExists);
    ScratchFolder target;
    const fs::path output = target / "film.avi";
    // The contents that must survive the stopped run.
    const std::vector<std::uint8_t> before = {'k', 'e', 'e', 'p', ' ', 'm', 'e'};
    if (destinationExists) WriteWholeFile(output, before);
    RemuxOptions options;
    options.realTime = true;  // ten seconds of playing: the stop comes long before the end
    RemuxGraph remux(input, output, options);
    ASSERT_TRUE(remux.built);
    ASSERT_EQ(remux.graph.Run(), S_OK);
    // The mux answers position queries for the graph while it runs.
    MediaSeeking* seeking = remux.mux->seeking();
    ASSERT_NE(seeking, nullptr);
    // Waits up to about two seconds, in 1 ms steps, until the position passes two PAL frames of
    // 400000 units each.
    for (int i = 0; i < 2000 && seeking->GetCurrentPosition() < 2 * 400000; ++i) usleep(1000);
    EXPECT_GE(seeking->GetCurrentPosition(), 2 * 400000);
    // Stopping before the end: the writer must treat the run as not finished.
    remux.graph.Stop();
    EXPECT_FALSE(remux.writer->producedDestination());
    EXPECT_FALSE(remux.writer->lastError().empty());
    if (destinationExists) {
      // The old file keeps its name and its bytes, and nothing else is left in the folder.
      EXPECT_EQ(FolderEntries(target.path()), std::vector<std::string>{"film.avi"});
      EXPECT_EQ(ReadWholeFile(output), before);
    } else {
      // Without an earlier file, the folder stays empty.
      EXPECT_TRUE(FolderEntries(target.path()).empty());
    }
  }
}

TEST(AviMux, DestinationFolderThatCannotTakeTheFileFailsAtTheStart) {
  KELVANE_REQUIRE_SAMPLE(input, kType1);
  ScratchFolder scratch;
  // The parent folder does not exist, so nothing can be created there.
  const fs::path output = scratch / "missing" / "film.avi";
  RemuxGraph remux(input, output);
  ASSERT_TRUE(remux.built);
  const auto outcome = remux.runToEnd();
  EXPECT_TRUE(Failed(outcome.started));
  // The writer's error names the folder it could not use.
  EXPECT_NE(remux.writer->lastError().find((scratch / "missing").string()), std::string::npos)
      << remux.writer->lastError();
  EXPECT_TRUE(FolderEntries(scratch.path()).empty());
}

TEST(AviMux, ReadOnlyFolderFailsAtTheStart) {
  KELVANE_REQUIRE_SAMPLE(input, kType1);
  // Root is not stopped by folder permissions, so the run would not fail here.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root (see the private mount test)";
  ScratchFolder scratch;
  const fs::path folder = scratch / "locked";
  fs::create_directory(folder);
  WriteWholeFile(folder / "film.avi", {1, 2, 3});
  // Read and execute only: the file inside can be opened, but no new file can be created in the
  // folder.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  RemuxGraph remux(input, folder / "film.avi");
  ASSERT_TRUE(remux.built);
  const auto outcome = remux.runToEnd();
  // Permissions are restored before any expectation, so the scratch folder can still be removed.
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_TRUE(Failed(outcome.started));
  // Failure at the start, with the existing file left by name and by content.
  EXPECT_NE(remux.writer->lastError().find("cannot write"), std::string::npos) << remux.writer->lastError();
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"film.avi"});
  EXPECT_EQ(ReadWholeFile(folder / "film.avi"), (std::vector<std::uint8_t>{1, 2, 3}));
}

// Lowers the largest file this process may write, so that writes fail with EFBIG as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // The current limit is kept for the destructor.
    getrlimit(RLIMIT_FSIZE, &saved_);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of the signal ending
    // the process.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    // active is true only when the lower limit is in force; the test skips when it is false.
    active_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  // Puts back both the limit and the earlier signal handler, however the scope is left.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  bool active() const { return active_; }

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = nullptr;
  bool active_ = false;
};

// A write error while streaming (a flush in the middle) and at the end (the last flush): the run
// fails, the temporary file goes, the destination stays.
TEST(AviMux, WriteErrorRemovesTheTemporaryFile) {
  KELVANE_REQUIRE_FFMPEG();
  KELVANE_REQUIRE_SAMPLE(small, kType1);
  DvFixtureOptions fixture;
  fixture.seconds = 2;
  ScratchFolder scratch;
  // Two seconds of PAL DV written by ffmpeg.
  const fs::path big = scratch / "big.avi";  // 7 MB: more than the writer's buffer
  CopyIntoAvi(MakeDvFixture(fixture), big);
  struct Case {
    fs::path input;
    rlim_t limit;
  };
  // A limit reached on the small sample, on the large file part way through, and on the large file
  // near its end.
  const Case cases[] = {{small, 300000}, {big, 1000000}, {big, 6000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.string() + " " + std::to_string(c.limit));
    ScratchFolder target;
    const fs::path output = target / "film.avi";
    const std::vector<std::uint8_t> before(100, 7);
    WriteWholeFile(output, before);
    RemuxGraph remux(c.input, output);
    ASSERT_TRUE(remux.built);
    RemuxGraph::Outcome outcome;
    {
      FileSizeLimit limit(c.limit);
      // Skipping leaves the scope, and the destructor puts the limit back.
      if (!limit.active()) GTEST_SKIP() << "cannot lower the file size limit";
      outcome = remux.runToEnd();
    }
    EXPECT_EQ(outcome.started, S_OK);
    EXPECT_TRUE(outcome.completed);
    // The run starts and completes, but with an error event instead of a normal end.
    EXPECT_EQ(outcome.event, GraphEvent::ErrorAbort);
    EXPECT_FALSE(remux.writer->producedDestination());
    // The writer's error carries the system's text for EFBIG.
    EXPECT_NE(remux.writer->lastError().find(SystemErrorText(EFBIG)), std::string::npos) << remux.writer->lastError();
    // The destination keeps its earlier 100 bytes, and the temporary file is gone.
    EXPECT_EQ(FolderEntries(target.path()), std::vector<std::string>{"film.avi"});
    EXPECT_EQ(ReadWholeFile(output), before);
  }
}

// Runs `body` in a child process with a private mount namespace and a tmpfs mounted on `folder`
// (read-only, or of `sizeBytes`); its exit status comes back, 77 when the mount was not possible.
int InPrivateTmpfs(const fs::path& folder, const std::string& options, bool readOnly, const std::function<int()>& body) {
  // The child mounts, runs body and exits. The parent only waits, so its own mounts are never
  // touched.
  const pid_t child = fork();
  if (child == 0) {
    // A new mount namespace, with every mount made private, keeps the tmpfs from showing up
    // outside the child.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    // options is passed to the tmpfs as given, for example "size=400k".
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) _exit(77);
    // A file waiting to be replaced, then the mount made read-only when asked.
    WriteWholeFile(folder / "film.avi", std::vector<std::uint8_t>(100, 7));
    // The file is written while the mount is still writable, then the mount becomes read-only when
    // asked.
    if (readOnly && mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) _exit(77);
    // _exit hands back body's code without running the child's exit handlers.
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // 99 when the child did not exit normally, for example when a signal ended it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// On a real full disk and on a read-only file system (as root, where permissions stop nothing).
TEST(AviMux, FullOrReadOnlyFileSystemLeavesTheDestination) {
  KELVANE_REQUIRE_SAMPLE(input, kType1);
  struct Case {
    const char* name;
    std::string options;
    bool readOnly;
    bool expectStart;
  };
  // Five NTSC DV frames of 120000 bytes pass 400 KiB, so the full disk is reached during the run.
  // On the read-only mount the run must already fail to start.
  const Case cases[] = {
      {"full", "size=400k", false, true},
      {"read-only", "size=1m", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    const fs::path folder = scratch / "mounted";
    fs::create_directory(folder);
    // Each check has its own return code, so a failure in the child can be traced in the parent.
    const int status = InPrivateTmpfs(folder, c.options, c.readOnly, [&] {
      RemuxGraph remux(input, folder / "film.avi");
      if (!remux.built) return 1;
      const auto outcome = remux.runToEnd();
      if (Succeeded(outcome.started) != c.expectStart) return 2;
      if (c.expectStart && (!outcome.completed || outcome.event != GraphEvent::ErrorAbort)) return 3;
      if (remux.writer->producedDestination() || remux.writer->lastError().empty()) return 4;
      if (FolderEntries(folder) != std::vector<std::string>{"film.avi"}) return 5;
      if (ReadWholeFile(folder / "film.avi") != std::vector<std::uint8_t>(100, 7)) return 6;
      return 0;
    });
    // 77 means the namespace or a mount could not be made, so the test is skipped.
    if (status == 77) GTEST_SKIP() << "cannot mount a tmpfs here";
    EXPECT_EQ(status, 0);
  }
}

// ---- seeking ------------------------------------------------------------------------------------

TEST(AviMux, SeekingAnswersForTheSourceUpstream) {
  KELVANE_REQUIRE_SAMPLE(input, kType1);
  for (bool throughDvSplitter : {false, true}) {
    SCOPED_TRACE(throughDvSplitter);
    ScratchFolder scratch;
    RemuxOptions options;
    options.throughDvSplitter = throughDvSplitter;
    RemuxGraph remux(input, scratch / "out.avi", options);
    ASSERT_TRUE(remux.built);
    MediaSeeking* seeking = remux.mux->seeking();
    ASSERT_NE(seeking, nullptr);
    // The mux reports the duration of the AVI Splitter upstream: five frames of 333667 units.
    EXPECT_EQ(seeking->GetDuration(), remux.splitter->GetDuration());
    EXPECT_EQ(seeking->GetDuration(), 5 * 333667);
    // A time format set on the mux reaches the splitter, and durations are then given in frames.
    ASSERT_EQ(seeking->SetTimeFormat(TimeFormat::Frame), S_OK);
    EXPECT_EQ(remux.splitter->GetTimeFormat(), TimeFormat::Frame);
    EXPECT_EQ(seeking->GetDuration(), 5);
    ASSERT_TRUE(remux.runToEnd().completed);
    // At the end, the position is the last frame, number 4.
    EXPECT_EQ(seeking->GetCurrentPosition(), 4);
  }
  // A mux with no upstream has nothing to answer for, so it gives no seeking.
  AviMux alone;
  EXPECT_EQ(alone.seeking(), nullptr);
}

// ---- above 1 GB ---------------------------------------------------------------------------------

// Plays the frames of a raw DV clip over and over as one interleaved stream.
class LoopingDvSource final : public StreamingSourceFilter {
 public:
  LoopingDvSource(std::vector<std::vector<std::uint8_t>> frames, std::int64_t total)
      : StreamingSourceFilter("Looping DV"), frames_(std::move(frames)), total_(total) {
    // The DVINFO comes from the first frame, so the clip must hold at least one frame.
    const auto dvInfo = DvInfoFromFrame(frames_.front());
    type_ = MakeInterleavedDvType(dvInfo);
    addOutputPin("DV");
  }
  ~LoopingDvSource() override { Stop(); }
  HRESULT CheckMediaType(Pin&, const MediaType& type) override { return type == type_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT GetMediaType(Pin&, int position, MediaType& type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    type = type_;
    return S_OK;
  }

 protected:
  std::int64_t frameCount() const override { return total_; }
  // One PAL frame is 400000 units.
  std::int64_t framePeriod() const override { return 400000; }
  // Playing resumes from the frame a segment starts at.
  HRESULT StartSegment(std::int64_t frame) override {
    next_ = frame;
    return S_OK;
  }
  ReadStatus ReadNext(NextSample& next, HRESULT&) override {
    if (next_ >= total_) return ReadStatus::EndOfStream;
    // Loops over the clip: with a 100-frame clip, frame 4500 plays clip frame 0.
    sample_.assign(frames_[static_cast<std::size_t>(next_) % frames_.size()]);
    // Times follow the frame number, frame n running from n × 400000 to (n + 1) × 400000.
    sample_.setTime(MediaSample::Times{next_ * 400000, (next_ + 1) * 400000});
    sample_.setSyncPoint(true);
    // The single sample_ member is reused, so each ReadNext overwrites the sample handed out
    // before it.
    next = {outputPin(0), &sample_, next_};
    ++next_;
    return ReadStatus::Sample;
  }

 private:
  std::vector<std::vector<std::uint8_t>> frames_;
  std::int64_t total_;
  std::int64_t next_ = 0;
  MediaType type_;
  MediaSample sample_;
};

TEST(AviMux, FileAboveOneGigabyteHasExtensionFormsEveryReaderFollows) {
  const char* enabled = std::getenv("KELVANE_LARGE_TESTS");
  // Runs only when KELVANE_LARGE_TESTS is exactly "1".
  if (!enabled || std::string(enabled) != "1") GTEST_SKIP() << "set KELVANE_LARGE_TESTS=1 to run this test";
  KELVANE_REQUIRE_FFMPEG();
  REQUIRE_FFPROBE();
  ScratchFolder scratch;
  // The test skips unless at least 5 GiB are free.
  if (fs::space(scratch.path()).available < (5ull << 30)) GTEST_SKIP() << "needs 5 GB free";
  DvFixtureOptions fixture;
  fixture.seconds = 4;
  fixture.timecode = "00:00:00:00";
  const auto raw = ReadWholeFile(MakeDvFixture(fixture));
  std::vector<std::vector<std::uint8_t>> frames;
  // Cuts the raw clip into whole PAL frames; a partial frame at the end is dropped.
  for (std::size_t at = 0; at + kFrameSize625_50 <= raw.size(); at += kFrameSize625_50)
    frames.emplace_back(raw.begin() + static_cast<std::ptrdiff_t>(at),
                        raw.begin() + static_cast<std::ptrdiff_t>(at + kFrameSize625_50));
  const std::int64_t total = 9000;  // 6 minutes, 1.3 GB

  const fs::path output = scratch / "big.avi";
  FilterGraph graph;
  graph.SetUseReferenceClock(false);
  auto source = std::make_shared<LoopingDvSource>(frames, total);
  auto mux = std::make_shared<AviMux>();
  auto writer = std::make_shared<FileWriter>();
  graph.AddFilter(source, "source");
  graph.AddFilter(mux, "avimux");
  graph.AddFilter(writer, "destination");
  writer->SetFileName(output.string());
  ASSERT_EQ(graph.ConnectDirect(*source->outputPin(0), FreeInput(*mux)), S_OK);
  ASSERT_EQ(graph.ConnectDirect(mux->output(), writer->input()), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(graph.WaitForCompletion(kRunTimeoutMs));
  graph.Stop();
  ASSERT_TRUE(writer->producedDestination()) << writer->lastError();
  // The file must pass 1 GiB.
  EXPECT_GT(fs::file_size(output), 1ull << 30);

  EXPECT_EQ(ProbedVideoFrames(output), total);
  FileByteSource file(output.string());
  const AviFileIndex index = AviFileIndex::Read(file);
  EXPECT_EQ(index.indexSource, AviIndexSource::OpenDml);
  EXPECT_GE(index.extensionForms, 1);
  ASSERT_EQ(index.chunks.size(), 1u);
  // All 9000 frames must be found through the index.
  ASSERT_EQ(index.chunks[0].size(), static_cast<std::size_t>(total));
  EXPECT_EQ(index.openDmlTotalFrames, static_cast<std::uint32_t>(total));
  // Frames from the last form are the clip's own.
  for (const std::int64_t frame : {std::int64_t{0}, total / 2, total - 1}) {
    std::vector<std::uint8_t> bytes(index.chunks[0][static_cast<std::size_t>(frame)].size);
    ASSERT_TRUE(file.readExact(index.chunks[0][static_cast<std::size_t>(frame)].offset, bytes));
    // Frame n must equal clip frame n mod the clip's length.
    EXPECT_EQ(bytes, frames[static_cast<std::size_t>(frame) % frames.size()]) << frame;
  }
}

}  // namespace
}  // namespace kelvane::dshow
