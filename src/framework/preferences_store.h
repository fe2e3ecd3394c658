// The abstract preferences store (a tree of keys with named values and a current key) and the store that keeps nothing.
#pragma once

#include <QString>
#include <QStringList>
#include <system_error>

namespace kelvane {

// Reads report whether a value was found and fill the variable only then (except where a store says
// otherwise); writes report success. OpenKey descends from the current key (path "a\b"); CloseKey
// goes back to the parent. Value names compare without regard to case. No operation throws.
class TPreferencesMan {
 public:
  virtual ~TPreferencesMan() = default;
  TPreferencesMan() = default;
  TPreferencesMan(const TPreferencesMan&) = delete;
  TPreferencesMan& operator=(const TPreferencesMan&) = delete;

  virtual bool GetValueNames(QStringList& names) = 0;
  virtual bool GetKeyNames(QStringList& names) = 0;
  virtual bool OpenKey(const QString& name, bool create) = 0;
  virtual bool CloseKey() = 0;
  virtual bool WriteString(const QString& name, const QString& text) = 0;
  virtual bool ReadString(const QString& name, QString& text) = 0;
  virtual bool DeleteValue(const QString& name) = 0;
  virtual bool WriteBool(const QString& name, bool value) = 0;
  virtual bool ReadBool(const QString& name, bool& value) = 0;
  virtual bool WriteInteger(const QString& name, int value) = 0;
  virtual bool ReadInteger(const QString& name, int& value) = 0;
  virtual bool WriteFloat(const QString& name, double value) = 0;
  virtual bool ReadFloat(const QString& name, double& value) = 0;
  // Whether the current key has a sub-key `name`, without creating it.
  virtual bool KeyExists(const QString& name) = 0;
  // Puts what was written on the disk now (stores that keep a file; they also do it when they are
  // destroyed, without a word); the system's reason when that failed.
  virtual std::error_code Flush() { return {}; }

  // The current key's path, "" at the root.
  const QString& CurrentPath() const { return path_; }

 protected:
  // The path below the current one: "name" at the root, else path + "\" + name.
  QString ChildPath(const QString& name) const { return path_.isEmpty() ? name : path_ + u'\\' + name; }
  QString ParentPath() const {
    const qsizetype separator = path_.lastIndexOf(u'\\');
    return separator < 0 ? QString() : path_.left(separator);
  }

  QString path_;
};

// Stores nothing: every read finds nothing, every write and key operation succeeds, the listings fail.
class TNonePreferencesMan : public TPreferencesMan {
 public:
  bool GetValueNames(QStringList&) override { return false; }
  bool GetKeyNames(QStringList&) override { return false; }
  bool OpenKey(const QString&, bool) override { return true; }
  bool CloseKey() override { return true; }
  bool WriteString(const QString&, const QString&) override { return true; }
  bool ReadString(const QString&, QString&) override { return false; }
  bool DeleteValue(const QString&) override { return true; }
  bool WriteBool(const QString&, bool) override { return true; }
  bool ReadBool(const QString&, bool&) override { return false; }
  bool WriteInteger(const QString&, int) override { return true; }
  bool ReadInteger(const QString&, int&) override { return false; }
  bool WriteFloat(const QString&, double) override { return true; }
  bool ReadFloat(const QString&, double&) override { return false; }
  bool KeyExists(const QString&) override { return false; }
};

}  // namespace kelvane
