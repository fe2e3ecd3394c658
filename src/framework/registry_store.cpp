// The normal preferences store: a per-user typed key tree (QSettings' native file, ~/.config/Morvik/<title>.conf).
#include "framework/registry_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "formats/temporary_files.h"
#include "framework/preferences_lock.h"

namespace kelvane {

namespace {

// The entry that keeps a key without values in existence.
const QString kKeyMarker = QStringLiteral(".key");

// A name with "/" would reach into a deeper group of the flat key map and one with "\" into a
// sub-key, so both are refused along with the empty name.
bool ValidName(const QString& name) { return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\'); }

// Key paths use "\" between parts and the value map uses "/", so "a\b" becomes the group "a/b".
QString GroupOf(const QString& path) {
  QString group = path;
  group.replace(u'\\', u'/');
  return group;
}

std::filesystem::path FileSystemPath(const QString& path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

// The whole file, or nothing for a file that is not there; an error for one that cannot be read.
std::error_code ReadWholeText(const QString& path, QByteArray& text) {
  text.clear();
  QFile file(path);
  if (!file.exists()) return {};
  errno = 0;
  if (!file.open(QIODevice::ReadOnly)) return {errno != 0 ? errno : EACCES, std::generic_category()};
  text = file.readAll();
  if (file.error() != QFileDevice::NoError) return {errno != 0 ? errno : EIO, std::generic_category()};
  return {};
}

// Whether two values read back the same: a text and the number it spells are one value.
bool SameStoredValue(const std::optional<QVariant>& left, const std::optional<QVariant>& right) {
  // Two absent values are the same, and an absent one never matches a present one.
  if (!left || !right) return !left && !right;
  // Values are sorted into four kinds: invalid, bytes (floats), lists, and everything else
  // compared as text. So an integer 5 written over the text "5" read from the file is no change.
  const auto kind = [](const QVariant& value) {
    if (!value.isValid()) return 0;
    if (value.typeId() == QMetaType::QByteArray) return 1;
    if (value.typeId() == QMetaType::QStringList) return 2;
    return 3;
  };
  if (kind(*left) != kind(*right)) return false;
  switch (kind(*left)) {
    case 0: return true;
    case 1: return left->toByteArray() == right->toByteArray();
    case 2: return left->toStringList() == right->toStringList();
    default: return left->toString() == right->toString();
  }
}

std::optional<QVariant> ValueIn(const SettingsValues& values, const QString& key) {
  const auto found = values.find(key);
  if (found == values.end()) return std::nullopt;
  return *found;
}

}  // namespace

// Digit runs are compared by value with leading zeros dropped. In "String2" against "String10",
// the runs "2" and "10" differ in length, so the shorter one is smaller and the result is true.
bool NaturalLess(const QString& left, const QString& right) {
  qsizetype i = 0;
  qsizetype j = 0;
  while (i < left.size() && j < right.size()) {
    if (left[i].isDigit() && right[j].isDigit()) {
      qsizetype endLeft = i;
      while (endLeft < left.size() && left[endLeft].isDigit()) ++endLeft;
      qsizetype endRight = j;
      while (endRight < right.size() && right[endRight].isDigit()) ++endRight;
      QStringView digitsLeft = QStringView(left).sliced(i, endLeft - i);
      QStringView digitsRight = QStringView(right).sliced(j, endRight - j);
      while (digitsLeft.size() > 1 && digitsLeft.front() == u'0') digitsLeft = digitsLeft.sliced(1);
      while (digitsRight.size() > 1 && digitsRight.front() == u'0') digitsRight = digitsRight.sliced(1);
      // Once leading zeros are gone, the longer run is the bigger number; runs of equal length
      // compare digit by digit like numbers. "007" and "7" are equal, and comparison goes on after
      // them.
      if (digitsLeft.size() != digitsRight.size()) return digitsLeft.size() < digitsRight.size();
      const int order = digitsLeft.compare(digitsRight);
      if (order != 0) return order < 0;
      i = endLeft;
      j = endRight;
      continue;
    }
    // Case-folded, so "a" and "A" are equal here and "a" < "B".
    const QChar a = left[i].toCaseFolded();
    const QChar b = right[j].toCaseFolded();
    if (a != b) return a < b;
    ++i;
    ++j;
  }
  // When one name ends first, the shorter remainder is less: "ab" against "abc" gives 0 < 1. Equal
  // names give false both ways.
  return (left.size() - i) < (right.size() - j);
}

// The folder and an empty file are made at once, so the key exists and KeyExists and
// DeleteRegistryKey see it. When the read fails, the store starts empty.
TRegPreferencesMan::TRegPreferencesMan(const QString& keyFilePath) : filePath_(keyFilePath) {
  const QFileInfo info(keyFilePath);
  QDir().mkpath(info.absolutePath());
  // The key exists from now on, even before anything is written in it.
  if (!info.exists()) {
    QFile file(keyFilePath);
    if (file.open(QIODevice::WriteOnly)) file.close();
  }
  QByteArray text;
  if (!ReadWholeText(keyFilePath, text)) values_ = ParseSettingsText(text);
  original_ = values_;
}

// Errors from this last write are not reported; callers who need them call Flush first.
TRegPreferencesMan::~TRegPreferencesMan() { Flush(); }

// Only touched keys whose value differs from the file's are written. For example, "Width" read as
// "5" and written back as 5 is skipped, so another run's later "Width" in the file stays.
std::error_code TRegPreferencesMan::Flush() {
  QList<SettingsChange> changes;
  for (const QString& key : touched_) {
    const std::optional<QVariant> now = ValueIn(values_, key);
    if (!SameStoredValue(now, ValueIn(original_, key))) changes.append({key, now});
  }
  // Nothing changed: no lock is taken and the file is not read.
  if (changes.isEmpty()) {
    touched_.clear();
    return {};
  }
  // Another run may have changed other values since this store read the file: they are kept.
  const PreferencesStoreLock lock(filePath_);
  QByteArray text;
  // The file is read again under the lock so that values other runs wrote since the constructor
  // are merged, not overwritten.
  if (const std::error_code error = ReadWholeText(filePath_, text)) return error;
  const std::filesystem::path path = FileSystemPath(filePath_);
  SweepAbandonedTemporaries(path.parent_path());
  const QByteArray changed = ChangeSettingsText(text, changes);
  // On failure original_ and touched_ stay as they were, so the next Flush or the destructor tries
  // the same changes again.
  if (const std::error_code error =
          WriteFileAtomically(path, std::string_view(changed.constData(), static_cast<std::size_t>(changed.size()))))
    return error;
  // original_ now matches the file, so a later Flush sees these keys as unchanged.
  for (const auto& [key, value] : changes) {
    if (value)
      original_.insert(key, *value);
    else
      original_.remove(key);
  }
  touched_.clear();
  return {};
}

void TRegPreferencesMan::Set(const QString& key, const QVariant& value) {
  values_.insert(key, value);
  touched_.insert(key);
}

void TRegPreferencesMan::Remove(const QString& key) {
  values_.remove(key);
  touched_.insert(key);
}

// values_ is ordered, so entries under the prefix follow lowerBound in a row. At the root the
// prefix is empty and every entry matches. Only direct values count, minus the key marker.
QStringList TRegPreferencesMan::ChildKeys(const QString& path) const {
  const QString prefix = path.isEmpty() ? QString() : GroupOf(path) + u'/';
  QStringList keys;
  for (auto entry = values_.lowerBound(prefix); entry != values_.end() && entry.key().startsWith(prefix); ++entry) {
    const QString rest = entry.key().mid(prefix.size());
    if (!rest.contains(u'/') && rest != kKeyMarker) keys.append(rest);
  }
  return keys;
}

// The first part of each deeper entry is a sub-key; the marker entry "a/.key" makes an empty key
// "a" show up here.
QStringList TRegPreferencesMan::ChildGroups(const QString& path) const {
  const QString prefix = path.isEmpty() ? QString() : GroupOf(path) + u'/';
  QStringList groups;
  for (auto entry = values_.lowerBound(prefix); entry != values_.end() && entry.key().startsWith(prefix); ++entry) {
    const QString rest = entry.key().mid(prefix.size());
    const qsizetype slash = rest.indexOf(u'/');
    if (slash > 0 && !groups.contains(rest.left(slash))) groups.append(rest.left(slash));
  }
  return groups;
}

// Gives back the stored spelling, so opening "FOO" reaches the existing "Foo" instead of making a
// second key.
std::optional<QString> TRegPreferencesMan::FindChildKey(const QString& path, const QString& name) const {
  for (const QString& group : ChildGroups(path)) {
    if (group.compare(name, Qt::CaseInsensitive) == 0) return group;
  }
  return std::nullopt;
}

std::optional<QString> TRegPreferencesMan::FindValueName(const QString& name) const {
  for (const QString& key : ChildKeys(path_)) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return key;
  }
  return std::nullopt;
}

QString TRegPreferencesMan::SettingsKey(const QString& path, const QString& name) const {
  return path.isEmpty() ? name : GroupOf(path) + u'/' + name;
}

// An existing value keeps its stored case; the marker name is refused so that it cannot be
// overwritten or listed.
bool TRegPreferencesMan::Write(const QString& name, const QVariant& value) {
  if (!ValidName(name) || name == kKeyMarker) return false;
  const QString actual = FindValueName(name).value_or(name);
  Set(SettingsKey(path_, actual), value);
  return true;
}

std::optional<QVariant> TRegPreferencesMan::Read(const QString& name) const {
  if (!ValidName(name)) return std::nullopt;
  const auto actual = FindValueName(name);
  if (!actual) return std::nullopt;
  return ValueIn(values_, SettingsKey(path_, *actual));
}

// stable_sort keeps map order among names NaturalLess finds equal, such as "x07" and "x7".
bool TRegPreferencesMan::GetValueNames(QStringList& names) {
  names = ChildKeys(path_);
  std::stable_sort(names.begin(), names.end(), NaturalLess);
  return true;
}

bool TRegPreferencesMan::GetKeyNames(QStringList& names) {
  names = ChildGroups(path_);
  return true;
}

// Parts are resolved from the current key; empty parts are skipped, so an empty name succeeds and
// leaves the key as it is. path_ changes only after every part resolved.
bool TRegPreferencesMan::OpenKey(const QString& name, bool create) {
  QString path = path_;
  for (const QString& part : name.split(u'\\', Qt::SkipEmptyParts)) {
    if (part.contains(u'/')) return false;
    if (const auto existing = FindChildKey(path, part)) {
      path = path.isEmpty() ? *existing : path + u'\\' + *existing;
      continue;
    }
    if (!create) return false;
    path = path.isEmpty() ? part : path + u'\\' + part;
    // The marker makes the new key exist before it holds any value.
    Set(SettingsKey(path, kKeyMarker), QString());
  }
  path_ = path;
  return true;
}

bool TRegPreferencesMan::CloseKey() {
  // At the root ParentPath gives "", so closing there stays at the root.
  path_ = ParentPath();
  return true;
}

bool TRegPreferencesMan::WriteString(const QString& name, const QString& text) { return Write(name, text); }

bool TRegPreferencesMan::ReadString(const QString& name, QString& text) {
  const auto value = Read(name);
  // Floats (bytes) are not strings; lists come back joined with commas, and integers and booleans
  // as their decimal text.
  if (!value || value->typeId() == QMetaType::QByteArray) return false;
  if (value->typeId() == QMetaType::QStringList)
    text = value->toStringList().join(u',');
  else
    text = value->toString();
  return true;
}

bool TRegPreferencesMan::DeleteValue(const QString& name) {
  if (!ValidName(name)) return false;
  const auto actual = FindValueName(name);
  if (!actual) return false;
  Remove(SettingsKey(path_, *actual));
  // The key stays, as a registry key outlives its last value.
  if (!path_.isEmpty() && ChildKeys(path_).isEmpty()) Set(SettingsKey(path_, kKeyMarker), QString());
  return true;
}

bool TRegPreferencesMan::WriteBool(const QString& name, bool value) { return Write(name, value ? 1 : 0); }

bool TRegPreferencesMan::ReadBool(const QString& name, bool& value) {
  int number = 0;
  if (!ReadInteger(name, number)) return false;
  // A stored 2 reads as found but leaves `value` as it was.
  if (number == 0 || number == 1) value = number == 1;
  return true;
}

bool TRegPreferencesMan::WriteInteger(const QString& name, int value) { return Write(name, value); }

bool TRegPreferencesMan::ReadInteger(const QString& name, int& value) {
  const auto stored = Read(name);
  if (!stored || stored->typeId() == QMetaType::QByteArray || stored->typeId() == QMetaType::QStringList) return false;
  bool ok = false;
  // Through text, so both a stored integer and a text such as "12" read as 12, while "abc" fails.
  const int number = stored->toString().toInt(&ok, 10);
  if (!ok) return false;
  value = number;
  return true;
}

bool TRegPreferencesMan::WriteFloat(const QString& name, double value) {
  quint64 bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  // Little-endian bytes give the same 8-byte layout on any host.
  const quint64 littleEndian = qToLittleEndian(bits);
  return Write(name, QByteArray(reinterpret_cast<const char*>(&littleEndian), sizeof littleEndian));
}

bool TRegPreferencesMan::ReadFloat(const QString& name, double& value) {
  const auto stored = Read(name);
  if (!stored || stored->typeId() != QMetaType::QByteArray) return false;
  const QByteArray bytes = stored->toByteArray();
  // A byte value of any other length is not a float.
  if (bytes.size() != 8) return false;
  const quint64 bits = qFromLittleEndian<quint64>(bytes.constData());
  std::memcpy(&value, &bits, sizeof value);
  return true;
}

// Walks the parts like OpenKey but creates nothing and leaves path_ alone.
bool TRegPreferencesMan::KeyExists(const QString& name) {
  QString path = path_;
  for (const QString& part : name.split(u'\\', Qt::SkipEmptyParts)) {
    const auto existing = FindChildKey(path, part);
    if (!existing) return false;
    path = path.isEmpty() ? *existing : path + u'\\' + *existing;
  }
  // An empty name (or one of separators only) names no sub-key.
  return !name.isEmpty();
}

bool ReadForeignKeyString(const QString& keyFilePath, const QString& name, QString& text) {
  // Checked first because the constructor would create the missing file. The temporary store
  // touches nothing, so its destructor writes nothing.
  if (!QFileInfo::exists(keyFilePath)) return false;
  TRegPreferencesMan store(keyFilePath);
  return store.ReadString(name, text);
}

void DeleteRegistryKey(const QString& keyFilePath) {
  {
    // Not while another run writes it; a run waiting for the lock then finds the key gone.
    const PreferencesStoreLock lock(keyFilePath);
    // The lock file goes too; a run waiting on it finds, once it has the lock, that the name now
    // points to another file and opens it again.
    QFile::remove(keyFilePath);
    QFile::remove(PreferencesStoreLock::LockPathOf(keyFilePath));
  }
  const QString folder = QFileInfo(keyFilePath).absolutePath();
  QDir().rmdir(folder);  // only when empty: other programs' keys stay
}

}  // namespace kelvane
