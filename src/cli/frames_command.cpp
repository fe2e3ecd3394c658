// kelvane-cli frames FILE: the datecode, timecode, aspect, system and sound of every DV frame of a raw DV
// file or of a type 1 or type 2 DV AVI file.
#include <array>
#include <ostream>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/frame_table.h"
#include "dshow/filters/avi_splitter.h"
#include "dshow/filters/dv_scenedetect_filter.h"
#include "dshow/filters/dv_splitter.h"
#include "dshow/filters/file_source.h"
#include "dshow/graph/filter_graph.h"
#include "dshow/graph/renderer_filter.h"
#include "formats/byte_source.h"
#include "formats/dv_packs.h"

namespace kelvane::cli {
namespace {

using namespace kelvane::dshow;

// A DV stream starts with a header block (section type 0) followed by a subcode block (type 1).
bool LooksLikeRawDv(std::span<const std::uint8_t> start) {
  // The top three bits of a DIF block's first byte give its section type. The check also reads the
  // first byte of the second block, so a head shorter than one block plus a byte is rejected.
  return start.size() >= kDifBlockSize + 1 && (start[0] >> 5) == 0 && (start[kDifBlockSize] >> 5) == 1;
}

bool StartsLikeRiff(std::span<const std::uint8_t> start) {
  // Only the four-byte "RIFF" tag is checked. Whether the file really is an AVI is settled later,
  // when the splitter is connected.
  return start.size() >= 4 && start[0] == 'R' && start[1] == 'I' && start[2] == 'F' && start[3] == 'F';
}

// Raw DV: consecutive frames, whose length the first header's system bit gives (bit 7 of byte 3).
int PrintRawDvFrames(FileByteSource& file, const std::string& path, std::ostream& out, std::ostream& err) {
  std::array<std::uint8_t, 4> header{};
  file.readAt(0, header);
  // Example: a set bit 7 in byte 3 selects the 625/50 frame length for every frame, and a clear
  // bit selects the 525/60 length. Later headers are never read again.
  const std::size_t frameLength = (header[3] & 0x80) ? kFrameSize625_50 : kFrameSize525_60;
  // The sequence count tells FrameTableLine where to look for each frame's AAUX source pack.
  const int sequences = *SequencesForFrameLength(frameLength);
  std::vector<std::uint8_t> frame(frameLength);
  DvSceneDetector detector;
  detector.StartStreaming(std::nullopt);
  // The offset advances by one frame length per frame, and the number counts from 0. Example:
  // frame 2 is read at offset 2 × frameLength.
  for (std::uint64_t offset = 0, number = 0;; offset += frameLength, ++number) {
    const std::size_t got = file.readAt(offset, frame);
    // A file ending exactly on a frame boundary stops the loop with no message. A shorter tail is
    // reported on err and also stops it, and kSuccess is still returned.
    if (got == 0) break;
    if (got < frameLength) {
      err << "kelvane-cli: " << path << ": frame " << number << " is cut short (" << got << " of " << frameLength
          << " bytes), skipped\n";
      break;
    }
    // The detector must process the frame before LastFrameInfo is read, so each line shows this
    // frame's own codes.
    detector.ProcessSample(frame);
    out << FrameTableLine(detector.LastFrameInfo(), frame, sequences);
  }
  detector.Stop();
  return kSuccess;
}

// AVI: splitter, DV Splitter when the stream is interleaved, detector, and a renderer that prints.
int PrintAviFrames(const std::string& path, std::ostream& out, std::ostream& err) {
  FilterGraph graph;
  graph.SetUseReferenceClock(false);
  auto source = std::make_shared<FileSourceFilter>();
  auto splitter = std::make_shared<AviSplitter>();
  auto detector = std::make_shared<Tdv_sceneDetect>();
  // The renderer prints one line per sample it receives. It takes the detector's CurrentFrameInfo,
  // since each sample has just passed through the detector. A sample whose length is not a known
  // frame length gets no line.
  auto printer = std::make_shared<CallbackRenderer>("Frame Table", [&](const MediaType&, MediaSample& sample) {
    if (const auto sequences = SequencesForFrameLength(sample.actualLength()))
      out << FrameTableLine(detector->CurrentFrameInfo(), sample.data(), *sequences);
    return S_OK;
  });
  graph.AddFilter(source, "File Source (Async.)");
  graph.AddFilter(splitter, "AVI Splitter");
  graph.AddFilter(detector, "SceneDetect");
  graph.AddFilter(printer, "Frame Table");
  // A failed load is reported with the source filter's own error text, instead of the generic AVI
  // message used below.
  if (Failed(source->Load(path))) {
    err << "kelvane-cli: " << source->lastError() << "\n";
    return kFileError;
  }
  if (Failed(graph.ConnectDirect(*source->outputPin(0), *splitter->inputPin(0)))) {
    err << "kelvane-cli: " << path << ": not a readable AVI file\n";
    return kFileError;
  }
  OutputPin* dvStream = nullptr;
  // The loop walks the splitter's output pins until outputPin returns null. The first interleaved
  // stream or dvsd video stream found is used, whichever comes first.
  for (std::size_t i = 0; OutputPin* pin = splitter->outputPin(i); ++i) {
    MediaType type;
    pin->GetMediaType(0, type);
    // An interleaved stream (type 1) goes through a DV Splitter whose first output carries the DV
    // video. If that connection fails, dvStream stays null and the "no DV stream" error follows.
    if (type.major == MajorType::Interleaved) {
      auto dvSplitter = std::make_shared<DvSplitter>();
      graph.AddFilter(dvSplitter, "DV Splitter");
      if (Succeeded(graph.ConnectDirect(*pin, *dvSplitter->inputPin(0)))) dvStream = dvSplitter->outputPin(0);
      break;
    }
    // A dvsd video stream (type 2) is connected directly to the detector.
    if (type.major == MajorType::Video && type.subtype == Subtype::Dvsd) {
      dvStream = pin;
      break;
    }
  }
  // A missing stream and each failed connection all end with the same message.
  if (!dvStream || Failed(graph.ConnectDirect(*dvStream, *detector->inputPin(0))) ||
      Failed(graph.ConnectDirect(*detector->outputPin(0), *printer->inputPin(0)))) {
    err << "kelvane-cli: " << path << ": no DV stream in this AVI file\n";
    return kFileError;
  }
  if (Failed(graph.Run())) {
    err << "kelvane-cli: " << path << ": the file cannot be played\n";
    return kFileError;
  }
  GraphEvent event = GraphEvent::Complete;
  HRESULT result = S_OK;
  // The wait runs in 1000 ms slices, with no overall limit, until the graph reports an event.
  while (!graph.WaitForCompletion(1000, &event, &result)) {
  }
  graph.Stop();
  // Any event other than Complete is treated as a failure. Its result code is printed in
  // hexadecimal.
  if (event != GraphEvent::Complete) {
    err << "kelvane-cli: " << path << ": reading stopped on an error (0x" << std::hex << static_cast<std::uint32_t>(result)
        << std::dec << ")\n";
    return kFileError;
  }
  return kSuccess;
}

}  // namespace

int RunFramesCommand(const std::vector<std::string>& givenArguments, std::ostream& out, std::ostream& err) {
  // A leading "--" is dropped, so a file name starting with "-" can follow it.
  const std::vector<std::string> arguments = OperandsOf(givenArguments);
  if (arguments.size() != 1) {
    err << "kelvane-cli frames: give exactly one DV or AVI file\n";
    return kUsageError;
  }
  const std::string& path = arguments.front();
  try {
    FileByteSource file(path);
    // At most one DIF block plus one byte is read. The span is then cut to the bytes actually
    // read, so a short file gives a short head, which the size checks reject.
    std::array<std::uint8_t, kDifBlockSize + 1> start{};
    const std::size_t got = file.readAt(0, start);
    const std::span<const std::uint8_t> head = std::span<const std::uint8_t>(start).first(got);
    if (got == 0) {
      err << "kelvane-cli: " << path << ": empty file, no DV frame\n";
      return kFileError;
    }
    // The RIFF test comes first. Anything else must pass the raw DV check to be read.
    if (StartsLikeRiff(head)) return PrintAviFrames(path, out, err);
    if (!LooksLikeRawDv(head)) {
      err << "kelvane-cli: " << path << ": neither a raw DV stream nor an AVI file\n";
      return kFileError;
    }
    return PrintRawDvFrames(file, path, out, err);
  } catch (const FileError& failure) {
    err << "kelvane-cli: " << failure.what() << "\n";
    return kFileError;
  }
}

}  // namespace kelvane::cli
