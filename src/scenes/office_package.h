// The zip package of an office document and the XML text helpers its parts are written with.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct zip;
struct zip_source;

namespace kelvane {

// A zip package written with libzip. Entries are written in the order they are added; the
// OpenDocument "mimetype" entry goes first and stored (not compressed), the others are deflated.
// The package is made in memory: nothing reaches the disk before Close, which writes it into the
// file at its path (that same file, not one put in its place); a package not closed is discarded.
class OfficePackage {
 public:
  OfficePackage() = default;
  ~OfficePackage();
  OfficePackage(const OfficePackage&) = delete;
  OfficePackage& operator=(const OfficePackage&) = delete;

  // Starts a new package that will be written into the file at `path` on Close.
  bool Open(const QString& path);
  bool AddStored(const QString& name, const QByteArray& bytes);
  bool AddDeflated(const QString& name, const QByteArray& bytes);
  // Writes the package; false (with ErrorText, the system's reason) when it could not be written.
  bool Close();
  void Discard();

  bool isOpen() const { return archive_ != nullptr; }
  const QString& ErrorText() const { return error_; }

 private:
  bool Add(const QString& name, const QByteArray& bytes, bool compressed);
  void TakeArchiveError(const QString& what);

  ::zip* archive_ = nullptr;
  ::zip_source* memory_ = nullptr;  // where libzip makes the package
  QString path_;
  QString error_;
};

// The namespace declarations of an OpenDocument part's root element.
QString OpenDocumentNamespaces();

// Starts an OpenDocument package: the "mimetype" entry, then META-INF/manifest.xml listing the
// XML parts and the pictures (PNG) the caller adds after it.
bool BeginOpenDocumentPackage(OfficePackage& package, const QString& mediaType, const QStringList& pictures);

// The meta.xml part: generator and creation date.
QByteArray OpenDocumentMeta(const QString& title);

// `text` without the characters an XML document cannot carry (control characters other than tab,
// line feed and carriage return); a lone surrogate becomes U+FFFD.
QString XmlCharactersOnly(const QString& text);

// `text` made safe for XML character data and attribute values: the five markup characters are
// escaped, control characters XML cannot carry are dropped and a lone surrogate becomes U+FFFD.
QString XmlEscaped(const QString& text);

}  // namespace kelvane
