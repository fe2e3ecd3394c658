// AVI files for the record, list and command tests, made at test time from ffmpeg's DV frames, dvgrab and ffmpeg.
#include "support/record_fixtures.h"

#include <stdexcept>
#include <vector>

#include "support/dv_frame_builder.h"
#include "support/riff_builder.h"
#include "support/test_paths.h"

namespace kelvane::test {
namespace {

// A 625/50 frame is 12 DIF sequences of 150 blocks of 80 bytes, so 144000 bytes; 525/60 has 10
// sequences, so 120000.
constexpr std::size_t kPalFrameSize = 144000;
constexpr std::size_t kNtscFrameSize = 120000;

// The 4 payload bytes of the first pack `id` found in the frame's VAUX area (0xFF bytes when none).
std::uint32_t FirstVauxPayload(const Bytes& frame, int sequences, std::uint8_t id) {
  // Scans in frame order (sequence, then VAUX blocks 3 to 5, then 15 pack slots), so the first
  // matching pack wins.
  for (int sequence = 0; sequence < sequences; ++sequence)
    for (int block = 3; block <= 5; ++block)
      for (int slot = 0; slot < 15; ++slot) {
        const std::size_t at = DvFrameBuilder::VauxOffset(sequence, block, slot);
        // The bound check keeps a short frame from being read past its end. The payload is packed
        // little-endian so that PutLE32 writes the four bytes back in frame order, and the
        // 0xFFFFFFFF default writes four 0xFF bytes.
        if (at + 5 <= frame.size() && frame[at] == id)
          return static_cast<std::uint32_t>(frame[at + 1]) | (static_cast<std::uint32_t>(frame[at + 2]) << 8) |
                 (static_cast<std::uint32_t>(frame[at + 3]) << 16) | (static_cast<std::uint32_t>(frame[at + 4]) << 24);
      }
  return 0xFFFFFFFFu;
}

}  // namespace

// Counts dvgrab as present when `--version` succeeds or, failing that, when the shell finds the
// command at all.
bool DvgrabAvailable() { return RunCommand("dvgrab --version >/dev/null 2>&1 || command -v dvgrab >/dev/null").exitStatus == 0; }

void DvgrabAvi(const std::filesystem::path& raw, const std::string& format, const std::filesystem::path& destination) {
  // dvgrab now and then does not leave once its input has ended, and may ignore the request to stop:
  // it is then killed and run again.
  std::string output;
  // Up to three attempts. timeout signals after 30 seconds and kills 5 seconds later, so one
  // attempt lasts about 35 seconds at most. The clip- prefix makes dvgrab's first file
  // clip-001.avi in that attempt's ScratchFolder.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const ScratchFolder work;
    const CommandResult result = RunCommand("cd " + ShellQuote(work.path().string()) + " && timeout -k 5 30 dvgrab -f " +
                                            format + " -input " + ShellQuote(raw.string()) + " clip- </dev/null 2>&1");
    const std::filesystem::path written = work / "clip-001.avi";
    if (result.exitStatus == 0 && std::filesystem::exists(written)) {
      std::filesystem::copy_file(written, destination, std::filesystem::copy_options::overwrite_existing);
      return;
    }
    // 2>&1 folds dvgrab's errors into standard output, so this keeps the last attempt's messages
    // for the exception.
    output = result.standardOutput;
  }
  throw std::runtime_error("dvgrab failed: " + output);
}

void FfmpegAvi(const std::string& arguments, const std::filesystem::path& destination) {
  // -nostdin keeps ffmpeg off the terminal, -y overwrites an existing destination, and -loglevel
  // error leaves only errors in standard error for the message.
  const CommandResult result =
      RunCommand("ffmpeg -nostdin -loglevel error -y " + arguments + " " + ShellQuote(destination.string()));
  if (result.exitStatus != 0) throw std::runtime_error("ffmpeg failed: " + result.standardError);
}

void WriteDvWithoutDatePacks(const std::filesystem::path& raw, bool pal, const std::filesystem::path& destination) {
  Bytes bytes = ReadWholeFile(raw);
  const std::size_t frameSize = pal ? kPalFrameSize : kNtscFrameSize;
  const int sequences = pal ? 12 : 10;
  // Only whole frames are visited; a trailing partial frame is written back unchanged.
  for (std::size_t frame = 0; frame + frameSize <= bytes.size(); frame += frameSize)
    for (int sequence = 0; sequence < sequences; ++sequence) {
      std::vector<std::size_t> packs;
      // Per DIF sequence: 12 subcode pack slots (blocks 1–2, six each) and 45 VAUX slots (blocks
      // 3–5, fifteen each).
      for (int block = 1; block <= 2; ++block)
        for (int slot = 0; slot < 6; ++slot) packs.push_back(DvFrameBuilder::SubcodeOffset(sequence, block, slot));
      for (int block = 3; block <= 5; ++block)
        for (int slot = 0; slot < 15; ++slot) packs.push_back(DvFrameBuilder::VauxOffset(sequence, block, slot));
      for (const std::size_t offset : packs) {
        std::uint8_t* pack = bytes.data() + frame + offset;
        // Packs with ID 0x62 or 0x63, the recording date and time packs, become five 0xFF bytes;
        // other packs stay.
        if (pack[0] == 0x62 || pack[0] == 0x63) std::fill(pack, pack + 5, 0xFF);
      }
    }
  WriteWholeFile(destination, bytes);
}

void WriteInterleavedWithExtraSound(const std::filesystem::path& raw, bool pal, const std::filesystem::path& destination) {
  const Bytes bytes = ReadWholeFile(raw);
  const std::size_t frameSize = pal ? kPalFrameSize : kNtscFrameSize;
  const int sequences = pal ? 12 : 10;
  const std::size_t frames = bytes.size() / frameSize;
  const Bytes first(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(frameSize));
  // 48000 Hz over 25 fps is 1920 samples per frame; 48000 × 1001 / 30000 is 1601.6, taken here as
  // 1602.
  const std::uint32_t samplesPerFrame = pal ? 1920 : 1602;

  // avih fields: microseconds per frame at 0 (1000000/25 = 40000), total frames at 16, stream
  // count 2 at 24, width and height at 32 and 36.
  Bytes avih(56, 0);
  PutLE32(avih, 0, pal ? 40000 : 33367);
  PutLE32(avih, 16, static_cast<std::uint32_t>(frames));
  PutLE32(avih, 24, 2);
  PutLE32(avih, 32, 720);
  PutLE32(avih, 36, pal ? 576 : 480);
  Bytes dvStreamHeader = StreamHeader("iavs", "dvsd", pal ? 1 : 1001, pal ? 25 : 30000);
  PutLE32(dvStreamHeader, 32, static_cast<std::uint32_t>(frames));
  Bytes dvInfo(32, 0);
  // Each word is the payload of the first VAUX pack with that ID, or 0xFFFFFFFF when none is
  // found; the words at 8 and 12 stay zero.
  PutLE32(dvInfo, 0, FirstVauxPayload(first, sequences, 0x50));
  PutLE32(dvInfo, 4, FirstVauxPayload(first, sequences, 0x51));
  PutLE32(dvInfo, 16, FirstVauxPayload(first, sequences, 0x60));
  PutLE32(dvInfo, 20, FirstVauxPayload(first, sequences, 0x61));
  // The sound stream is 48000 Hz stereo 16-bit for both systems; its length at 32 counts samples
  // and its sample size at 44 is 4 bytes, one stereo sample.
  Bytes soundStreamHeader = StreamHeader("auds", "", 1, 48000);
  PutLE32(soundStreamHeader, 32, static_cast<std::uint32_t>(frames * samplesPerFrame));
  PutLE32(soundStreamHeader, 44, 4);

  Bytes movi;
  PutText(movi, 0, "movi");
  Bytes idx1;
  // offset is taken before the insert, so each idx1 entry points at its chunk header, counted from
  // the 'movi' tag; 0x10 is the key-frame flag.
  const auto addChunk = [&](const std::string& id, const Bytes& body) {
    const std::size_t offset = movi.size();
    const Bytes chunk = Chunk(id, body);
    movi.insert(movi.end(), chunk.begin(), chunk.end());
    Bytes entry(16, 0);
    PutText(entry, 0, id);
    PutLE32(entry, 4, 0x10);
    PutLE32(entry, 8, static_cast<std::uint32_t>(offset));
    PutLE32(entry, 12, static_cast<std::uint32_t>(body.size()));
    idx1.insert(idx1.end(), entry.begin(), entry.end());
  };
  // Chunks alternate: one whole DV frame as 00__, then that frame's silence as 01wb
  // (samplesPerFrame × 2 channels × 2 bytes).
  for (std::size_t i = 0; i < frames; ++i) {
    addChunk("00__", Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(i * frameSize),
                           bytes.begin() + static_cast<std::ptrdiff_t>((i + 1) * frameSize)));
    addChunk("01wb", Bytes(samplesPerFrame * 4, 0));
  }
  // Chunk("LIST", movi) forms the movi list because movi's body already starts with its "movi"
  // tag; idx1 is the last chunk.
  WriteWholeFile(destination,
                 Riff("AVI ", {List("hdrl", {Chunk("avih", avih), List("strl", {Chunk("strh", dvStreamHeader), Chunk("strf", dvInfo)}),
                                             List("strl", {Chunk("strh", soundStreamHeader), Chunk("strf", WaveFormat(2, 48000, 16))})}),
                               Chunk("LIST", movi), Chunk("idx1", idx1)}));
}

}  // namespace kelvane::test
