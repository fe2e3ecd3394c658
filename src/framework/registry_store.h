// The normal preferences store: a per-user typed key tree (QSettings' native file, ~/.config/Morvik/<title>.conf).
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <set>
#include <system_error>

#include "framework/preferences_store.h"
#include "framework/settings_file_format.h"

namespace kelvane {

// The file is the base key: it is created when missing. Keys are groups, found without regard to
// case; a key keeps existing while it has no value (a marker entry stands for it, hidden from the
// listings). Strings are text, booleans and integers decimal numbers (booleans 0 or 1; reading a
// boolean of another number succeeds without changing the variable), floats 8 bytes of the IEEE
// double. A float is not a string nor a number, and a text that is not a number is not a number.
// Value names are listed in natural order ("String2" before "String10"). Names holding "/" or "\"
// are refused.
//
// The file is read once, when the store is made, and written by Flush (and when the store is
// destroyed): under the store's lock, the file as it is then gets the values this store changed
// (and only those: a value written back as it was read changes nothing, so that another run's
// change to it stays), through a temporary file renamed over it.
class TRegPreferencesMan : public TPreferencesMan {
 public:
  explicit TRegPreferencesMan(const QString& keyFilePath);
  ~TRegPreferencesMan() override;

  bool GetValueNames(QStringList& names) override;
  // The direct sub-keys of the current key.
  bool GetKeyNames(QStringList& names) override;
  // Opens an existing key, or creates it when `create`; on failure the current key stays.
  bool OpenKey(const QString& name, bool create) override;
  bool CloseKey() override;
  bool WriteString(const QString& name, const QString& text) override;
  bool ReadString(const QString& name, QString& text) override;
  bool DeleteValue(const QString& name) override;
  bool WriteBool(const QString& name, bool value) override;
  bool ReadBool(const QString& name, bool& value) override;
  bool WriteInteger(const QString& name, int value) override;
  bool ReadInteger(const QString& name, int& value) override;
  bool WriteFloat(const QString& name, double value) override;
  bool ReadFloat(const QString& name, double& value) override;
  bool KeyExists(const QString& name) override;
  std::error_code Flush() override;

  const QString& FilePath() const { return filePath_; }

 private:
  QStringList ChildKeys(const QString& path) const;
  QStringList ChildGroups(const QString& path) const;
  std::optional<QString> FindChildKey(const QString& path, const QString& name) const;
  std::optional<QString> FindValueName(const QString& name) const;
  QString SettingsKey(const QString& path, const QString& name) const;
  bool Write(const QString& name, const QVariant& value);
  std::optional<QVariant> Read(const QString& name) const;
  void Set(const QString& key, const QVariant& value);
  void Remove(const QString& key);

  QString filePath_;
  SettingsValues values_;     // what the store holds now
  SettingsValues original_;   // as the file held them when read (or last written by this store)
  std::set<QString> touched_;  // the keys written or removed since
};

// Reads a string value at the root of another program's key without creating the key; false when
// the key or the value is missing.
bool ReadForeignKeyString(const QString& keyFilePath, const QString& name, QString& text);

// Removes the key file and then its folder when nothing else is left in it.
void DeleteRegistryKey(const QString& keyFilePath);

// "a" < "B" < "String2" < "String10": case-blind, runs of digits compared as numbers.
bool NaturalLess(const QString& left, const QString& right);

}  // namespace kelvane
