// The file writer: samples placed at their offsets, the stream interface, and the safe replacement of the destination.
#include "dshow/filters/file_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "dshow/graph/filter_graph.h"
#include "formats/temporary_files.h"
#include "support/test_filters.h"
#include "support/test_paths.h"

namespace kelvane::dshow {
namespace {

using namespace kelvane::test;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A byte stream fed by the test: samples with or without an offset, the end of the stream, and
// whatever the test wants done when the filter stops (as a WAV writer writes its header then).
class ByteFeeder final : public BaseFilter {
 public:
  ByteFeeder() : BaseFilter("Byte Feeder") { addOutputPin("out"); }
  std::function<void(ByteFeeder&)> onStop;

  HRESULT CheckMediaType(Pin&, const MediaType& type) override {
    return type.major == MajorType::Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(Pin&, int position, MediaType& type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    type = MediaType{};
    type.major = MajorType::Stream;
    type.subtype = Subtype::Wave;
    return S_OK;
  }
  HRESULT Stop() override {
    if (onStop && state() != FilterState::Stopped) onStop(*this);
    return BaseFilter::Stop();
  }

  HRESULT send(std::optional<std::uint64_t> offset, const Bytes& bytes) {
    MediaSample sample;
    sample.assign(bytes);
    if (offset)
      sample.setTime(MediaSample::Times{static_cast<std::int64_t>(*offset), static_cast<std::int64_t>(*offset + bytes.size())});
    return outputPin(0)->Deliver(sample);
  }
  void end() { outputPin(0)->DeliverEndOfStream(); }
  WriterStream* writerStream() const {
    Pin* peer = outputPin(0)->connectedTo();
    auto* provider = peer ? dynamic_cast<WriterStreamProvider*>(&peer->filter()) : nullptr;
    return provider ? provider->writerStream() : nullptr;
  }
};

struct WriterGraph {
  FilterGraph graph;
  std::shared_ptr<ByteFeeder> feeder = std::make_shared<ByteFeeder>();
  std::shared_ptr<FileWriter> writer = std::make_shared<FileWriter>();

  explicit WriterGraph(const fs::path& destination) {
    graph.AddFilter(feeder, "feeder");
    graph.AddFilter(writer, "destination");
    EXPECT_EQ(writer->SetFileName(destination.string()), S_OK);
    EXPECT_EQ(graph.ConnectDirect(*feeder->outputPin(0), writer->input()), S_OK);
  }
};

std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 9));
  return bytes;
}

struct Write {
  std::optional<std::uint64_t> offset;  // none: after the furthest byte written
  Bytes bytes;
};

// What a file holds after these writes, worked out without any buffering.
Bytes Expected(const std::vector<Write>& writes) {
  Bytes file;
  std::size_t furthest = 0;
  for (const Write& write : writes) {
    if (write.bytes.empty()) continue;  // writes nothing, wherever it points
    const std::size_t at = write.offset ? static_cast<std::size_t>(*write.offset) : furthest;
    if (file.size() < at + write.bytes.size()) file.resize(at + write.bytes.size(), 0);
    std::copy(write.bytes.begin(), write.bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    furthest = std::max(furthest, at + write.bytes.size());
  }
  return file;
}

TEST(FileWriter, EverySampleLandsAtItsOffset) {
  constexpr std::size_t kMegabyte = 1u << 20;
  std::vector<Write> manyFrames;
  for (std::uint8_t i = 0; i < 60; ++i) manyFrames.push_back({std::nullopt, Pattern(144008, i)});
  manyFrames.push_back({0, Text("RIFF header")});
  manyFrames.push_back({4096, Text("LIST movi")});
  // A patch of the last frame of a full buffer, while that buffer is being written on the writer's
  // thread, then more frames: the patch must land after the buffer, not under it.
  std::vector<Write> patchedWhileFlushing;
  for (std::uint8_t i = 0; i < 30; ++i) patchedWhileFlushing.push_back({std::nullopt, Pattern(144008, i)});
  patchedWhileFlushing.push_back({28 * 144008 + 100, Text("patched")});
  for (std::uint8_t i = 0; i < 32; ++i) patchedWhileFlushing.push_back({std::nullopt, Pattern(144008, i + 100)});
  // Frames from an offset off any disk block (after a header of 2060 bytes), so that the writer's
  // block-aligned flushes cut frames anywhere; then patches behind, across a block boundary, and
  // in the bytes still buffered.
  std::vector<Write> unalignedFrames = {{0, Pattern(2060, 42)}};
  for (std::uint8_t i = 0; i < 70; ++i) unalignedFrames.push_back({std::nullopt, Pattern(144008, i)});
  unalignedFrames.push_back({4096 * 700 - 3, Text("across a block")});
  unalignedFrames.push_back({2060 + 69 * 144008 + 5, Text("last frame")});
  unalignedFrames.push_back({8, Text("header")});
  unalignedFrames.push_back({std::nullopt, Pattern(777, 9)});
  struct Case {
    const char* name;
    std::vector<Write> writes;
  };
  const std::vector<Case> cases = {
      {"in order", {{0, Text("abc")}, {3, Text("def")}}},
      {"without times", {{std::nullopt, Text("abc")}, {std::nullopt, Text("def")}}},
      {"appended after the furthest byte", {{4, Text("xy")}, {0, Text("ab")}, {std::nullopt, Text("z")}}},
      {"rewritten while still buffered", {{0, Text("hello world")}, {0, Text("J")}, {6, Text("W")}}},
      {"header written last", {{10, Text("data")}, {0, Text("HEADER")}}},
      {"before the buffered bytes", {{100, Pattern(50, 1)}, {10, Text("ab")}, {std::nullopt, Text("c")}}},
      {"straddling the buffered bytes", {{100, Pattern(50, 1)}, {140, Pattern(30, 9)}, {90, Pattern(20, 5)}}},
      {"larger than the buffer", {{1, Pattern(5 * kMegabyte, 3)}, {0, Text("<")}, {std::nullopt, Text(">")}}},
      {"frames across many buffers, then headers", manyFrames},
      {"a patch of bytes being written", patchedWhileFlushing},
      {"frames from an offset off the disk blocks, then patches", unalignedFrames},
      {"samples a little smaller than the buffer",
       {{std::nullopt, Pattern(4 * kMegabyte - 100, 1)},
        {std::nullopt, Pattern(4 * kMegabyte - 100, 2)},
        {std::nullopt, Pattern(3000, 3)},
        {4 * kMegabyte - 2, Text("seam")}}},
      {"an empty sample", {{0, Text("abc")}, {1000, {}}, {std::nullopt, Text("d")}}},
  };
  // A new destination goes through the page cache; an existing one, replaced, is written directly
  // where it can be and patched through the cache.
  for (const bool replaces : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (replaces ? ", over an existing file" : ", as a new file"));
    ScratchFolder scratch;
    const fs::path destination = scratch / "out.bin";
    if (replaces) WriteWholeFile(destination, Pattern(5000, 7));
    WriterGraph graph(destination);
    ASSERT_EQ(graph.graph.Run(), S_OK);
    for (const Write& write : c.writes) ASSERT_EQ(graph.feeder->send(write.offset, write.bytes), S_OK);
    graph.feeder->end();
    GraphEvent event = GraphEvent::UserAbort;
    ASSERT_TRUE(graph.graph.WaitForCompletion(10000, &event));
    EXPECT_EQ(event, GraphEvent::Complete);
    graph.graph.Stop();
    ASSERT_TRUE(graph.writer->producedDestination()) << graph.writer->lastError();
    EXPECT_TRUE(graph.writer->lastError().empty());
    EXPECT_EQ(ReadWholeFile(destination), Expected(c.writes));
    EXPECT_EQ(FolderEntries(scratch.path()), std::vector<std::string>{"out.bin"});
  }
}

TEST(FileWriter, DestinationIsReplacedOnlyWhenTheRunEnds) {
  ScratchFolder scratch;
  const fs::path destination = scratch / "film.avi";
  WriteWholeFile(destination, Text("old film"));
  fs::permissions(destination, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  WriterGraph graph(destination);
  ASSERT_EQ(graph.graph.Run(), S_OK);
  ASSERT_EQ(graph.feeder->send(std::nullopt, Pattern(10u << 20, 1)), S_OK);  // beyond the buffer: on disk now

  // Meanwhile the data goes to a hidden file beside the destination, which is untouched.
  const auto during = FolderEntries(scratch.path());
  ASSERT_EQ(during.size(), 2u);
  EXPECT_EQ(during[0].rfind(".film.avi.kelvane-", 0), 0u) << during[0];
  EXPECT_EQ(during[1], "film.avi");
  EXPECT_EQ(ReadWholeFile(destination), Text("old film"));
  EXPECT_GE(fs::file_size(scratch / during[0]), 4u << 20);

  graph.feeder->end();
  ASSERT_TRUE(graph.graph.WaitForCompletion(10000));
  EXPECT_EQ(ReadWholeFile(destination), Text("old film"));  // not before the writer stops
  graph.graph.Stop();
  ASSERT_TRUE(graph.writer->producedDestination()) << graph.writer->lastError();
  EXPECT_EQ(FolderEntries(scratch.path()), std::vector<std::string>{"film.avi"});
  EXPECT_EQ(ReadWholeFile(destination), Pattern(10u << 20, 1));
  EXPECT_EQ(fs::status(destination).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Stopped early, or failed elsewhere in the graph after the end of stream: nothing replaced, nothing left behind.
TEST(FileWriter, UnfinishedOrFailedRunLeavesTheDestinationAlone) {
  struct Case {
    const char* name;
    bool endOfStream;
    bool graphError;
    bool destinationExists;
  };
  const Case cases[] = {
      {"stopped before the end", false, false, true},
      {"stopped before the end, no previous file", false, false, false},
      {"graph error after the end", true, true, true},
      {"graph error after the end, no previous file", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    const fs::path destination = scratch / "film.avi";
    if (c.destinationExists) WriteWholeFile(destination, Text("old film"));
    WriterGraph graph(destination);
    if (c.graphError) {
      // A second branch whose renderer refuses its sample: its source aborts the graph with an
      // error, whether the writer's end of stream came first or not.
      auto otherSource = std::make_shared<CountingSource>(1, false);
      auto otherSink = std::make_shared<CollectingRenderer>();
      graph.graph.AddFilter(otherSink, "other sink");
      graph.graph.AddFilter(otherSource, "other source");
      ASSERT_EQ(graph.graph.ConnectDirect(*otherSource->outputPin(0), *otherSink->inputPin(0)), S_OK);
      otherSink->answerFrom(0, E_FAIL);
    }
    ASSERT_EQ(graph.graph.Pause(), S_OK);
    ASSERT_EQ(graph.feeder->send(0, Text("new film")), S_OK);
    if (c.endOfStream) graph.feeder->end();
    if (c.graphError) {
      GraphEvent event = GraphEvent::Complete;
      ASSERT_TRUE(graph.graph.WaitForCompletion(10000, &event));
      EXPECT_EQ(event, GraphEvent::ErrorAbort);
    }
    graph.graph.Stop();
    EXPECT_FALSE(graph.writer->producedDestination());
    EXPECT_FALSE(graph.writer->lastError().empty());
    if (c.destinationExists) {
      EXPECT_EQ(FolderEntries(scratch.path()), std::vector<std::string>{"film.avi"});
      EXPECT_EQ(ReadWholeFile(destination), Text("old film"));
    } else {
      EXPECT_TRUE(FolderEntries(scratch.path()).empty());
    }
  }
}

// The hidden file's name is cut to the file system's limit: a destination whose name is as long as
// a name may be is still written.
TEST(FileWriter, DestinationWithTheLongestNameIsWritten) {
  ScratchFolder scratch;
  const std::string name(255, 'n');
  const fs::path destination = scratch / name;
  WriterGraph graph(destination);
  ASSERT_EQ(graph.graph.Run(), S_OK);
  ASSERT_EQ(graph.feeder->send(std::nullopt, Text("film")), S_OK);
  graph.feeder->end();
  ASSERT_TRUE(graph.graph.WaitForCompletion(10000));
  graph.graph.Stop();
  ASSERT_TRUE(graph.writer->producedDestination()) << graph.writer->lastError();
  EXPECT_EQ(FolderEntries(scratch.path()), std::vector<std::string>{name});
  EXPECT_EQ(ReadWholeFile(destination), Text("film"));
}

TEST(FileWriter, DestinationsThatCannotBeWrittenFailAtTheStart) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path& folder)> prepare;  // gives the destination
    int mode;
    std::string inError;  // a piece of the error text
  };
  const std::vector<Case> cases = {
      {"missing folder", [](const fs::path& folder) { return folder / "missing" / "film.avi"; }, 1, "missing"},
      {"a folder", [](const fs::path& folder) {
         fs::create_directory(folder / "film.avi");
         return folder / "film.avi";
       }, 1, "folder"},
      {"read-only file", [](const fs::path& folder) {
         WriteWholeFile(folder / "film.avi", Text("keep"));
         fs::permissions(folder / "film.avi", fs::perms::owner_read | fs::perms::group_read);
         return folder / "film.avi";
       }, 1, "read-only"},
      {"existing file without overwrite", [](const fs::path& folder) {
         WriteWholeFile(folder / "film.avi", Text("keep"));
         return folder / "film.avi";
       }, 0, "exists"},
      {"a folder as the parent", [](const fs::path& folder) {
         WriteWholeFile(folder / "file", Text("keep"));
         return folder / "file" / "film.avi";
       }, 1, "not a folder"},
      // Found before the run rather than at the final rename, with the system's reason.
      {"a name too long for the file system", [](const fs::path& folder) { return folder / std::string(256, 'n'); }, 1,
       "Nom de fichier trop long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    const fs::path destination = c.prepare(scratch.path());
    const auto before = FolderEntries(scratch.path());
    WriterGraph graph(destination);
    ASSERT_EQ(graph.writer->SetMode(c.mode), S_OK);
    EXPECT_TRUE(Failed(graph.graph.Run()));
    EXPECT_EQ(graph.writer->state(), FilterState::Stopped);
    EXPECT_NE(graph.writer->lastError().find(c.inError), std::string::npos) << graph.writer->lastError();
    EXPECT_EQ(graph.feeder->writerStream(), nullptr);
    EXPECT_EQ(FolderEntries(scratch.path()), before);
    std::error_code unreadable;  // a name too long cannot even be asked about
    if (fs::is_regular_file(destination, unreadable)) {
      EXPECT_EQ(ReadWholeFile(destination), Text("keep"));
    }
  }
  // No name given at all.
  FilterGraph graph;
  auto feeder = std::make_shared<ByteFeeder>();
  auto writer = std::make_shared<FileWriter>();
  graph.AddFilter(feeder, "feeder");
  graph.AddFilter(writer, "destination");
  ASSERT_EQ(graph.ConnectDirect(*feeder->outputPin(0), writer->input()), S_OK);
  EXPECT_EQ(writer->SetFileName(""), E_INVALIDARG);
  EXPECT_TRUE(Failed(graph.Run()));
  EXPECT_FALSE(writer->lastError().empty());
}

// A filter upstream writes what it only knows at the end through the writer's stream, at its own Stop.
TEST(FileWriter, StreamInterfaceWritesHeadersAtTheUpstreamStop) {
  ScratchFolder scratch;
  const fs::path destination = scratch / "sound.wav";
  WriterGraph graph(destination);
  EXPECT_EQ(graph.feeder->writerStream(), nullptr);  // no file before the run
  bool wrote = false;
  graph.feeder->onStop = [&](ByteFeeder& feeder) {
    WriterStream* stream = feeder.writerStream();
    wrote = stream && stream->Seek(0) && stream->Write(Text("RIFF")) && stream->Write(Text("size")) &&
            stream->Seek(14) && stream->Write(Text("tail"));
  };
  ASSERT_EQ(graph.graph.Run(), S_OK);
  ASSERT_EQ(graph.feeder->send(8, Text("abcdef")), S_OK);
  graph.feeder->end();
  ASSERT_TRUE(graph.graph.WaitForCompletion(10000));
  graph.graph.Stop();
  EXPECT_TRUE(wrote);
  ASSERT_TRUE(graph.writer->producedDestination()) << graph.writer->lastError();
  EXPECT_EQ(ReadWholeFile(destination), Text("RIFFsizeabcdeftail"));
  EXPECT_EQ(graph.feeder->writerStream(), nullptr);  // and none after it
}

TEST(FileWriter, DestroyedWithoutStopRemovesItsTemporaryFile) {
  ScratchFolder scratch;
  const fs::path destination = scratch / "film.avi";
  WriteWholeFile(destination, Text("old film"));
  {
    ByteFeeder feeder;
    auto writer = std::make_unique<FileWriter>();
    ASSERT_EQ(ConnectPins(*feeder.outputPin(0), writer->input(), nullptr), S_OK);
    ASSERT_EQ(writer->SetFileName(destination.string()), S_OK);
    ASSERT_EQ(writer->Pause(), S_OK);
    ASSERT_EQ(feeder.send(0, Text("new")), S_OK);
    EXPECT_EQ(FolderEntries(scratch.path()).size(), 2u);
    DisconnectPin(writer->input());
    writer.reset();  // never stopped
  }
  EXPECT_EQ(FolderEntries(scratch.path()), std::vector<std::string>{"film.avi"});
  {
    WriterGraph graph(destination);
    ASSERT_EQ(graph.graph.Run(), S_OK);
    ASSERT_EQ(graph.feeder->send(0, Text("new")), S_OK);
    graph.feeder->end();
    ASSERT_TRUE(graph.graph.WaitForCompletion(10000));
    // The graph goes away without being stopped by its owner: it stops itself, and the run counts.
  }
  EXPECT_EQ(FolderEntries(scratch.path()), std::vector<std::string>{"film.avi"});
  EXPECT_EQ(ReadWholeFile(destination), Text("new"));
}

// The run's temporary is one the program's clean-ups know: a signal's clean-up removes it, and what a
// killed run left beside the destination is swept when the next run starts there.
TEST(FileWriter, ItsTemporaryIsKnownToTheSignalCleanUpAndToTheSweep) {
  ScratchFolder scratch;
  const fs::path destination = scratch / "film.avi";
  WriteWholeFile(destination, Text("old film"));
  const pid_t killed = ::fork();
  if (killed == 0) {
    TemporaryBeside left;
    if (!left.Create(destination)) ::kill(::getpid(), SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(FolderEntries(scratch.path()).size(), 2u);  // the film and what the killed run left

  WriterGraph graph(destination);
  ASSERT_EQ(graph.graph.Run(), S_OK);
  ASSERT_EQ(graph.feeder->send(0, Text("new film")), S_OK);
  const auto during = FolderEntries(scratch.path());
  ASSERT_EQ(during.size(), 2u);
  EXPECT_TRUE(IsTemporaryName(during[0])) << during[0];
  EXPECT_EQ(during[1], "film.avi");
  // This run's temporary is not the one left behind: that one is gone.
  EXPECT_EQ(SweepAbandonedTemporaries(scratch.path()), 0);
  RemoveLiveTemporariesFromSignalHandler();
  EXPECT_EQ(FolderEntries(scratch.path()), std::vector<std::string>{"film.avi"});
  graph.feeder->end();
  ASSERT_TRUE(graph.graph.WaitForCompletion(10000));
  graph.graph.Stop();
  EXPECT_FALSE(graph.writer->producedDestination());
  EXPECT_EQ(ReadWholeFile(destination), Text("old film"));
  EXPECT_EQ(FolderEntries(scratch.path()), std::vector<std::string>{"film.avi"});
}

TEST(FileWriter, SymbolicLinkKeepsPointingAtTheReplacedFile) {
  ScratchFolder scratch;
  fs::create_directory(scratch / "films");
  const fs::path target = scratch / "films" / "film.avi";
  WriteWholeFile(target, Text("old film"));
  const fs::path link = scratch / "link.avi";
  fs::create_symlink(target, link);
  WriterGraph graph(link);
  ASSERT_EQ(graph.graph.Run(), S_OK);
  ASSERT_EQ(graph.feeder->send(0, Text("new film")), S_OK);
  graph.feeder->end();
  ASSERT_TRUE(graph.graph.WaitForCompletion(10000));
  graph.graph.Stop();
  ASSERT_TRUE(graph.writer->producedDestination()) << graph.writer->lastError();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadWholeFile(target), Text("new film"));
  EXPECT_EQ(FolderEntries(scratch / "films"), std::vector<std::string>{"film.avi"});
}

// A graph paused only to read its streams' types, the writer not yet connected: no file, no failure.
TEST(FileWriter, UnconnectedWriterTouchesNothing) {
  ScratchFolder scratch;
  FilterGraph graph;
  auto writer = std::make_shared<FileWriter>();
  graph.AddFilter(writer, "destination");
  for (const fs::path& destination : {scratch / "film.avi", scratch / "missing" / "film.avi"}) {
    ASSERT_EQ(writer->SetFileName(destination.string()), S_OK);
    EXPECT_EQ(graph.Pause(), S_OK);
    EXPECT_EQ(writer->writerStream(), nullptr);
    EXPECT_TRUE(FolderEntries(scratch.path()).empty());
    graph.Stop();
    EXPECT_FALSE(writer->producedDestination());
    EXPECT_TRUE(FolderEntries(scratch.path()).empty());
  }
}

TEST(FileWriter, AcceptsByteStreamsOnly) {
  FileWriter writer;
  MediaType stream;
  stream.major = MajorType::Stream;
  EXPECT_EQ(writer.input().CheckMediaType(stream), S_OK);
  stream.subtype = Subtype::Avi;
  EXPECT_EQ(writer.input().CheckMediaType(stream), S_OK);
  EXPECT_EQ(writer.input().CheckMediaType(MakePcmAudioType(2, 48000, 16)), VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_TRUE(writer.isRenderer());
}

}  // namespace
}  // namespace kelvane::dshow
