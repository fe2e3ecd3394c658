// Byte layout of the AVI files the program writes: header area, OpenDML indexes, idx1 and the DVINFO of a DV stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "le_bytes.h"

namespace kelvane {

// Flags of the main header and of the indexes.
inline constexpr std::uint32_t kAviFlagHasIndex = 0x10;
inline constexpr std::uint32_t kAviFlagIsInterleaved = 0x100;
inline constexpr std::uint32_t kAviFlagTrustChunkType = 0x800;
inline constexpr std::uint32_t kOldIndexKeyFrame = 0x10;             // idx1 AVIIF_KEYFRAME
inline constexpr std::uint32_t kStandardIndexNotKeyFrame = 0x80000000u;  // bit 31 of an ix## entry's size

// Room kept in every stream's super index: one entry per RIFF form (about 1 GB each).
inline constexpr std::size_t kSuperIndexReservedEntries = 256;
// The movi list's first chunk starts at a multiple of this, whatever the header area holds.
inline constexpr std::size_t kAviDataAlignment = 4096;
inline constexpr std::size_t kRiffChunkHeaderSize = 8;
inline constexpr std::size_t kRiffListHeaderSize = 12;
inline constexpr std::size_t kOpenDmlIndexHeaderBytes = 24;
inline constexpr std::size_t kStandardIndexEntrySize = 8;
inline constexpr std::size_t kOldIndexEntrySize = 16;
inline constexpr std::size_t kDvInfoBytes = 32;

// One standard index (ix##) entry: the chunk's data at base + relativeOffset.
struct AviStandardIndexEntry {
  std::uint32_t relativeOffset = 0;
  std::uint32_t sizeAndFlag = 0;  // kStandardIndexNotKeyFrame set for a chunk that is not a key frame
};

// One idx1 entry: offset of the chunk's header from the first movi list's 'movi' fourcc.
struct AviOldIndexEntry {
  FourCC id = 0;
  std::uint32_t flags = 0;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

// One super index (indx) entry: where a standard index chunk lies and how much of the stream it covers.
struct AviSuperIndexEntry {
  std::uint64_t offset = 0;   // of the ix## chunk's header
  std::uint32_t size = 0;     // of the whole ix## chunk, header included
  std::uint32_t duration = 0;  // in the stream's own units (frames, or sound blocks)
};

struct AviWriteMainHeader {
  std::uint32_t microSecPerFrame = 0;
  std::uint32_t maxBytesPerSec = 0;
  std::uint32_t flags = kAviFlagHasIndex | kAviFlagIsInterleaved | kAviFlagTrustChunkType;
  std::uint32_t totalFrames = 0;  // frames of the first RIFF form
  std::uint32_t suggestedBufferSize = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// One stream's list: stream header fields, the format chunk's body and its super index.
struct AviWriteStream {
  FourCC type = 0;  // vids, auds, iavs
  FourCC handler = 0;
  std::uint32_t scale = 1;
  std::uint32_t rate = 0;
  std::uint32_t length = 0;
  std::uint32_t suggestedBufferSize = 0;
  std::uint32_t quality = 0xFFFFFFFFu;
  std::uint32_t sampleSize = 0;
  std::uint16_t frameWidth = 0;  // rcFrame right and bottom (left and top are 0)
  std::uint16_t frameHeight = 0;
  FourCC chunkId = 0;  // "00dc", "01wb", "00__": named in the super index
  std::span<const std::uint8_t> format;
  std::span<const AviSuperIndexEntry> superIndex;
};

// One text of the LIST INFO (e.g. IMRV), written zero-terminated.
struct AviInfoText {
  FourCC id = 0;
  std::string_view text;
};

// Everything before the first movi list: RIFF header, hdrl, optional INFO and the JUNK up to the data.
struct AviHeaderArea {
  AviWriteMainHeader main;
  std::span<const AviWriteStream> streams;
  std::uint32_t openDmlTotalFrames = 0;  // dmlh: frames of the whole file
  std::span<const AviInfoText> info;
  std::uint32_t firstRiffLength = 0;  // the RIFF 'AVI ' chunk's length field
};

// Bytes the header area's chunks take, without the JUNK that pads them.
std::size_t AviHeaderContentSize(const AviHeaderArea& area);
// Where the first movi list's LIST header goes: after the content and a JUNK chunk, placed so
// that the list's first chunk starts on a kAviDataAlignment boundary.
std::size_t AviMoviListOffset(const AviHeaderArea& area);
// Writes the header area into `out` (AviMoviListOffset(area) bytes). False when `out` has
// another size or a stream holds more super index entries than the room kept for them.
bool WriteAviHeaderArea(std::span<std::uint8_t> out, const AviHeaderArea& area);

// "RIFF"/"LIST" header with its type, and a plain chunk header (ids given as codes).
void WriteAviListHeader(std::span<std::uint8_t> out, FourCC listId, std::uint32_t length, FourCC type);
void WriteAviChunkHeader(std::span<std::uint8_t> out, FourCC id, std::uint32_t length);

std::size_t AviStandardIndexChunkSize(std::size_t entries);
// An ix## chunk for `stream` (chunk id of its data named inside), entries relative to `baseOffset`.
// False when `out` is not AviStandardIndexChunkSize(entries.size()) bytes.
bool WriteAviStandardIndexChunk(std::span<std::uint8_t> out, int stream, FourCC dataChunkId, std::uint64_t baseOffset,
                                std::span<const AviStandardIndexEntry> entries);

std::size_t AviOldIndexChunkSize(std::size_t entries);
bool WriteAviOldIndexChunk(std::span<std::uint8_t> out, std::span<const AviOldIndexEntry> entries);

// "##" + suffix ("dc", "wb", "__") and "ix##" for stream numbers 0..99 (0 for others).
FourCC AviStreamChunkId(int stream, std::string_view suffix);
FourCC AviStandardIndexId(int stream);

// The DVINFO of a DV stream from one of its frames: the 4 payload bytes (PC1 in the lowest byte)
// of the AAUX source and source control packs of the first and of the second half of the
// sequences, then of the VAUX source and source control packs; a missing pack gives FF FF FF FF.
// The two reserved words are zero.
std::array<std::uint8_t, kDvInfoBytes> DvInfoFromFrame(std::span<const std::uint8_t> frame);

}  // namespace kelvane
