// The portable preferences store: an ini file beside the program, UTF-16 LE with a byte-order mark and CR LF line ends.
#include "framework/ini_store.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include "framework/action_values.h"

namespace kelvane {

namespace {

bool IsSectionHeader(const QString& line) { return line.size() >= 2 && line.startsWith(u'[') && line.endsWith(u']'); }

QString HeaderFor(const QString& path) { return u'[' + path + u']'; }

bool HasLineBreak(const QString& text) { return text.contains(u'\r') || text.contains(u'\n'); }

QStringList SplitLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  qsizetype position = 0;
  while (position < text.size()) {
    const QChar c = text[position];
    if (c == u'\r' || c == u'\n') {
      lines.append(text.mid(start, position - start));
      if (c == u'\r' && position + 1 < text.size() && text[position + 1] == u'\n') ++position;
      start = position + 1;
    }
    ++position;
  }
  if (start < text.size()) lines.append(text.mid(start));
  return lines;
}

QString Decode(const QByteArray& bytes, QStringConverter::Encoding encoding, qsizetype skip, bool* valid) {
  QStringDecoder decoder(encoding, QStringConverter::Flag::ConvertInitialBom);
  QString text = decoder.decode(bytes.sliced(skip));
  if (valid) *valid = !decoder.hasError();
  return text;
}

}  // namespace

QByteArray EncodeIniLines(const QStringList& lines) {
  QString text;
  for (const QString& line : lines) text += line + QStringLiteral("\r\n");
  QStringEncoder encoder(QStringConverter::Utf16LE);
  QByteArray bytes("\xFF\xFE", 2);
  bytes += QByteArray(encoder.encode(text));
  return bytes;
}

QStringList DecodeIniLines(const QByteArray& bytes, bool* ownEncoding) {
  if (ownEncoding) *ownEncoding = false;
  const auto starts = [&bytes](const char* mark, qsizetype size) { return bytes.startsWith(QByteArray(mark, size)); };
  if (starts("\xFF\xFE", 2)) {
    bool valid = false;
    const QString text = Decode(bytes, QStringConverter::Utf16LE, 2, &valid);
    if (ownEncoding) *ownEncoding = valid && (bytes.size() % 2 == 0);
    return SplitLines(text);
  }
  if (starts("\xFE\xFF", 2)) return SplitLines(Decode(bytes, QStringConverter::Utf16BE, 2, nullptr));
  if (starts("\xEF\xBB\xBF", 3)) return SplitLines(Decode(bytes, QStringConverter::Utf8, 3, nullptr));
  bool valid = false;
  const QString utf8 = Decode(bytes, QStringConverter::Utf8, 0, &valid);
  if (valid) return SplitLines(utf8);
  return SplitLines(QString::fromLatin1(bytes));
}

TIniPreferencesMan::TIniPreferencesMan(QString filePath) : filePath_(std::move(filePath)) { Load(); }

TIniPreferencesMan::~TIniPreferencesMan() { WriteBack(); }

void TIniPreferencesMan::Load() {
  QFile file(filePath_);
  if (!file.exists()) {
    lines_ = {QStringLiteral("[]")};
    ownEncoding_ = true;
    return;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    unreadable_ = true;
    ownEncoding_ = false;
    return;
  }
  lines_ = DecodeIniLines(file.readAll(), &ownEncoding_);
}

bool TIniPreferencesMan::WriteBack() {
  if (unreadable_) return false;
  if (!valuesChanged_ && !(sectionsChanged_ && ownEncoding_)) return true;
  QSaveFile file(filePath_);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(EncodeIniLines(lines_));
  if (!file.commit()) return false;
  valuesChanged_ = false;
  sectionsChanged_ = false;
  ownEncoding_ = true;
  return true;
}

qsizetype TIniPreferencesMan::FindSection(const QString& path) const {
  const QString header = HeaderFor(path);
  for (qsizetype index = 0; index < lines_.size(); ++index) {
    if (lines_[index].compare(header, Qt::CaseInsensitive) == 0) return index;
  }
  return -1;
}

qsizetype TIniPreferencesMan::EnsureSection(const QString& path) {
  const qsizetype found = FindSection(path);
  if (found >= 0) return found;
  lines_.append(QString());
  lines_.append(HeaderFor(path));
  sectionsChanged_ = true;
  return lines_.size() - 1;
}

qsizetype TIniPreferencesMan::SectionEnd(qsizetype header) const {
  qsizetype index = header + 1;
  while (index < lines_.size() && !IsSectionHeader(lines_[index])) ++index;
  return index;
}

qsizetype TIniPreferencesMan::FindValueLine(qsizetype header, const QString& name) const {
  if (header < 0) return -1;
  const qsizetype end = SectionEnd(header);
  for (qsizetype index = header + 1; index < end; ++index) {
    const QString& line = lines_[index];
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0) continue;
    if (QStringView(line).left(equals).compare(name, Qt::CaseInsensitive) == 0) return index;
  }
  return -1;
}

bool TIniPreferencesMan::FindValue(const QString& name, QString& text) const {
  const qsizetype line = FindValueLine(FindSection(path_), name);
  if (line < 0) return false;
  text = lines_[line].mid(lines_[line].indexOf(u'=') + 1);
  return true;
}

bool TIniPreferencesMan::GetValueNames(QStringList& names) {
  names.clear();
  const qsizetype header = FindSection(path_);
  if (header < 0) return true;
  const qsizetype end = SectionEnd(header);
  for (qsizetype index = header + 1; index < end; ++index) {
    const qsizetype equals = lines_[index].indexOf(u'=');
    if (equals >= 0) names.append(lines_[index].left(equals));
  }
  return true;
}

bool TIniPreferencesMan::GetKeyNames(QStringList& names) {
  names.clear();
  for (const QString& line : lines_) {
    if (!IsSectionHeader(line) || line == u"[]") continue;
    const QString inner = line.mid(1, line.size() - 2);
    if (path_.isEmpty()) {
      names.append(inner);
      continue;
    }
    const QString prefix = path_ + u'\\';
    if (inner.startsWith(prefix, Qt::CaseInsensitive)) names.append(inner.mid(prefix.size()));
  }
  return true;
}

bool TIniPreferencesMan::OpenKey(const QString& name, bool /*create*/) {
  if (name.isEmpty()) return true;
  const QString path = ChildPath(name);
  EnsureSection(path);
  path_ = path;
  return true;
}

bool TIniPreferencesMan::CloseKey() {
  path_ = ParentPath();
  return true;
}

bool TIniPreferencesMan::WriteString(const QString& name, const QString& text) {
  if (name.isEmpty() || name.contains(u'=') || HasLineBreak(name) || HasLineBreak(text)) return false;
  const qsizetype header = EnsureSection(path_);
  const QString line = name + u'=' + text;
  const qsizetype existing = FindValueLine(header, name);
  if (existing >= 0)
    lines_[existing] = line;
  else
    lines_.insert(SectionEnd(header), line);
  valuesChanged_ = true;
  return true;
}

bool TIniPreferencesMan::ReadString(const QString& name, QString& text) { return FindValue(name, text); }

bool TIniPreferencesMan::DeleteValue(const QString& name) {
  const qsizetype line = FindValueLine(FindSection(path_), name);
  if (line < 0) return false;
  lines_.removeAt(line);
  valuesChanged_ = true;
  return true;
}

bool TIniPreferencesMan::WriteBool(const QString& name, bool value) {
  return WriteString(name, value ? QStringLiteral("True") : QStringLiteral("False"));
}

bool TIniPreferencesMan::ReadBool(const QString& name, bool& value) {
  QString text;
  if (!FindValue(name, text)) return false;
  if (text == u"True") {
    value = true;
    return true;
  }
  if (text == u"False") {
    value = false;
    return true;
  }
  return false;
}

bool TIniPreferencesMan::WriteInteger(const QString& name, int value) { return WriteString(name, QString::number(value)); }

bool TIniPreferencesMan::ReadInteger(const QString& name, int& value) {
  QString text;
  if (!FindValue(name, text)) return false;
  bool ok = false;
  const int number = text.toInt(&ok, 10);
  if (!ok) return false;
  value = number;
  return true;
}

bool TIniPreferencesMan::WriteFloat(const QString& name, double value) { return WriteString(name, FloatToText(value)); }

bool TIniPreferencesMan::ReadFloat(const QString& name, double& value) {
  QString text;
  if (!FindValue(name, text)) return false;
  const auto number = FloatFromText(text);
  if (!number) return false;
  value = *number;
  return true;
}

bool TIniPreferencesMan::KeyExists(const QString& name) { return !name.isEmpty() && FindSection(ChildPath(name)) >= 0; }

}  // namespace kelvane
