// Builds the RIFF structure report: one recursive chunk walk, bounded in depth, that decodes the AVI headers it meets.
#include "riff_report.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "avi_riff.h"
#include "le_bytes.h"
#include "markup_text.h"
#include "riff_chunk.h"

#ifndef KELVANE_PROGRAM_NAME
// Used only when the build defines no program name; ProgramNameAndVersion joins it to the version
// text with one space between them.
#define KELVANE_PROGRAM_NAME "Kelvane"
#endif
#ifndef KELVANE_VERSION_TEXT
#define KELVANE_VERSION_TEXT "0"
#endif

namespace kelvane {
namespace {

// The width that centred pads titles toward, and the length of the dash rules that open and close
// the report.
constexpr std::size_t kTitleWidth = 50;
// Bytes per idx1 entry: describeOldIndex divides the body by this, so a 64000-byte body counts as
// 4000 entries.
constexpr std::size_t kIndexEntrySize = 16;
// Index entries between two cancellation checks; 10000 entries give checks at 0, 4096 and 8192,
// three in all.
constexpr std::uint64_t kIndexEntriesBetweenEvents = 4096;

// The precision in "%.*" pads with leading zeros to at least `digits` uppercase digits, and longer
// values print in full: Hex(0x1A, 4) gives "001A". 32 characters hold any 64-bit value.
std::string Hex(std::uint64_t value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*" PRIX64, digits, value);
  return text;
}
std::string Hex8(std::uint64_t value) { return Hex(value, 8); }
std::string Decimal(std::int64_t value) { return std::to_string(value); }

std::string Repeat(const std::string& fill, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += fill;
  return text;
}

// Set by the latest strh chunk; it decides how the strf chunk that follows is decoded.
enum class StreamKind { Unknown, Video, Audio, Interleaved };

// Builds one report per instance: build moves report_ out, so it is called once.
class ReportBuilder {
 public:
  // options_ and settings_ are held by reference, so the options and any caller-given settings
  // must outlive the builder. The file size is taken once, here.
  ReportBuilder(ByteSource& source, const RiffReportOptions& options)
      : source_(source),
        options_(options),
        settings_(options.regionalSettings ? *options.regionalSettings : RegionalSettings::French()),
        fileSize_(source.size()) {}

  // Top-level chunks lie back to back from offset 0, each step advancing by what walkChunk says
  // the chunk took. The footer is written however the walk ended, whether it finished, was
  // cancelled or ran off the file.
  RiffReport build(const std::string& path) {
    writeHeader(path);
    std::uint64_t position = 0;
    while (position < fileSize_ && !stopped_) {
      const auto consumed = walkChunk(0, true, position, fileSize_);
      if (!consumed) break;
      position += *consumed;
    }
    writeFooter(path);
    return std::move(report_);
  }

 private:
  // Bytes below 32, tabs and newlines included, become spaces so each entry stays one line, since
  // FourCCs and INFO texts come straight from the file.
  void add(std::string line) {
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 32) c = ' ';
    report_.lines.push_back(std::move(line));
  }

  static std::string Indent(int level) { return std::string(static_cast<std::size_t>(level) * 4, ' '); }

  // Pads both sides with half = (50 - width of prefix and text) / 2 copies of fill. A 20-wide
  // title with no prefix gets 15 on each side; text 50 wide or more gets none. The indent prefix
  // counts toward the width, so nested titles get shorter padding.
  std::string centred(const std::string& prefix, const std::string& text, const std::string& fill,
                      const char* colour = "Blue") const {
    const auto used = static_cast<long long>(WideLength(prefix) + WideLength(text));
    const long long half = (static_cast<long long>(kTitleWidth) - used) / 2;
    const std::string padding = half > 0 ? Repeat(fill, static_cast<std::size_t>(half)) : std::string{};
    return std::string("<B><COLOR ") + colour + ">" + prefix + padding + text + padding + "</COLOR></B>";
  }

  // The bold and colour tags opened on the first line stay open until the "</B></COLOR>" line.
  // Only the file name appears here; the full path goes in the footer.
  void writeHeader(const std::string& path) {
    const std::string fileName = std::filesystem::path(path).filename().string();
    add("<B><COLOR Blue>" + std::string(kTitleWidth, '-'));
    add("");
    add(centred("", "  En-tête du fichier " + fileName + "  ", "*"));
    add("");
    add(centred("", "analysée le " + FormatDateTime("d/mm/yyyy", options_.now, settings_) + " à " +
                        FormatDateTime("h:mm:ss", options_.now, settings_),
                " "));
    add(centred("", "avec " + ProgramNameAndVersion(), " "));
    add("");
    add(centred("", "Début du RIFF Avi", "-"));
    add("</B></COLOR>");
  }

  void writeFooter(const std::string& path) {
    add("");
    if (report_.cancelled) {
      add(centred("", "Annulé par l'utilisateur", "-"));
      add("");
    }
    if (report_.unexpectedEnd) add(centred("", "Fin du fichier inattendue", " ", "Red"));
    add(centred("", " Fin de l'en-tête ", "-"));
    add(centred("", path, " "));
    add("");
    add(std::string(kTitleWidth, '-'));
  }

  // Pumps events first so the window can set the cancel flag before it is read. Once stopped_ is
  // set, for any reason, this keeps returning true, so it also ends walks stopped by garbage or an
  // early end.
  bool cancelRequested() {
    if (options_.pumpEvents) options_.pumpEvents();
    if (options_.cancel && options_.cancel->load()) {
      report_.cancelled = true;
      stopped_ = true;
    }
    return stopped_;
  }

  void markUnexpectedEnd() {
    report_.unexpectedEnd = true;
    stopped_ = true;
  }

  // Reads up to `out.size()` bytes of a body of `length` bytes; what the body lacks stays zero.
  void readBody(std::uint64_t bodyStart, std::uint64_t length, std::span<std::uint8_t> out) {
    // Zeroing first makes fields past a short body or a short read decode as zero rather than keep
    // earlier values.
    std::fill(out.begin(), out.end(), 0);
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, out.size()));
    // A short read means the file ends inside the declared body. The walk stops, but the caller
    // still prints the partly zeroed header.
    if (source_.readAt(bodyStart, out.first(wanted)) < wanted) markUnexpectedEnd();
  }

  // One chunk at `position`, inside a parent that ends at `limit`. Gives the bytes the chunk takes
  // (header, body and pad byte), or nothing when the walk must stop.
  std::optional<std::uint64_t> walkChunk(int level, bool topLevel, std::uint64_t position, std::uint64_t limit) {
    // Checked before any read, so cancellation is seen at every chunk on every level.
    if (cancelRequested()) return std::nullopt;
    std::array<std::uint8_t, 8> head{};
    if (!source_.readExact(position, head)) {
      markUnexpectedEnd();
      return std::nullopt;
    }
    const FourCC id = ReadLE32(head, 0);
    const std::uint32_t length = ReadLE32(head, 4);
    const std::string indent = Indent(level);
    // At top level only RIFF forms are expected; anything else is reported as garbage counted from
    // here to the file's end. With fewer than 8 trailing bytes the header read fails first and
    // counts as an unexpected end instead.
    if (topLevel && id != RiffId::Riff) {
      add("<COLOR Red>>>> Il y a " + Hex8(fileSize_ - position) + " octets de déchets à la fin du fichier</COLOR>");
      stopped_ = true;
      return std::nullopt;
    }
    // Audio and video data chunks with these identifiers get no line of their own.
    if (id != MakeFourCC("01wb") && id != MakeFourCC("00dc") && id != MakeFourCC("00db"))
      add(indent + FourCCToPrintable(id) + "  " + Hex8(length));

    const std::uint64_t bodyStart = position + 8;
    // An odd length takes its pad byte: length 0x13 gives a body of 0x14.
    std::uint64_t body = std::uint64_t{length} + (length & 1u);
    // Bytes the parent has left after this header, or 0 when the header itself reaches the
    // parent's end.
    const std::uint64_t left = limit > bodyStart ? limit - bodyStart : 0;
    // An overlong chunk is cut to what the parent has left, so the parent's walk ends at its own
    // end: a body of 0x100 with 0x40 left consumes 8 + 0x40.
    if (body > left) {
      add("<COLOR Red>" + indent + ">>> Mauvaise longueur du chunk:</COLOR>");
      add("<COLOR Red>" + indent + ">>> " + Hex8(body) + " au lieu de " + Hex8(left) + "</COLOR>");
      body = left;
    }

    if (id == RiffId::Riff || id == RiffId::List) {
      walkList(level, bodyStart, body);
    } else {
      describeChunk(level, id, bodyStart, body);
    }
    return 8 + body;
  }

  void walkList(int level, std::uint64_t bodyStart, std::uint64_t body) {
    std::array<std::uint8_t, 4> typeBytes{};
    // The type is read before the length is checked, so a list whose type lies past the file's end
    // flags an unexpected end even when its body is shorter than 4 bytes.
    if (!source_.readExact(bodyStart, typeBytes)) {
      markUnexpectedEnd();
      return;
    }
    if (body < 4) return;  // a list too short to hold its own type
    const FourCC type = ReadLE32(typeBytes, 0);
    add(Indent(level) + FourCCToPrintable(type));
    // Only the movi type is shown. Its stream data is not walked, but the caller still steps over
    // the whole body.
    if (type == RiffId::Movi) return;
    // level + 1 is the sub-chunks' level, so descent stops before it reaches kMaxRiffNesting.
    if (level + 1 >= kMaxRiffNesting) {
      add("<COLOR Red>" + Indent(level) + ">>> Listes imbriquées sur plus de " + std::to_string(kMaxRiffNesting) +
          " niveaux: la suite de cette liste n'est pas lue</COLOR>");
      return;
    }
    std::uint64_t remaining = body - 4;
    std::uint64_t position = bodyStart + 4;
    // More than 7 bytes means a whole 8-byte header can still fit.
    while (remaining > 7 && !stopped_) {
      // Each sub-chunk's limit is this list's remaining end, so its body is cut there too.
      const auto consumed = walkChunk(level + 1, false, position, position + remaining);
      if (!consumed) break;
      position += *consumed;
      // walkChunk cuts each body to the limit, so consumed never exceeds remaining; min keeps the
      // subtraction from wrapping all the same.
      remaining -= std::min(*consumed, remaining);
    }
    // Whatever is left over after the last whole sub-chunk is skipped.
  }

  // A strf is decoded only after a strh of a known kind. The "ix" prefix takes the per-stream
  // index chunks and "I" takes INFO texts. Any other chunk gets only its identifier and length
  // line.
  void describeChunk(int level, FourCC id, std::uint64_t bodyStart, std::uint64_t body) {
    const std::string text = FourCCToText(id);
    if (id == RiffId::Strh) {
      describeStreamHeader(level, bodyStart, body);
    } else if (id == RiffId::Avih) {
      describeMainHeader(level, bodyStart, body);
    } else if (id == RiffId::Strf && lastStreamKind_ != StreamKind::Unknown) {
      describeStreamFormat(level, bodyStart, body);
    } else if (id == RiffId::Indx || text.starts_with("ix")) {
      describeIndexHeader(level, bodyStart, body);
    } else if (id == RiffId::Idx1) {
      describeOldIndex(level, body);
    } else if (text.starts_with("I")) {
      describeInfoText(level, bodyStart, body);
    }
  }

  void field(int level, const std::string& label, const std::string& value) { add(Indent(level) + label + value); }

  // The kind is reset on every strh, so a stream of unknown type keeps the next strf from being
  // decoded with the previous stream's layout. The rcFrame values are signed 16-bit.
  void describeStreamHeader(int level, std::uint64_t bodyStart, std::uint64_t body) {
    std::array<std::uint8_t, kStreamHeaderSize> header{};
    readBody(bodyStart, body, header);
    const FourCC type = ReadLE32(header, 0);
    const std::string indent = Indent(level);
    const char* kind = "(Inconnu)";
    lastStreamKind_ = StreamKind::Unknown;
    if (type == RiffId::Vids) {
      kind = "(Vidéo)";
      lastStreamKind_ = StreamKind::Video;
    } else if (type == RiffId::Auds) {
      kind = "(Audio)";
      lastStreamKind_ = StreamKind::Audio;
    } else if (type == RiffId::Iavs) {
      kind = "(Entrelacé)";
      lastStreamKind_ = StreamKind::Interleaved;
    }
    add("");
    add(centred(indent, kind, "-"));
    add(centred(indent, "Début du AVI Stream Header", "-"));
    field(level, "FourccType = ", FourCCToPrintable(type));
    field(level, "FourccHandler = ", FourCCToPrintable(ReadLE32(header, 4)));
    field(level, "Flags = ", Hex8(ReadLE32(header, 8)));
    field(level, "Priority = ", Decimal(ReadLE16(header, 12)));
    field(level, "Language = ", Hex(ReadLE16(header, 14), 4));
    field(level, "InitialFrames = ", Decimal(ReadLE32(header, 16)));
    field(level, "Scale = ", Decimal(ReadLE32(header, 20)));
    field(level, "Rate = ", Decimal(ReadLE32(header, 24)));
    field(level, "Start = ", Decimal(ReadLE32(header, 28)));
    field(level, "Length = ", Decimal(ReadLE32(header, 32)));
    field(level, "SuggestedBufferSize = ", Decimal(ReadLE32(header, 36)));
    field(level, "Quality = ", Hex8(ReadLE32(header, 40)));
    field(level, "SampleSize = ", Decimal(ReadLE32(header, 44)));
    field(level, "rcFrame.Left = ", Decimal(ReadLE16Signed(header, 48)));
    field(level, "rcFrame.Top = ", Decimal(ReadLE16Signed(header, 50)));
    field(level, "rcFrame.Right = ", Decimal(ReadLE16Signed(header, 52)));
    field(level, "rcFrame.Bottom = ", Decimal(ReadLE16Signed(header, 54)));
    add(centred(indent, "Fin du AVI Stream Header", "-"));
    add("");
  }

  // Fourteen little-endian 32-bit fields, the last four of them reserved.
  void describeMainHeader(int level, std::uint64_t bodyStart, std::uint64_t body) {
    std::array<std::uint8_t, 56> header{};
    readBody(bodyStart, body, header);
    const std::string indent = Indent(level);
    add("");
    add(centred(indent, " Début du AVI Main Header ", "-"));
    field(level, "MicroSecPerFrame = ", Decimal(ReadLE32(header, 0)));
    field(level, "MaxBytesPerSec = ", Decimal(ReadLE32(header, 4)));
    field(level, "PaddingGranularity = ", Decimal(ReadLE32(header, 8)));
    field(level, "Flags = ", Hex8(ReadLE32(header, 12)));
    field(level, "TotalFrames = ", Decimal(ReadLE32(header, 16)));
    field(level, "InitialFrames = ", Decimal(ReadLE32(header, 20)));
    field(level, "Streams = ", Decimal(ReadLE32(header, 24)));
    field(level, "SuggestedBufferSize = ", Decimal(ReadLE32(header, 28)));
    field(level, "Width = ", Decimal(ReadLE32(header, 32)));
    field(level, "Height = ", Decimal(ReadLE32(header, 36)));
    for (int i = 0; i < 4; ++i)
      field(level, "Reserved" + std::to_string(i) + " = ", Hex8(ReadLE32(header, 40 + 4 * static_cast<std::size_t>(i))));
    add(centred(indent, " Fin du AVI Main Header ", "-"));
    add("");
  }

  // Eight 32-bit words, shown in hex; the span must hold at least 32 bytes.
  void describeDvInfo(int level, std::span<const std::uint8_t> dvInfo) {
    static const char* const kLabels[] = {"DVAAuxSrc = ", "DVAAuxCtl = ", "DVAAuxSrc1 = ", "DVAAuxCtl1 = ",
                                          "DVVAuxSrc = ", "DVVAuxCtl = ", "DVReserved0 = ", "DVReserved1 = "};
    const std::string indent = Indent(level);
    add(centred(indent, "Début de DVInfo", "-"));
    for (std::size_t i = 0; i < 8; ++i) field(level, kLabels[i], Hex8(ReadLE32(dvInfo, 4 * i)));
    add(centred(indent, "Fin de DVINfo", "-"));
  }

  // An interleaved stream's format is DVInfo alone. A video format is a bitmap header, possibly
  // followed by DVInfo. Any other known kind is read as an audio wave format.
  void describeStreamFormat(int level, std::uint64_t bodyStart, std::uint64_t body) {
    const std::string indent = Indent(level);
    add("");
    if (lastStreamKind_ == StreamKind::Interleaved) {
      std::array<std::uint8_t, kDvInfoSize> dvInfo{};
      readBody(bodyStart, body, dvInfo);
      describeDvInfo(level, dvInfo);
      add("");
      return;
    }
    add(centred(indent, "Début du Stream Format Header", "-"));
    if (lastStreamKind_ == StreamKind::Video) {
      std::array<std::uint8_t, kBitmapInfoHeaderSize + kDvInfoSize> format{};
      readBody(bodyStart, body, format);
      std::span<const std::uint8_t> bitmap(format);
      field(level, "biSize = ", Decimal(ReadLE32(bitmap, 0)));
      field(level, "biWidth = ", Decimal(ReadLE32Signed(bitmap, 4)));
      field(level, "biHeight = ", Decimal(ReadLE32Signed(bitmap, 8)));
      field(level, "biPlanes = ", Decimal(ReadLE16(bitmap, 12)));
      field(level, "biBitCount = ", Decimal(ReadLE16(bitmap, 14)));
      const FourCC compression = ReadLE32(bitmap, 16);
      field(level, "biCompression = ", FourCCToPrintable(compression));
      field(level, "biSizeImage = ", Decimal(ReadLE32(bitmap, 20)));
      field(level, "biXPelsPerMeter = ", Decimal(ReadLE32Signed(bitmap, 24)));
      field(level, "biYPelsPerMeter = ", Decimal(ReadLE32Signed(bitmap, 28)));
      field(level, "biClrUsed = ", Decimal(ReadLE32(bitmap, 32)));
      field(level, "biClrImportant = ", Decimal(ReadLE32(bitmap, 36)));
      // DVInfo is shown only when the body covers both parts, so that zeros filled in by readBody
      // are never printed as DVInfo.
      if (body >= kBitmapInfoHeaderSize + kDvInfoSize && IsDvCompressionWithDvInfo(compression))
        describeDvInfo(level, bitmap.subspan(kBitmapInfoHeaderSize));
    } else {
      std::array<std::uint8_t, kWaveFormatExSize> wave{};
      readBody(bodyStart, body, wave);
      field(level, "FormatTag = ", Decimal(ReadLE16(wave, 0)));
      field(level, "Channels = ", Decimal(ReadLE16(wave, 2)));
      field(level, "SamplesPerSec = ", Decimal(ReadLE32(wave, 4)));
      field(level, "AvgBytesPerSec = ", Decimal(ReadLE32(wave, 8)));
      field(level, "BlockAlign = ", Decimal(ReadLE16(wave, 12)));
      field(level, "BitsPerSample = ", Decimal(ReadLE16(wave, 14)));
      field(level, "cbSize = ", Decimal(ReadLE16(wave, 16)));
    }
    add(centred(indent, "Fin du AVI Stream Format", "-"));
    add("");
  }

  // A 24-byte index header. qwBaseOffset is the 64-bit field at offset 12, shown as 16 hex digits.
  void describeIndexHeader(int level, std::uint64_t bodyStart, std::uint64_t body) {
    std::array<std::uint8_t, 24> header{};
    readBody(bodyStart, body, header);
    const std::string indent = Indent(level);
    add("");
    add(centred(indent, "Début d'un Index", "-"));
    field(level, "wLongsPerEntry = ", Hex(ReadLE16(header, 0), 4));
    field(level, "bIndexSubType = ", Decimal(ReadU8(header, 2)));
    field(level, "bIndexType = ", Decimal(ReadU8(header, 3)));
    field(level, "nEntriesInUse = ", Hex8(ReadLE32(header, 4)));
    field(level, "dwChunkId = ", FourCCToPrintable(ReadLE32(header, 8)));
    field(level, "qwBaseOffset = ", Hex(ReadLE64(header, 12), 16));
    field(level, "dwReserved_3 = ", Hex8(ReadLE32(header, 20)));
    add(centred(indent, "Fin de l'Index", "-"));
    add("");
  }

  // The entries are not listed; walking them only keeps the window answering on huge indexes.
  void describeOldIndex(int level, std::uint64_t body) {
    const std::string indent = Indent(level);
    add("");
    add(centred(indent, "Début d'un OldIndex", "-"));
    // A body of 160000 bytes gives 10000 entries and so three cancellation checks.
    const std::uint64_t entries = body / kIndexEntrySize;
    for (std::uint64_t done = 0; done < entries && !stopped_; done += kIndexEntriesBetweenEvents)
      if (cancelRequested()) break;
    add(centred(indent, "Fin de l'OldIndex", "-"));
    add("");
  }

  // An INFO text (software, creation date, ...): the body up to its terminating zero.
  void describeInfoText(int level, std::uint64_t bodyStart, std::uint64_t body) {
    // The text is capped at 4096 bytes. The string shrinks to what readAt actually gave and is
    // then cut at the first zero.
    constexpr std::uint64_t kLongestText = 4096;
    std::string bytes(static_cast<std::size_t>(std::min(body, kLongestText)), '\0');
    std::span<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
    bytes.resize(source_.readAt(bodyStart, out));
    if (const auto end = bytes.find('\0'); end != std::string::npos) bytes.resize(end);
    add(Indent(level) + "<i><COLOR Green>" + BytesToUtf8(bytes) + "</COLOR></i>");
  }

  ByteSource& source_;
  const RiffReportOptions& options_;
  const RegionalSettings& settings_;
  const std::uint64_t fileSize_;
  RiffReport report_;
  bool stopped_ = false;
  StreamKind lastStreamKind_ = StreamKind::Unknown;
};

}  // namespace

std::string ProgramNameAndVersion() { return std::string(KELVANE_PROGRAM_NAME) + " " + KELVANE_VERSION_TEXT; }

// Each call uses a fresh builder, so options and stream state never carry over between reports.
RiffReport BuildRiffReport(ByteSource& source, const std::string& path, const RiffReportOptions& options) {
  return ReportBuilder(source, options).build(path);
}

RiffReport BuildRiffReport(const std::string& path, const RiffReportOptions& options) {
  std::error_code error;
  // The error_code form does not throw: a failed check counts as a missing file and gives the
  // empty report.
  if (!std::filesystem::exists(path, error)) return {};
  FileByteSource source(path);
  return BuildRiffReport(source, path, options);
}

std::string RiffReportPlainText(const RiffReport& report) {
  std::string text;
  // Tags are stripped line by line, so each report line stays one text line.
  for (const std::string& line : report.lines) text += MarkupToPlainText(line) + "\n";
  return text;
}

}  // namespace kelvane
