// RIFF fixture builder for tests.
#include "support/riff_builder.h"

#include <algorithm>
#include <optional>
#include <span>

#include "formats/dv_packs.h"

namespace kelvane::test {

// Like the other writers, grows the vector with zeros when the field reaches past its end, so
// fields can be written in any order onto an empty buffer.
void PutLE16(Bytes& bytes, std::size_t offset, std::uint16_t value) {
  if (bytes.size() < offset + 2) bytes.resize(offset + 2);
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLE32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  if (bytes.size() < offset + 4) bytes.resize(offset + 4);
  for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutText(Bytes& bytes, std::size_t offset, const std::string& text) {
  if (bytes.size() < offset + text.size()) bytes.resize(offset + text.size());
  for (std::size_t i = 0; i < text.size(); ++i) bytes[offset + i] = static_cast<std::uint8_t>(text[i]);
}

// Writes the declared length as given and never pads, so a wrong length or an odd body makes a
// malformed chunk.
Bytes ChunkWithLength(const std::string& id, std::uint32_t declaredLength, const Bytes& body) {
  Bytes bytes;
  PutText(bytes, 0, id);
  PutLE32(bytes, 4, declaredLength);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

Bytes Chunk(const std::string& id, const Bytes& body) {
  Bytes bytes = ChunkWithLength(id, static_cast<std::uint32_t>(body.size()), body);
  // The pad byte is not counted: a 3-byte body declares 3 and takes 12 bytes in all.
  if (body.size() % 2) bytes.push_back(0);
  return bytes;
}

// The length covers the 4-byte type and every child, e.g. a LIST with one 8-byte child declares
// 12.
static Bytes Container(const std::string& id, const std::string& type, std::initializer_list<Bytes> children) {
  Bytes body;
  PutText(body, 0, type);
  for (const Bytes& child : children) body.insert(body.end(), child.begin(), child.end());
  return Chunk(id, body);
}

Bytes List(const std::string& type, std::initializer_list<Bytes> children) { return Container("LIST", type, children); }
Bytes Riff(const std::string& formType, std::initializer_list<Bytes> children) {
  return Container("RIFF", formType, children);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

Bytes NestedLists(int depth, const Bytes& innermost) {
  // Written front to back: wrapping a list thousands of times would copy it as often.
  constexpr std::size_t kListHeader = 12;
  // Room for depth + 1 headers of 12 bytes (RIFF, then depth LISTs), followed by the innermost
  // bytes.
  Bytes bytes(kListHeader * static_cast<std::size_t>(depth + 1), 0);
  bytes.insert(bytes.end(), innermost.begin(), innermost.end());
  for (int level = 0; level <= depth; ++level) {
    const std::size_t at = kListHeader * static_cast<std::size_t>(level);
    PutText(bytes, at, level == 0 ? "RIFF" : "LIST");
    // Each length counts from after its own length field to the end: depth 2 with 10 innermost
    // bytes makes 46 bytes, so RIFF declares 38, the first LIST 26 and the second 14.
    PutLE32(bytes, at + 4, static_cast<std::uint32_t>(bytes.size() - at - 8));
    PutText(bytes, at + 8, level == 0 ? "AVI " : "nest");
  }
  return bytes;
}

// Returns bytes.size() when the text is absent; a `from` past the end is clamped, so it finds
// nothing.
static std::size_t FindText(const Bytes& bytes, const std::string& text, std::size_t from = 0) {
  return static_cast<std::size_t>(
      std::search(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes.size())), bytes.end(), text.begin(), text.end()) -
      bytes.begin());
}

static std::uint32_t LE32At(const Bytes& bytes, std::size_t at) {
  // The fourth byte is shifted as uint32, since shifting a byte of 0x80 or more 24 places as int
  // would overflow. Needs at + 4 <= bytes.size().
  return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16) | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::vector<std::size_t> MoviChunkHeaders(const Bytes& avi, const std::string& id) {
  std::vector<std::size_t> headers;
  // Takes the first "movi" bytes anywhere in the file; movi < 8 leaves no room for the list length
  // read at movi - 4.
  const std::size_t movi = FindText(avi, "movi");
  if (movi < 8 || movi + 4 > avi.size()) return headers;
  // The list length counts from the 'movi' tag, so this is the list's end, clipped to the file.
  const std::size_t end = std::min(avi.size(), movi + LE32At(avi, movi - 4));
  for (std::size_t at = movi + 4; at + 8 <= end;) {
    // Compared before the LIST test, so asking for "LIST" also reports rec lists.
    if (std::equal(id.begin(), id.end(), avi.begin() + static_cast<std::ptrdiff_t>(at))) headers.push_back(at);
    if (std::string(avi.begin() + static_cast<std::ptrdiff_t>(at), avi.begin() + static_cast<std::ptrdiff_t>(at + 4)) == "LIST") {
      at += 12;  // into rec lists
      continue;
    }
    // Other chunks are skipped whole, with the pad byte when odd: a 101-byte body moves on 110.
    const std::uint32_t length = LE32At(avi, at + 4);
    at += 8 + length + (length & 1u);
  }
  return headers;
}

Bytes WithoutOldIndex(const Bytes& avi) {
  // Cuts at the first idx1 after movi; with no idx1, FindText returns the size and the whole file
  // is kept, its RIFF length still reset.
  Bytes copy(avi.begin(), avi.begin() + static_cast<std::ptrdiff_t>(std::min(FindText(avi, "idx1", FindText(avi, "movi")), avi.size())));
  // The RIFF length is everything after the 8-byte RIFF id and length.
  PutLE32(copy, 4, static_cast<std::uint32_t>(copy.size() - 8));
  return copy;
}

// AVISTREAMHEADER layout: type at 0, handler at 4, scale at 20, rate at 24 (rate/scale is the
// rate, e.g. 30000/1001), all else zero; callers set the length at 32.
Bytes StreamHeader(const std::string& type, const std::string& handler, std::uint32_t scale, std::uint32_t rate) {
  Bytes header(56, 0);
  PutText(header, 0, type);
  PutText(header, 4, handler);
  PutLE32(header, 20, scale);
  PutLE32(header, 24, rate);
  return header;
}

Bytes BitmapInfoHeader(std::int32_t width, std::int32_t height, const std::string& compression, bool withDvInfo) {
  Bytes format(withDvInfo ? 72 : 40, 0);
  // biSize stays 40 even with DVINFO after it; planes is 1, bit count 24, and the compression
  // FOURCC sits at 16.
  PutLE32(format, 0, 40);
  PutLE32(format, 4, static_cast<std::uint32_t>(width));
  PutLE32(format, 8, static_cast<std::uint32_t>(height));
  PutLE16(format, 12, 1);
  PutLE16(format, 14, 24);
  PutText(format, 16, compression);
  if (withDvInfo)
    for (std::size_t i = 0; i < 8; ++i) PutLE32(format, 40 + 4 * i, 0x11111111u * static_cast<std::uint32_t>(i + 1));
  return format;
}

Bytes WaveFormat(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bitsPerSample) {
  Bytes format(18, 0);
  // Format tag 1 is PCM. For 2 channels of 16 bits the block align is 4 and the byte rate 48000 ×
  // 4 = 192000; cbSize at 16 stays zero.
  PutLE16(format, 0, 1);
  PutLE16(format, 2, channels);
  PutLE32(format, 4, sampleRate);
  const auto blockAlign = static_cast<std::uint16_t>(channels * bitsPerSample / 8);
  PutLE32(format, 8, sampleRate * blockAlign);
  PutLE16(format, 12, blockAlign);
  PutLE16(format, 14, bitsPerSample);
  return format;
}

static Bytes Movi(int frames, const std::string& chunkId) {
  Bytes body;
  PutText(body, 0, "movi");
  for (int i = 0; i < frames; ++i) {
    // 100-byte bodies, even so unpadded, filled with the frame index cut to a byte, so frame 256
    // repeats frame 0's fill.
    const Bytes frame = Chunk(chunkId, Bytes(100, static_cast<std::uint8_t>(i)));
    body.insert(body.end(), frame.begin(), frame.end());
  }
  return Chunk("LIST", body);
}

Bytes SmallType2Avi(int frames) {
  // avih and idx1 are all zeros here: 16 bytes per idx1 entry, none filled in.
  return Riff("AVI ", {List("hdrl", {Chunk("avih", Bytes(56, 0)),
                                     List("strl", {Chunk("strh", StreamHeader("vids", "dvsd", 1, 25)),
                                                   Chunk("strf", BitmapInfoHeader(720, 576, "dvsd", true))}),
                                     List("strl", {Chunk("strh", StreamHeader("auds", "", 1, 48000)),
                                                   Chunk("strf", WaveFormat(2, 48000, 16))})}),
                       Movi(frames, "00dc"), Chunk("idx1", Bytes(16 * static_cast<std::size_t>(frames), 0))});
}

Bytes SmallType1Avi(int frames) {
  // An all-zero DVINFO: no source packs.
  Bytes dvInfo(32, 0);
  return Riff("AVI ", {List("hdrl", {Chunk("avih", Bytes(56, 0)),
                                     List("strl", {Chunk("strh", StreamHeader("iavs", "dvsd", 1, 25)),
                                                   Chunk("strf", dvInfo)})}),
                       Movi(frames, "00__"), Chunk("idx1", Bytes(16 * static_cast<std::size_t>(frames), 0))});
}

namespace {

// The DVINFO a capture tool writes for a type 1 stream: the first frame's AAUX source and source
// control packs (first and second half of the frame) and its VAUX source and source control packs.
Bytes DvInfoOfFirstFrame(const Bytes& raw, bool pal) {
  Bytes dvInfo(32, 0);
  const int sequences = pal ? kSequences625_50 : kSequences525_60;
  const std::size_t frameSize = pal ? kFrameSize625_50 : kFrameSize525_60;
  // A stream shorter than one frame yields an all-zero DVINFO.
  if (raw.size() < frameSize) return dvInfo;
  const std::span<const std::uint8_t> frame(raw.data(), frameSize);
  const auto put = [&](std::size_t offset, const std::optional<DvPack>& pack) {
    // Copies the pack's bytes after its ID; a missing pack leaves that word zero.
    if (pack) std::copy(pack->begin() + 1, pack->end(), dvInfo.begin() + static_cast<std::ptrdiff_t>(offset));
  };
  const auto aaux = [&](std::uint8_t id, int firstSequence) -> std::optional<DvPack> {
    // The AAUX packs are looked up per half frame: for 625/50, sequences 0–5 and then 6–11.
    const int half = sequences / 2;
    const auto block = FindAudioBlock(frame.subspan(static_cast<std::size_t>(firstSequence) * kDifSequenceSize,
                                                    static_cast<std::size_t>(half) * kDifSequenceSize),
                                      id, half);
    if (!block) return std::nullopt;
    DvPack pack{};
    constexpr std::size_t kPackInAudioBlock = 3;  // after the block's ID
    std::copy_n(block->begin() + kPackInAudioBlock, pack.size(), pack.begin());
    return pack;
  };
  put(0, aaux(0x50, 0));
  put(4, aaux(0x51, 0));
  put(8, aaux(0x50, sequences / 2));
  put(12, aaux(0x51, sequences / 2));
  put(16, FindPack(frame, 0x60, sequences));
  put(20, FindPack(frame, 0x61, sequences));
  return dvInfo;
}

}  // namespace

Bytes Type1AviFromRawDv(const Bytes& raw) {
  // 625/50 when the top bit of byte 3 is set; otherwise, and for streams of 3 bytes or fewer,
  // 525/60.
  const bool pal = raw.size() > 3 && (raw[3] & 0x80);
  const std::size_t frameSize = pal ? 144000 : 120000;
  // Whole frames only; leftover bytes are dropped.
  const std::size_t frames = raw.size() / frameSize;
  Bytes avih(56, 0);
  PutLE32(avih, 0, pal ? 40000 : 33367);
  PutLE32(avih, 16, static_cast<std::uint32_t>(frames));
  PutLE32(avih, 24, 1);
  PutLE32(avih, 32, 720);
  PutLE32(avih, 36, pal ? 576 : 480);
  Bytes strh = StreamHeader("iavs", "dvsd", pal ? 1 : 1001, pal ? 25 : 30000);
  PutLE32(strh, 32, static_cast<std::uint32_t>(frames));
  Bytes movi;
  PutText(movi, 0, "movi");
  Bytes idx1;
  for (std::size_t i = 0; i < frames; ++i) {
    const std::size_t offset = movi.size();
    const Bytes frame(raw.begin() + static_cast<std::ptrdiff_t>(i * frameSize),
                      raw.begin() + static_cast<std::ptrdiff_t>((i + 1) * frameSize));
    const Bytes chunk = Chunk("00__", frame);
    movi.insert(movi.end(), chunk.begin(), chunk.end());
    Bytes entry(16, 0);
    PutText(entry, 0, "00__");
    // Key-frame flag, the chunk header's offset from the 'movi' tag, and one frame's length.
    PutLE32(entry, 4, 0x10);
    PutLE32(entry, 8, static_cast<std::uint32_t>(offset));
    PutLE32(entry, 12, static_cast<std::uint32_t>(frameSize));
    idx1.insert(idx1.end(), entry.begin(), entry.end());
  }
  return Riff("AVI ", {List("hdrl", {Chunk("avih", avih), List("strl", {Chunk("strh", strh), Chunk("strf", DvInfoOfFirstFrame(raw, pal))})}),
                       Chunk("LIST", movi), Chunk("idx1", idx1)});
}

}  // namespace kelvane::test
