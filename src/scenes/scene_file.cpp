// The .scn layout: a fixed object-archive header, the video path, a count, then one record per scene.
#include "scenes/scene_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>
#include <cerrno>

#include "formats/system_error_text.h"

namespace kelvane {
namespace {

// Little-endian, low byte first: 0x1234 is written as 34 12, the order in which ArchiveReader::U16
// reads it back.
void AppendU16(QByteArray& bytes, std::uint16_t value) {
  bytes.append(static_cast<char>(value & 0xFF));
  bytes.append(static_cast<char>(value >> 8));
}

// Four bytes, lowest first. 0x00000102 becomes 02 01 00 00, which is what ArchiveReader::U32
// expects.
void AppendU32(QByteArray& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Each value is cut to its low byte, and the bytes are written in the order given.
void AppendFixed(QByteArray& bytes, std::initializer_list<int> values) {
  for (int value : values) bytes.append(static_cast<char>(value));
}

// FF FE FF, a one-byte count of UTF-16 code units, then the code units (little-endian).
void AppendWide(QByteArray& bytes, const QString& text) {
  // The count has to fit in one byte and stay below 255, a count ArchiveReader::String refuses. A
  // 300-unit text is written as its first 254 units.
  const QString kept = text.left(kLongestSceneText);
  AppendFixed(bytes, {0xFF, 0xFE, 0xFF});
  bytes.append(static_cast<char>(kept.size()));
  for (QChar c : kept) AppendU16(bytes, c.unicode());
}

// Title and subtitle are stored as one text joined by CR LF, and SplitTitle separates them again
// on reading.
QString SceneText(const TSceneClass& scene) { return scene.Title + QStringLiteral("\r\n") + scene.Subtitle; }

// The first record carries the class headers and the video path, and always stores frame 0 as its
// start. Later records store a start and a length. The flag bytes a and b tell the reader whether
// the optional offset and text follow, in that order.
QByteArray SceneRecord(const TSceneClass& scene, bool first, const QString& videoPath) {
  const bool hasText = !scene.Title.isEmpty() || !scene.Subtitle.isEmpty();
  const bool hasOffset = scene.ThumbnailOffset != 0;
  const int a = hasText ? 0x80 : 0x00;
  const int b = hasOffset ? 0x40 : 0x00;
  QByteArray bytes;
  if (first) {
    // ReadSceneFile reads these bytes, and those before them, in one 26-byte read, then takes a
    // and b from offsets 21 and 22 of it.
    AppendFixed(bytes, {0xFF, 0xFF, 0x01, 0x00, 0x04, 0x00});
    bytes.append("Clip");
    AppendFixed(bytes, {0x50, a, b, 0x00});
    AppendFixed(bytes, {0xFF, 0xFF, 0x01, 0x00, 0x05, 0x00});
    bytes.append("Scene");
    AppendFixed(bytes, {0x00});
    AppendU32(bytes, 0);
    AppendU32(bytes, scene.EndFrame);
    AppendFixed(bytes, {0x00, 0x00, 0x00, 0x00, 0x01, 0x80});
    AppendWide(bytes, videoPath);
    AppendU32(bytes, 0);
    AppendU32(bytes, 0);
    AppendU32(bytes, scene.EndFrame);
  } else {
    // An end before the start gives length 0 rather than a wrapped value. With FirstFrame 100 and
    // EndFrame 250 the length is 150, and the reader rebuilds the end as 100 + 150.
    const std::uint32_t length = scene.EndFrame >= scene.FirstFrame ? scene.EndFrame - scene.FirstFrame : 0;
    // The reader takes a and b from bytes 3 and 4 of these eight.
    AppendFixed(bytes, {0x03, 0x80, 0xF0, a, b, 0x00, 0x05, 0x80});
    // An empty wide string, FF FE FF 00, which String consumes as four bytes and returns as empty.
    AppendWide(bytes, QString());
    AppendU32(bytes, scene.FirstFrame);
    AppendU32(bytes, length);
    AppendFixed(bytes, {0x00, 0x00, 0x00, 0x00, 0x07, 0x00});
    AppendU32(bytes, scene.FirstFrame);
    AppendU32(bytes, length);
    AppendU32(bytes, scene.FirstFrame);
  }
  // The order matters: ReadOptionalFields reads the offset before the text.
  if (hasOffset) AppendU32(bytes, static_cast<std::uint32_t>(scene.ThumbnailOffset));
  if (hasText) AppendWide(bytes, SceneText(scene));
  return bytes;
}

// Reads the archive's fields; every read after a short one fails.
class ArchiveReader {
 public:
  explicit ArchiveReader(QFile& file) : file_(file) {}
  bool ok() const { return ok_; }

  // After one short read, ok_ stays false and every later read returns nothing without touching
  // the file. Callers can chain reads and check ok() once.
  QByteArray Bytes(qint64 count) {
    if (!ok_) return {};
    QByteArray bytes = file_.read(count);
    if (bytes.size() != count) ok_ = false;
    return bytes;
  }
  std::uint8_t U8() {
    const QByteArray b = Bytes(1);
    // After a failure the value is 0, never the contents of an empty array.
    return ok_ ? static_cast<std::uint8_t>(b[0]) : 0;
  }
  std::uint16_t U16() {
    const QByteArray b = Bytes(2);
    return ok_ ? static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[0]) | (static_cast<std::uint8_t>(b[1]) << 8)) : 0;
  }
  std::uint32_t U32() {
    const QByteArray b = Bytes(4);
    if (!ok_) return 0;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[i])) << (8 * i);
    return value;
  }
  // The archive's string forms: narrow (one- or two-byte length) or wide (FF FE FF + count).
  QString String() {
    // A first byte of 0 is an empty string, and 1 to 254 is the length of a narrow text. A first
    // byte of 255 means a 16-bit marker follows: up to 1023 it is a narrow length, and 0xFFFE is
    // the wide form AppendWide writes.
    const std::uint8_t first = U8();
    if (!ok_ || first == 0) return {};
    if (first < 255) return Narrow(first);
    const std::uint16_t marker = U16();
    if (!ok_ || marker == 0) return {};
    if (marker <= 1023) return Narrow(marker);
    // Any other marker gives an empty string without reading further and without marking a
    // failure.
    if (marker != 0xFFFE) return {};
    const std::uint8_t count = U8();
    // A count of 0 gives an empty string after four bytes. A count of 255 is refused, and
    // AppendWide never writes it.
    if (!ok_ || count == 0 || count == 255) return {};
    const QByteArray units = Bytes(2 * count);
    if (!ok_) return {};
    QString text;
    for (int i = 0; i < count; ++i)
      text.append(QChar(static_cast<char16_t>(static_cast<std::uint8_t>(units[2 * i]) |
                                              (static_cast<std::uint8_t>(units[2 * i + 1]) << 8))));
    return text;
  }

 private:
  QString Narrow(qint64 length) {
    const QByteArray bytes = Bytes(length);
    // Narrow texts are decoded in the local 8-bit codeset.
    return ok_ ? QString::fromLocal8Bit(bytes) : QString();
  }

  QFile& file_;
  bool ok_ = true;
};

void ReadOptionalFields(ArchiveReader& reader, TSceneClass& scene, std::uint8_t a, std::uint8_t b) {
  // Bit 0x40 of b marks a stored thumbnail offset, and bit 0x80 of a marks a stored text. Without
  // them the offset becomes 0 and the titles are left untouched.
  scene.ThumbnailOffset = (b & 0x40) ? static_cast<std::int32_t>(reader.U32()) : 0;
  if (a & 0x80) SplitTitle(reader.String(), scene.Title, scene.Subtitle);
}

}  // namespace

bool TwriteScene::Open(const QString& videoPath) {
  videoPath_ = videoPath;
  path_ = ChangeExt(videoPath, QStringLiteral(".scn"));
  count_ = 0;
  bytes_.clear();
  // A true result from Begin means the temporary could not be started; the header is then not
  // built.
  if (file_.Begin(std::filesystem::path(QFile::encodeName(path_).toStdString()))) return false;
  AppendFixed(bytes_, {0x63, 0x26, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x0A, 0x00});
  bytes_.append("SourceTape");
  AppendWide(bytes_, videoPath);
  AppendFixed(bytes_, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00});
  // AddScene patches the two count bytes at this offset after each scene.
  countOffset_ = bytes_.size();
  return true;
}

void TwriteScene::AddScene(const TSceneClass& scene) {
  if (!file_.isOpen()) return;
  if (count_ == 0xFFFF) return;  // the count field holds no more
  // The count bytes are only appended with the first scene; until then countOffset_ points at the
  // end of the buffer.
  if (count_ == 0) AppendU16(bytes_, 0);
  bytes_ += SceneRecord(scene, count_ == 0, videoPath_);
  ++count_;
  // The count is rewritten little-endian in place, so after 300 scenes the bytes are 2C 01.
  bytes_[countOffset_] = static_cast<char>(count_ & 0xFF);
  bytes_[countOffset_ + 1] = static_cast<char>(count_ >> 8);
}

bool TwriteScene::Close() {
  if (!file_.isOpen()) return !file_.error();
  // The whole buffer is handed over at once here; nothing reaches the file before Close.
  file_.Append(std::string_view(bytes_.constData(), static_cast<std::size_t>(bytes_.size())));
  bytes_.clear();
  return !file_.Finish();
}

bool ReadSceneFile(const QString& path, SceneList& list, QStringList* captions, const SceneVideo* video,
                   QString* failure) {
  list.clear();
  if (captions) captions->clear();
  QString ignored;
  QString& reason = failure ? *failure : ignored;
  reason.clear();
  QFile file(path);
  // The descriptor is opened directly so that a failure leaves errno for the message. It is then
  // given to QFile, which closes it through AutoCloseHandle.
  const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    reason = QString::fromStdString(SystemErrorText(errno));
    return false;
  }
  if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(descriptor);
    reason = file.errorString();
    return false;
  }
  ArchiveReader reader(file);
  // Every way out below that is not a success is a short read: the file ends too soon.
  const auto truncated = [&reason] {
    reason = QStringLiteral("Fichier de scènes incomplet ou endommagé");
    return false;
  };
  auto append = [&](std::unique_ptr<TSceneClass> scene) {
    if (captions) captions->append(SceneCaption(*scene));
    list.push_back(std::move(scene));
  };
  // These reads take the 24 bytes Open writes and the video path. The next 26 bytes hold the count
  // at offsets 8 and 9 and the first record's flags at 21 and 22.
  reader.Bytes(24);
  reader.String();
  const QByteArray head = reader.Bytes(26);
  if (!reader.ok()) return truncated();
  const int count = static_cast<std::uint8_t>(head[8]) | (static_cast<std::uint8_t>(head[9]) << 8);
  const auto a = static_cast<std::uint8_t>(head[21]);
  const auto b = static_cast<std::uint8_t>(head[22]);
  // This is the rest of the first record's class header; the string read next is its single 0
  // byte.
  reader.Bytes(9);
  reader.String();
  reader.U32();
  const std::uint32_t end = reader.U32();
  if (!reader.ok()) return truncated();
  // The first scene is rebuilt from frame 0, the start the writer stores for it.
  auto first = std::make_unique<TSceneClass>(0, end, video);
  first->Number = 1;
  reader.Bytes(6);
  reader.String();
  reader.U32();
  reader.U32();
  reader.U32();
  ReadOptionalFields(reader, *first, a, b);
  if (!reader.ok()) return truncated();
  append(std::move(first));
  // Record 1 is read even when the count is 0 or 1. Numbering continues from 2, so Number follows
  // the order of the file.
  for (int number = 2; number <= count; ++number) {
    const QByteArray flags = reader.Bytes(8);
    if (!reader.ok()) return truncated();
    const auto fa = static_cast<std::uint8_t>(flags[3]);
    const auto fb = static_cast<std::uint8_t>(flags[4]);
    reader.String();
    const std::uint32_t start = reader.U32();
    const std::uint32_t length = reader.U32();
    reader.Bytes(6);
    reader.U32();
    reader.U32();
    reader.U32();
    if (!reader.ok()) return truncated();
    auto scene = std::make_unique<TSceneClass>(start, start + length, video);
    scene->Number = number;
    ReadOptionalFields(reader, *scene, fa, fb);
    if (!reader.ok()) return truncated();
    append(std::move(scene));
  }
  return true;
}

}  // namespace kelvane
