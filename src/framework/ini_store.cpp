// The portable preferences store: an ini file beside the program, UTF-16 LE with a byte-order mark and CR LF line ends.
#include "framework/ini_store.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <vector>

#include "formats/temporary_files.h"
#include "framework/action_values.h"
#include "framework/preferences_lock.h"

namespace kelvane {

namespace {

// A line counts as a section header only if it starts with "[" and ends with "]" and has at least
// two characters. So "[]" is the root's header, and any "[x]" line ends the section above it.
bool IsSectionHeader(const QString& line) { return line.size() >= 2 && line.startsWith(u'[') && line.endsWith(u']'); }

QString HeaderFor(const QString& path) { return u'[' + path + u']'; }

bool HasLineBreak(const QString& text) { return text.contains(u'\r') || text.contains(u'\n'); }

// Splits on CR LF, a lone CR or a lone LF, and drops the empty piece after a final break.
// "a\r\nb\nc" gives "a", "b", "c", and "a\r\n" gives only "a", so the output of EncodeIniLines
// decodes to the same lines. "" gives no lines.
QStringList SplitLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  qsizetype position = 0;
  while (position < text.size()) {
    const QChar c = text[position];
    if (c == u'\r' || c == u'\n') {
      lines.append(text.mid(start, position - start));
      // A CR directly followed by LF is one break, not two, so no empty line appears between them.
      if (c == u'\r' && position + 1 < text.size() && text[position + 1] == u'\n') ++position;
      start = position + 1;
    }
    ++position;
  }
  if (start < text.size()) lines.append(text.mid(start));
  return lines;
}

// The map key for ValuesOfLines and Flush: lower-cased path and name joined by a newline. A
// newline can never occur in a name, so path "a" with name "b\nc" cannot meet path "a\nb" with
// name "c".
QString ValueKey(const QString& path, const QString& name) { return path.toLower() + u'\n' + name.toLower(); }

// The caller has already checked the mark it skips, so `skip` never exceeds the byte count.
// `valid` becomes false when the decoder met bytes it could not convert.
QString Decode(const QByteArray& bytes, QStringConverter::Encoding encoding, qsizetype skip, bool* valid) {
  QStringDecoder decoder(encoding, QStringConverter::Flag::ConvertInitialBom);
  QString text = decoder.decode(bytes.sliced(skip));
  if (valid) *valid = !decoder.hasError();
  return text;
}

}  // namespace

// Every line, the last one included, ends in CR LF after the FF FE mark. {"[]", "a=1"} becomes FF
// FE followed by the UTF-16 LE units of "[]\r\na=1\r\n".
QByteArray EncodeIniLines(const QStringList& lines) {
  QString text;
  for (const QString& line : lines) text += line + QStringLiteral("\r\n");
  QStringEncoder encoder(QStringConverter::Utf16LE);
  QByteArray bytes("\xFF\xFE", 2);
  bytes += QByteArray(encoder.encode(text));
  return bytes;
}

// The marks are tried in order FF FE, FE FF, EF BB BF, then unmarked UTF-8; Latin-1 is the
// fallback because it accepts any byte. Only the first branch can set `ownEncoding`, and an odd
// byte count there means a broken last unit.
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

// Load runs in the constructor, so `original_` holds the file's values before any change is made.
TIniPreferencesMan::TIniPreferencesMan(QString filePath) : filePath_(std::move(filePath)) { Load(); }

// Any pending changes are written as the store goes away. The error is dropped here, so callers
// that need it call Flush first.
TIniPreferencesMan::~TIniPreferencesMan() { WriteBack(); }

// A missing file is no error: the store starts with just the root header and counts as already in
// its own encoding, so adding a section alone is enough to create the file.
void TIniPreferencesMan::Load() {
  QFile file(filePath_);
  if (!file.exists()) {
    lines_ = {QStringLiteral("[]")};
    ownEncoding_ = true;
    return;
  }
  errno = 0;
  // On a failed open `lines_` stays empty and the errno is kept, so every later Flush returns that
  // error and never writes. EACCES stands in when the open set no errno.
  if (!file.open(QIODevice::ReadOnly)) {
    unreadable_ = true;
    unreadableError_ = errno != 0 ? errno : EACCES;
    ownEncoding_ = false;
    return;
  }
  lines_ = DecodeIniLines(file.readAll(), &ownEncoding_);
  // Taken only after a successful read. For a missing file `original_` stays empty, so every value
  // written later counts as new.
  original_ = ValuesOfLines();
}

// Lines before the first header are skipped, because `inSection` is false until a header has been
// seen.
QMap<QString, QString> TIniPreferencesMan::ValuesOfLines() const {
  QMap<QString, QString> values;
  QString section;
  bool inSection = false;
  for (const QString& line : lines_) {
    if (IsSectionHeader(line)) {
      section = line.mid(1, line.size() - 2);
      inSection = true;
      continue;
    }
    const qsizetype equals = line.indexOf(u'=');
    // The first line of that name in a section is the one read.
    if (inSection && equals >= 0 && !values.contains(ValueKey(section, line.left(equals))))
      values.insert(ValueKey(section, line.left(equals)), line.mid(equals + 1));
  }
  return values;
}

// Flush merges this store's changes into the file as it is on disk now. It rereads the file under
// the lock, swaps `lines_` for the fresh lines and replays `operations_` onto them. On a failed
// write it restores the previous lines, encoding flag and operations, so a later Flush can try
// again.
std::error_code TIniPreferencesMan::Flush() {
  if (unreadable_) return {unreadableError_, std::generic_category()};
  // Nothing to do: no value was touched, and added sections alone are not worth rewriting a file
  // kept in another encoding.
  if (!valuesChanged_ && !(sectionsChanged_ && ownEncoding_)) return {};
  // The values this store changed: one written back as it was read is no change, and does not undo
  // another run's change to it.
  const QMap<QString, QString> now = ValuesOfLines();
  // A key counts as changed when it exists on one side only, or on both with different texts.
  // Writing "x", then deleting it, when it was absent at load leaves it absent on both sides, so
  // both operations are skipped.
  const auto changed = [&](const Operation& operation) {
    const QString key = ValueKey(operation.path, operation.name);
    const auto before = original_.find(key);
    const auto after = now.find(key);
    if ((before == original_.end()) != (after == now.end())) return true;
    return before != original_.end() && *before != *after;
  };

  const PreferencesStoreLock lock(filePath_);
  QStringList fresh = {QStringLiteral("[]")};
  bool freshOwnEncoding = true;
  QFile file(filePath_);
  if (file.exists()) {
    errno = 0;
    // The lock is released by its destructor on this early return.
    if (!file.open(QIODevice::ReadOnly)) return {errno != 0 ? errno : EACCES, std::generic_category()};
    fresh = DecodeIniLines(file.readAll(), &freshOwnEncoding);
    file.close();
  }
  const QStringList mine = lines_;
  const QString currentPath = path_;
  const bool mineOwnEncoding = ownEncoding_;
  // Moved out because the replay below calls EnsureSection, which pushes new AddSection entries
  // onto `operations_`. Those are cleared after a successful write.
  const std::vector<Operation> operations = std::move(operations_);
  operations_.clear();
  lines_ = fresh;
  ownEncoding_ = freshOwnEncoding;
  bool sectionAdded = false;
  bool valueChanged = false;
  for (const Operation& operation : operations) {
    if (operation.kind == Operation::Kind::AddSection) {
      // A section some other writer already added is not appended a second time.
      if (FindSection(operation.path) >= 0) continue;
      EnsureSection(operation.path);
      sectionAdded = true;
      continue;
    }
    if (!changed(operation)) continue;
    valueChanged = true;
    // A Delete also passes through EnsureSection, so its section can appear in the fresh lines
    // even when the value is not there.
    const qsizetype header = EnsureSection(operation.path);
    const qsizetype existing = FindValueLine(header, operation.name);
    if (operation.kind == Operation::Kind::Delete) {
      if (existing >= 0) lines_.removeAt(existing);
    } else if (existing >= 0) {
      lines_[existing] = operation.name + u'=' + operation.text;
    } else {
      lines_.insert(SectionEnd(header), operation.name + u'=' + operation.text);
    }
  }
  // Keeps the open key across the replay, so later reads and writes address the same section.
  path_ = currentPath;
  std::error_code error;
  // Same rule as the early return, but judged on what actually differed after the merge and on the
  // fresh file's encoding.
  if (valueChanged || (sectionAdded && ownEncoding_)) {
    const std::filesystem::path path(QFile::encodeName(filePath_).toStdString());
    // The sweep runs in the ini file's folder, or in "." when the path names no folder.
    SweepAbandonedTemporaries(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
    const QByteArray bytes = EncodeIniLines(lines_);
    error = WriteFileAtomically(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  }
  if (error) {
    lines_ = mine;
    ownEncoding_ = mineOwnEncoding;
    operations_ = operations;
    return error;
  }
  // From here on, `lines_` is what the file holds, so the next Flush compares against these
  // values.
  original_ = ValuesOfLines();
  operations_.clear();
  valuesChanged_ = false;
  sectionsChanged_ = false;
  // The file was just rewritten in the store's own encoding. When nothing was written,
  // `ownEncoding_` keeps the encoding found in the fresh read.
  if (valueChanged || sectionAdded) ownEncoding_ = true;
  return {};
}

// Returns the first line that equals the header, ignoring case, or -1 when there is none.
qsizetype TIniPreferencesMan::FindSection(const QString& path) const {
  const QString header = HeaderFor(path);
  for (qsizetype index = 0; index < lines_.size(); ++index) {
    if (lines_[index].compare(header, Qt::CaseInsensitive) == 0) return index;
  }
  return -1;
}

// A new section goes at the end of the file, after an empty line. The call also records an
// AddSection so that Flush can replay it, and it returns the header's index.
qsizetype TIniPreferencesMan::EnsureSection(const QString& path) {
  const qsizetype found = FindSection(path);
  if (found >= 0) return found;
  lines_.append(QString());
  lines_.append(HeaderFor(path));
  sectionsChanged_ = true;
  operations_.push_back({Operation::Kind::AddSection, path, {}, {}});
  return lines_.size() - 1;
}

// Returns the index of the next header, or the line count. For lines "[]", "a=1", "", "[x]" and
// header 0 this is 3, so an insert there lands after the blank line and just before "[x]".
qsizetype TIniPreferencesMan::SectionEnd(qsizetype header) const {
  qsizetype index = header + 1;
  while (index < lines_.size() && !IsSectionHeader(lines_[index])) ++index;
  return index;
}

// The name is everything before the first "=" of a line, compared without regard to case. Lines
// without "=" are skipped, and the first match wins.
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

// The text is everything after the first "=", so the line "a=b=c" gives the value "b=c" for the
// name "a".
bool TIniPreferencesMan::FindValue(const QString& name, QString& text) const {
  const qsizetype line = FindValueLine(FindSection(path_), name);
  if (line < 0) return false;
  text = lines_[line].mid(lines_[line].indexOf(u'=') + 1);
  return true;
}

// Returns names in file order, with any duplicates kept. A missing section gives an empty list and
// still succeeds.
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

// With `path_` "a", the sections "[a\b]" and "[a\b\c]" give "b" and "b\c", compared without regard
// to case.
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
  // An empty name leaves the current key unchanged.
  if (name.isEmpty()) return true;
  const QString path = ChildPath(name);
  // Even a key opened only to read is created in `lines_`. OpenCompoundForRead in the preferences
  // component depends on checking KeyExists before calling this.
  EnsureSection(path);
  path_ = path;
  return true;
}

bool TIniPreferencesMan::CloseKey() {
  path_ = ParentPath();
  return true;
}

bool TIniPreferencesMan::WriteString(const QString& name, const QString& text) {
  // Because ReadString cuts the text at the first "=", a name containing "=" could never be read
  // back. A line break in a name or text would split the entry into separate lines.
  if (name.isEmpty() || name.contains(u'=') || HasLineBreak(name) || HasLineBreak(text)) return false;
  const qsizetype header = EnsureSection(path_);
  const QString line = name + u'=' + text;
  const qsizetype existing = FindValueLine(header, name);
  if (existing >= 0)
    lines_[existing] = line;
  else
    lines_.insert(SectionEnd(header), line);
  valuesChanged_ = true;
  // The operation is recorded under the key that is current at the time of the write.
  operations_.push_back({Operation::Kind::Write, path_, name, text});
  return true;
}

bool TIniPreferencesMan::ReadString(const QString& name, QString& text) { return FindValue(name, text); }

// Only the first line matching the name is removed. A missing value gives false and records
// nothing.
bool TIniPreferencesMan::DeleteValue(const QString& name) {
  const qsizetype line = FindValueLine(FindSection(path_), name);
  if (line < 0) return false;
  lines_.removeAt(line);
  valuesChanged_ = true;
  operations_.push_back({Operation::Kind::Delete, path_, name, {}});
  return true;
}

bool TIniPreferencesMan::WriteBool(const QString& name, bool value) {
  return WriteString(name, value ? QStringLiteral("True") : QStringLiteral("False"));
}

bool TIniPreferencesMan::ReadBool(const QString& name, bool& value) {
  QString text;
  if (!FindValue(name, text)) return false;
  // The comparison is exact and case-sensitive, so "true" or "TRUE" are not read as booleans.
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
  // Accepts base 10 only. A trailing character such as "12a", or a number outside the int range,
  // fails and leaves `value` untouched.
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

// Unlike OpenKey, this only looks and never creates the section.
bool TIniPreferencesMan::KeyExists(const QString& name) { return !name.isEmpty() && FindSection(ChildPath(name)) >= 0; }

}  // namespace kelvane
