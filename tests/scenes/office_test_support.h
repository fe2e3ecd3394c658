// Reading office documents back in tests: zip entries, raw local headers, a small XML tree, the office suite.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace kelvane::test {

// The names of a zip package's entries in the order they are stored.
QStringList PackageEntryNames(const QString& package);
// One entry's bytes; empty when the entry is missing.
QByteArray PackageEntry(const QString& package, const QString& name);

// The first local file header of a zip file, read from the raw bytes.
struct FirstZipEntry {
  bool valid = false;
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint16_t extraLength = 0;
  QString name;
  QByteArray data;  // the stored bytes (meaningful when stored)
};
FirstZipEntry ReadFirstZipEntry(const QString& package);

// An XML element with its attributes (qualified names) and its own text.
struct XmlElement {
  QString name;
  QMap<QString, QString> attributes;
  QString text;                      // the text directly inside it
  std::vector<XmlElement> children;  // elements, and the texts between them as elements named "#text"

  QString Attribute(const QString& attribute) const { return attributes.value(attribute); }
  // Every element of that name below (depth first, document order), or only those `accept` takes.
  std::vector<const XmlElement*> FindAll(const QString& element,
                                         const std::function<bool(const XmlElement&)>& accept = {}) const;
  const XmlElement* Find(const QString& element, const std::function<bool(const XmlElement&)>& accept = {}) const;
  std::vector<const XmlElement*> Children(const QString& element) const;
  // All the text inside, in document order.
  QString AllText() const;
};
// Parses a whole document; empty with the parser's error when it is not well formed.
std::optional<XmlElement> ParseXml(const QByteArray& bytes, QString* error = nullptr);

// The office suite's program, or empty when it is not installed.
QString OfficeSuiteProgram();
// Converts `files` with one call of the suite (`format` such as "csv:Text - txt - csv (StarCalc):44,34,76")
// into `outputFolder`, with a private profile under `profileFolder`. True when the suite ran.
bool ConvertWithOfficeSuite(const QStringList& files, const QString& format, const QString& outputFolder,
                            const QString& profileFolder);

// A CSV file of the suite (comma separated, double quotes, UTF-8) as rows of cells.
std::vector<QStringList> ReadCsv(const QString& path);

}  // namespace kelvane::test
