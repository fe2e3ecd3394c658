// The portable preferences store: an ini file beside the program, UTF-16 LE with a byte-order mark and CR LF line ends.
#pragma once

#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <system_error>
#include <vector>

#include "framework/preferences_store.h"

namespace kelvane {

// The whole file is held as lines and written back when the store is destroyed. A missing file
// starts as the single line "[]". The key "a\b" is the section "[a\b]"; the root is "[]". A
// section's values are its "name=value" lines up to the next line that begins with "[" and ends
// with "]". Key and value names compare without regard to case.
//
// Loading never damages a file: it is written back only when a value was written or deleted, or
// when a section was added to a file that is already in the store's own encoding. A file that could
// not be read is never overwritten.
//
// Writing takes the store's lock, reads the file again and makes in it only what this store changed
// (a value written back as it was read changes nothing, so that another run's change to it stays),
// then replaces the file through a temporary one: an interrupted write never leaves half a file.
class TIniPreferencesMan : public TPreferencesMan {
 public:
  explicit TIniPreferencesMan(QString filePath);
  ~TIniPreferencesMan() override;

  const QString& FilePath() const { return filePath_; }
  const QStringList& Lines() const { return lines_; }
  // Writes the file now when there is something to write; false when that failed.
  bool WriteBack() { return !Flush(); }
  std::error_code Flush() override;

  // Every section whose header starts with "[" + path + "\" (deeper ones too); at the root every
  // section but the root's own.
  bool GetValueNames(QStringList& names) override;
  bool GetKeyNames(QStringList& names) override;
  // Always succeeds: a missing section is appended (an empty line, then its header), whatever `create` says.
  bool OpenKey(const QString& name, bool create) override;
  bool CloseKey() override;
  // A new name goes just before the next section header, or at the end of the file. Names and texts
  // holding a line break, and names holding "=", cannot be kept in a line: the write fails.
  bool WriteString(const QString& name, const QString& text) override;
  bool ReadString(const QString& name, QString& text) override;
  bool DeleteValue(const QString& name) override;
  // "True" / "False"; any other text is not a boolean.
  bool WriteBool(const QString& name, bool value) override;
  bool ReadBool(const QString& name, bool& value) override;
  // Decimal; a text that is not a number is not found (the caller keeps its default).
  bool WriteInteger(const QString& name, int value) override;
  bool ReadInteger(const QString& name, int& value) override;
  // The float text form of FloatToText; a text that is not a number is not found.
  bool WriteFloat(const QString& name, double value) override;
  bool ReadFloat(const QString& name, double& value) override;
  bool KeyExists(const QString& name) override;

 private:
  void Load();
  qsizetype FindSection(const QString& path) const;
  qsizetype EnsureSection(const QString& path);
  qsizetype SectionEnd(qsizetype header) const;
  qsizetype FindValueLine(qsizetype header, const QString& name) const;
  bool FindValue(const QString& name, QString& text) const;
  // Every value of the lines, by lower-cased section path and name.
  QMap<QString, QString> ValuesOfLines() const;

  // What was done to the lines since they were read, in order: replayed on the file as it is when
  // it is written.
  struct Operation {
    enum class Kind { AddSection, Write, Delete } kind;
    QString path;
    QString name;
    QString text;
  };

  QString filePath_;
  QStringList lines_;
  QMap<QString, QString> original_;              // the values as the file held them
  std::vector<Operation> operations_;
  bool ownEncoding_ = true;
  bool unreadable_ = false;
  int unreadableError_ = 0;
  bool valuesChanged_ = false;
  bool sectionsChanged_ = false;
};

// The bytes of `lines` as the ini store writes them.
QByteArray EncodeIniLines(const QStringList& lines);
// Lines from file bytes: UTF-16 with a byte-order mark (either order), UTF-8 with or without one,
// else Latin-1. `ownEncoding` tells whether the bytes were UTF-16 LE with a mark and whole units.
QStringList DecodeIniLines(const QByteArray& bytes, bool* ownEncoding = nullptr);

}  // namespace kelvane
