// Finding, decoding and rewriting the subcode, VAUX and AAUX packs of a DV frame.
#include "dv_packs.h"

#include <algorithm>
#include <cstdlib>

namespace kelvane {
namespace {

// Blocks inside each DIF sequence.
constexpr std::size_t kSubcodeBlocks[] = {1, 2};
constexpr std::size_t kVauxBlocks[] = {3, 4, 5};
// Audio blocks sit at block 6 and every 16th block after it, nine per sequence, the same places
// DvAudioBlockStart computes.
constexpr std::size_t kAudioBlocks[] = {6, 22, 38, 54, 70, 86, 102, 118, 134};
constexpr std::size_t kSubcodeSlotsPerBlock = 6;
constexpr std::size_t kVauxSlotsPerBlock = 15;
// The AAUX pack starts right after the 3-byte block ID of each audio block.
constexpr std::size_t kAauxPackOffset = 3;

// Where recorders put the date and time packs when a search finds none: VAUX block 5 of
// sequence 0, slots 11 and 12.
constexpr std::size_t kFallbackDateOffset = 458;
constexpr std::size_t kFallbackTimeOffset = 463;

// Header block byte that tells the system, and the reserved header byte whose low bits pick
// the 16:9 display-select value.
constexpr std::size_t kSystemByteOffset = 3;
// In WriteWideScreen, any of the low three bits set here makes 16:9 be written as display-select
// 2; all clear makes it 7.
constexpr std::size_t kHeaderReservedByteOffset = 12;

// Subcode packs sit 8 bytes apart from byte 6 of their block (6, 14 ... 46 for six slots); VAUX
// packs sit back to back, 5 bytes each from byte 3 (3 ... 73 for fifteen slots).
constexpr std::size_t SubcodeSlotOffset(std::size_t slot) { return 6 + 8 * slot; }
constexpr std::size_t VauxSlotOffset(std::size_t slot) { return 3 + 5 * slot; }

constexpr std::size_t BlockStart(std::size_t sequence, std::size_t block) {
  return sequence * kDifSequenceSize + block * kDifBlockSize;
}

// Only whole sequences that the view holds are ever looked at.
std::size_t UsableSequences(std::size_t frameSize, int sequences) {
  // A zero or negative count yields no sequences, so every walker below then does nothing.
  if (sequences <= 0) return 0;
  // A view shorter than the announced system is cut to the sequences it wholly holds; a partial
  // last sequence is never touched.
  return std::min(static_cast<std::size_t>(sequences), frameSize / kDifSequenceSize);
}

// Calls visit(pointer to the pack) for every subcode slot, then every VAUX slot, of the header
// blocks of one sequence, in search order. visit returns true to stop.
template <typename Pointer, typename Visit>
bool ForEachSubcodeSlot(Pointer sequenceStart, Visit&& visit) {
  // Block 1's six slots come before block 2's; the first true from visit ends the walk and is
  // passed up to the caller.
  for (std::size_t block : kSubcodeBlocks)
    for (std::size_t slot = 0; slot < kSubcodeSlotsPerBlock; ++slot)
      if (visit(sequenceStart + block * kDifBlockSize + SubcodeSlotOffset(slot))) return true;
  return false;
}

template <typename Pointer, typename Visit>
bool ForEachVauxSlot(Pointer sequenceStart, Visit&& visit) {
  for (std::size_t block : kVauxBlocks)
    for (std::size_t slot = 0; slot < kVauxSlotsPerBlock; ++slot)
      if (visit(sequenceStart + block * kDifBlockSize + VauxSlotOffset(slot))) return true;
  return false;
}

// Calls visit(pointer to the pack) for the AAUX slot of every audio block of the frame's usable sequences.
template <typename Visit>
void ForEachAauxSlot(std::span<std::uint8_t> frame, int sequences, Visit&& visit) {
  // Here visit returns nothing: every AAUX slot of every usable sequence is visited, with no early
  // stop.
  const std::size_t usable = UsableSequences(frame.size(), sequences);
  for (std::size_t sequence = 0; sequence < usable; ++sequence)
    for (std::size_t block : kAudioBlocks) visit(frame.data() + BlockStart(sequence, block) + kAauxPackOffset);
}

DvPack PackFrom(const std::uint8_t* pack) {
  // Reads exactly the pack's 5 bytes at `pack`, so the caller must make them readable.
  DvPack copy{};
  std::copy_n(pack, copy.size(), copy.begin());
  return copy;
}

// Binary-coded decimal: tens taken from the bits under tensMask (shifted down by 4), units from bits 3-0.
int Bcd(std::uint8_t byte, std::uint8_t tensMask) { return ((byte & tensMask) >> 4) * 10 + (byte & 0x0F); }

// Replaces the units nibble and, when the tens digit fits its field, the tens bits; every other bit stays.
std::uint8_t WithBcd(std::uint8_t byte, int value, std::uint8_t tensMask) {
  // Example: WithBcd(0x80, 56, 0x70) takes tens 5 and units 6, giving 0x86 and then 0xD6, with bit
  // 7 kept. A tens digit above tensMask >> 4, such as 45 under 0x30, leaves the old tens bits and
  // writes only the units.
  const int tens = value / 10;
  const int units = value % 10;
  std::uint8_t result = static_cast<std::uint8_t>((byte & 0xF0) | (units & 0x0F));
  // tensMaximum assumes the mask's bits start at bit 4, as 0x10, 0x30 and 0x70 all do.
  const int tensMaximum = tensMask >> 4;
  if (tens >= 0 && tens <= tensMaximum)
    result = static_cast<std::uint8_t>((result & ~tensMask) | ((tens << 4) & tensMask));
  return result;
}

}  // namespace

void WriteDateIntoPack(std::span<std::uint8_t> pack, const Datecode& datecode) {
  // Day has two tens bits and month one, so the other high bits of these bytes survive from the
  // pack.
  pack[2] = WithBcd(pack[2], datecode.day, 0x30);
  pack[3] = WithBcd(pack[3], datecode.month, 0x10);
  // The year byte is rewritten whole as the last two decimal digits: 2024 gives 0x24, which
  // FullYearFromTwoDigits turns back into a full year.
  const int tens = (datecode.year / 10) % 10;
  const int units = datecode.year % 10;
  pack[4] = static_cast<std::uint8_t>(((std::abs(tens) & 0x0F) << 4) | (std::abs(units) & 0x0F));
}

void WriteTimeIntoPack(std::span<std::uint8_t> pack, const Datecode& datecode) {
  // Seconds and minutes use three tens bits and hours two, so bit 7 of each byte and bit 6 of the
  // hours byte are kept.
  pack[2] = WithBcd(pack[2], datecode.second, 0x70);
  pack[3] = WithBcd(pack[3], datecode.minute, 0x70);
  pack[4] = WithBcd(pack[4], datecode.hour, 0x30);
}

DvPack MakeTimecodePack(const Timecode& timecode, bool dropFrame) {
  // Bytes 2 to 4 start with their unused top bits set, and byte 1 is rebuilt from the drop-frame
  // flag (0x40) and the frames. Example: 12:34:56:24 non-drop gives 0x24, 0xD6, 0xB4, 0xD2.
  DvPack pack{PackId::Timecode, 0, 0x80, 0x80, 0xC0};
  pack[1] = static_cast<std::uint8_t>(dropFrame ? 0x40 : 0x00);
  pack[1] = WithBcd(pack[1], timecode.frames, 0x30);
  pack[2] = WithBcd(pack[2], timecode.seconds, 0x70);
  pack[3] = WithBcd(pack[3], timecode.minutes, 0x70);
  pack[4] = WithBcd(pack[4], timecode.hours, 0x30);
  return pack;
}

HeaderBlocksView HeaderBlocksOf(std::span<const std::uint8_t> frame, int sequences) {
  HeaderBlocksView view;
  // The view is capped at kSequences625_50 entries whatever the caller asks for, and it holds
  // pointers into `frame`, which must outlive it.
  view.count = static_cast<int>(std::min<std::size_t>(UsableSequences(frame.size(), sequences), kSequences625_50));
  for (int sequence = 0; sequence < view.count; ++sequence)
    view.sequences[static_cast<std::size_t>(sequence)] = frame.data() + BlockStart(static_cast<std::size_t>(sequence), 0);
  return view;
}

std::optional<int> SequencesForFrameLength(std::size_t length) {
  // Only the two exact frame sizes are recognised; any other length, even one byte off, gives
  // nothing.
  if (length == kFrameSize525_60) return kSequences525_60;
  if (length == kFrameSize625_50) return kSequences625_50;
  return std::nullopt;
}

std::int32_t FullYearFromTwoDigits(int twoDigitYear) {
  // Two-digit years at or above the last two digits of kFirstDvYear fall in the 1900s, and lower
  // ones in the 2000s.
  return twoDigitYear >= kFirstDvYear % 100 ? 1900 + twoDigitYear : 2000 + twoDigitYear;
}

bool IsDvYear(std::int32_t year) { return year >= kFirstDvYear && year <= kLastDvYear; }

std::optional<DvPack> FindPack(const HeaderBlocksView& blocks, std::uint8_t id) {
  std::optional<DvPack> found;
  // The lambda copies the first pack whose ID byte matches and stops both walks; the pack's body
  // is not checked.
  auto match = [&](const std::uint8_t* pack) {
    if (*pack != id) return false;
    found = PackFrom(pack);
    return true;
  };
  for (int sequence = 0; sequence < blocks.count; ++sequence) {
    const std::uint8_t* start = blocks.sequences[static_cast<std::size_t>(sequence)];
    // Within a sequence, subcode slots are searched before VAUX, and sequence 0 before later ones,
    // so the first match in that order wins.
    if (ForEachSubcodeSlot(start, match) || ForEachVauxSlot(start, match)) break;
  }
  return found;
}

std::optional<DvPack> FindPack(std::span<const std::uint8_t> frame, std::uint8_t id, int sequences) {
  return FindPack(HeaderBlocksOf(frame, sequences), id);
}

std::optional<DifBlock> FindAudioBlock(std::span<const std::uint8_t> frame, std::uint8_t id, int sequences) {
  const std::size_t usable = UsableSequences(frame.size(), sequences);
  for (std::size_t sequence = 0; sequence < usable; ++sequence) {
    for (std::size_t block : kAudioBlocks) {
      const std::size_t start = BlockStart(sequence, block);
      // Only the ID byte of the AAUX pack is compared; the whole block, ID and samples included,
      // is copied out.
      if (frame[start + kAauxPackOffset] != id) continue;
      DifBlock copy{};
      std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(start), copy.size(), copy.begin());
      return copy;
    }
  }
  return std::nullopt;
}

namespace {

// `fallback`: the first bytes of the frame (at least up to the fixed date and time slots), or null.
std::optional<Datecode> ReadRecordingDateTimeOf(const HeaderBlocksView& blocks, const std::uint8_t* fallback) {
  std::optional<DvPack> time = FindPack(blocks, PackId::RecordingTime);
  std::optional<DvPack> date = FindPack(blocks, PackId::RecordingDate);
  // If either pack is missing from the search, both are taken from the fixed fallback slots, never
  // one from each.
  if (!time || !date) {
    if (!fallback) return std::nullopt;
    const std::uint8_t* sequence0 = fallback;
    const std::uint8_t dateId = sequence0[kFallbackDateOffset];
    const std::uint8_t timeId = sequence0[kFallbackTimeOffset];
    // A zero ID byte is accepted as well as the proper one, so zeroed slots at the fixed offsets
    // still read as a date and time.
    if ((dateId != PackId::RecordingDate && dateId != 0x00) || (timeId != PackId::RecordingTime && timeId != 0x00))
      return std::nullopt;
    date = PackFrom(sequence0 + kFallbackDateOffset);
    time = PackFrom(sequence0 + kFallbackTimeOffset);
  }
  Datecode datecode;
  // Digits are not checked here: Bcd(0x59, 0x70) reads 59, but a nibble above 9 reads as a larger
  // digit. The header rewriter checks the result through DatecodeToDateTime before using it.
  datecode.day = static_cast<std::uint8_t>(Bcd((*date)[2], 0x30));
  datecode.month = static_cast<std::uint8_t>(Bcd((*date)[3], 0x10));
  datecode.year = FullYearFromTwoDigits(Bcd((*date)[4], 0xF0));
  datecode.second = static_cast<std::uint8_t>(Bcd((*time)[2], 0x70));
  datecode.minute = static_cast<std::uint8_t>(Bcd((*time)[3], 0x70));
  datecode.hour = static_cast<std::uint8_t>(Bcd((*time)[4], 0x30));
  return datecode;
}

}  // namespace

std::optional<Datecode> ReadRecordingDateTime(const HeaderBlocksView& blocks) {
  // The first sequence's start serves as the fallback base; an empty view has no fallback.
  return ReadRecordingDateTimeOf(blocks, blocks.count > 0 ? blocks.sequences[0] : nullptr);
}

std::optional<Datecode> ReadRecordingDateTime(std::span<const std::uint8_t> frame, int sequences) {
  // The fixed slots are read only when the frame reaches past the time pack's last byte (463 + 5).
  return ReadRecordingDateTimeOf(HeaderBlocksOf(frame, sequences),
                                 frame.size() >= kFallbackTimeOffset + 5 ? frame.data() : nullptr);
}

std::optional<Timecode> ReadTimecode(std::span<const std::uint8_t> frame, int sequences) {
  return ReadTimecode(HeaderBlocksOf(frame, sequences));
}

std::optional<Timecode> ReadTimecode(const HeaderBlocksView& blocks) {
  const std::optional<DvPack> pack = FindPack(blocks, PackId::Timecode);
  if (!pack) return std::nullopt;
  Timecode timecode;
  // The frames tens mask 0x30 leaves out bit 6, the drop-frame flag that MakeTimecodePack sets.
  timecode.frames = static_cast<std::uint8_t>(Bcd((*pack)[1], 0x30));
  timecode.seconds = static_cast<std::uint8_t>(Bcd((*pack)[2], 0x70));
  timecode.minutes = static_cast<std::uint8_t>(Bcd((*pack)[3], 0x70));
  timecode.hours = static_cast<std::uint8_t>(Bcd((*pack)[4], 0x30));
  return timecode;
}

std::optional<AudioSource> ReadAudioSource(std::span<const std::uint8_t> frame, int sequences) {
  const std::optional<DifBlock> block = FindAudioBlock(frame, PackId::AauxSource, sequences);
  if (!block) return std::nullopt;
  // pc2 carries the audio mode in its low nibble and the channel bits 0x20 and 0x10; pc4 carries
  // the rate code in bits 5 to 3 and the quantisation in bits 2 to 0.
  const std::uint8_t pc2 = (*block)[kAauxPackOffset + 2];
  const std::uint8_t pc4 = (*block)[kAauxPackOffset + 4];
  AudioSource source;
  // An unknown code gives 0 in that field rather than an empty result, so a found pack always
  // yields a value.
  switch ((pc4 >> 3) & 0x07) {
    case 0: source.sampleRate = 48000; break;
    case 1: source.sampleRate = 44100; break;
    case 2: source.sampleRate = 32000; break;
    default: source.sampleRate = 0; break;
  }
  switch (pc4 & 0x07) {
    case 0: source.bitsPerSample = 16; break;
    case 1: source.bitsPerSample = 12; break;
    default: source.bitsPerSample = 0; break;
  }
  // Only the first AAUX source pack in search order is read; in frames written by
  // EncodeDvAudioFrame that is a first-half pack with audio mode 0. A nonzero mode reports no
  // channels.
  if ((pc2 & 0x0F) != 0)
    source.channels = 0;
  else if (source.bitsPerSample == 12 && source.sampleRate == 32000)
    source.channels = 4;  // a stereo pair in each half of the sequences, whatever the second pair holds
  else
    source.channels = ((pc2 & 0x20) ? 1 : 2) * ((pc2 & 0x10) ? 2 : 1);
  return source;
}

std::optional<bool> ReadWideScreen(std::span<const std::uint8_t> frame, int sequences) {
  return ReadWideScreen(HeaderBlocksOf(frame, sequences));
}

std::optional<bool> ReadWideScreen(const HeaderBlocksView& blocks) {
  const std::optional<DvPack> pack = FindPack(blocks, PackId::VauxSourceControl);
  if (!pack) return std::nullopt;
  const int displaySelect = (*pack)[2] & 0x07;
  // Display-select 2 and 7 are the two values WriteWideScreen writes for 16:9; every other value
  // reads as not wide.
  return displaySelect == 2 || displaySelect == 7;
}

std::optional<DvSystem> ReadSystem(std::span<const std::uint8_t> frame) {
  if (frame.size() <= kSystemByteOffset) return std::nullopt;
  // Only byte 3 of the first block is examined, and these are the values CopySavedBlocks writes;
  // any other value gives nothing.
  if (frame[kSystemByteOffset] == 0xBF) return DvSystem::System625_50;
  if (frame[kSystemByteOffset] == 0x3F) return DvSystem::System525_60;
  return std::nullopt;
}

void WriteRecordingDateTime(std::span<std::uint8_t> frame, int sequences, const Datecode& datecode) {
  const std::size_t usable = UsableSequences(frame.size(), sequences);
  for (std::size_t sequence = 0; sequence < usable; ++sequence) {
    // Empty subcode slots fill up alternately with date and time packs, starting with a date.
    bool nextEmptyTakesDate = true;
    std::uint8_t* start = frame.data() + BlockStart(sequence, 0);
    ForEachSubcodeSlot(start, [&](std::uint8_t* at) {
      std::span<std::uint8_t> pack(at, 5);
      // Example: slots Empty, Timecode, Empty, Empty become Date, Timecode, Time, Date. The
      // alternation restarts with a date in each sequence.
      if (pack[0] == PackId::Empty) pack[0] = nextEmptyTakesDate ? PackId::RecordingDate : PackId::RecordingTime;
      if (pack[0] == PackId::RecordingDate) {
        WriteDateIntoPack(pack, datecode);
        nextEmptyTakesDate = false;
      } else if (pack[0] == PackId::RecordingTime) {
        WriteTimeIntoPack(pack, datecode);
        nextEmptyTakesDate = true;
      }
      return false;
    });
    ForEachVauxSlot(start, [&](std::uint8_t* at) {
      std::span<std::uint8_t> pack(at, 5);
      // VAUX slots are rewritten only where a date or time pack already stands; empty VAUX slots
      // stay empty.
      if (pack[0] == PackId::RecordingDate)
        WriteDateIntoPack(pack, datecode);
      else if (pack[0] == PackId::RecordingTime)
        WriteTimeIntoPack(pack, datecode);
      return false;
    });
  }
}

void WriteWideScreen(std::span<std::uint8_t> frame, int sequences, bool on) {
  const std::size_t usable = UsableSequences(frame.size(), sequences);
  for (std::size_t sequence = 0; sequence < usable; ++sequence) {
    // The choice between 2 and 7 is made per sequence, from that sequence's own header byte.
    const bool headerBitsSet = (frame[sequence * kDifSequenceSize + kHeaderReservedByteOffset] & 0x07) != 0;
    const std::uint8_t displaySelect = on ? (headerBitsSet ? 2 : 7) : 0;
    auto rewrite = [&](std::uint8_t* pack) {
      if (pack[0] == PackId::VauxSourceControl)
        pack[2] = static_cast<std::uint8_t>((pack[2] & ~0x07) | displaySelect);
      return false;
    };
    std::uint8_t* start = frame.data() + BlockStart(sequence, 0);
    ForEachSubcodeSlot(start, rewrite);
    ForEachVauxSlot(start, rewrite);
  }
}

void WriteAudioRecordingDateTime(std::span<std::uint8_t> frame, int sequences, const Datecode& datecode) {
  ForEachAauxSlot(frame, sequences, [&](std::uint8_t* pack) {
    // Only AAUX date and time packs are touched, in every audio block of the usable sequences; the
    // samples stay as they are.
    if (pack[0] == PackId::AauxRecordingDate)
      WriteDateIntoPack(std::span<std::uint8_t>(pack, 5), datecode);
    else if (pack[0] == PackId::AauxRecordingTime)
      WriteTimeIntoPack(std::span<std::uint8_t>(pack, 5), datecode);
  });
}

void WriteSystemIntoPacks(std::span<std::uint8_t> frame, int sequences) {
  const std::size_t usable = UsableSequences(frame.size(), sequences);
  // The flag follows the `sequences` argument, not the frame length, and only kSequences625_50
  // sets it. Example: byte 3 0x00 becomes 0x20 for 625/50, and 0x20 becomes 0x00 for 525/60.
  const bool fiftyFields = sequences == kSequences625_50;
  auto setFlag = [&](std::uint8_t* pack) {
    pack[3] = static_cast<std::uint8_t>(fiftyFields ? pack[3] | 0x20 : pack[3] & ~0x20);
  };
  for (std::size_t sequence = 0; sequence < usable; ++sequence) {
    auto vauxSource = [&](std::uint8_t* pack) {
      // Bit 0x20 of byte 3 changes in VAUX source packs wherever they sit, subcode or VAUX, and
      // later in every AAUX source pack.
      if (pack[0] == PackId::VauxSource) setFlag(pack);
      return false;
    };
    std::uint8_t* start = frame.data() + BlockStart(sequence, 0);
    ForEachSubcodeSlot(start, vauxSource);
    ForEachVauxSlot(start, vauxSource);
  }
  ForEachAauxSlot(frame, sequences, [&](std::uint8_t* pack) {
    if (pack[0] == PackId::AauxSource) setFlag(pack);
  });
}

std::optional<TDateTime> DatecodeToDateTime(const Datecode& datecode) {
  // Milliseconds are passed as 0, since a datecode holds whole seconds.
  return TryEncodeDateTime(datecode.year, datecode.month, datecode.day, datecode.hour, datecode.minute,
                           datecode.second, 0);
}

}  // namespace kelvane
