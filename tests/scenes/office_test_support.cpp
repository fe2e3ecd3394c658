// Test helpers for office documents: libzip reading, raw zip headers, XML tree, office suite calls.
#include "scenes/office_test_support.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUrl>
#include <QXmlStreamReader>

namespace kelvane::test {
namespace {

// Text between elements is kept as a child of this name, so that texts read in document order.
const QString kTextNode = QStringLiteral("#text");

// Reads a little-endian 16-bit value from two bytes; the caller keeps offset + 1 inside the array.
// Bytes 0x50 0x4B give 0x4B50.
std::uint16_t Le16(const QByteArray& bytes, qsizetype offset) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[offset]) |
                                    (static_cast<std::uint8_t>(bytes[offset + 1]) << 8));
}

// Joins two little-endian halves, the lower one first: bytes 50 4B 03 04 give 0x04034B50, the zip
// local file header signature checked below.
std::uint32_t Le32(const QByteArray& bytes, qsizetype offset) {
  return static_cast<std::uint32_t>(Le16(bytes, offset)) | (static_cast<std::uint32_t>(Le16(bytes, offset + 2)) << 16);
}

// Walks the tree depth first, testing each child before descending into it, so matches come in
// document order; the starting element itself is never tested. An empty `accept` takes every
// element of that name. The pointers stay valid only while no vector in the tree is changed.
void CollectAll(const XmlElement& element, const QString& name, const std::function<bool(const XmlElement&)>& accept,
                std::vector<const XmlElement*>& found) {
  for (const XmlElement& child : element.children) {
    if (child.name == name && (!accept || accept(child))) found.push_back(&child);
    CollectAll(child, name, accept, found);
  }
}

// Appends only the "#text" children and recurses into every other child, so text between and
// inside elements keeps document order; the `text` field is not read here.
void CollectText(const XmlElement& element, QString& text) {
  for (const XmlElement& child : element.children) {
    if (child.name == kTextNode) {
      text += child.text;
    } else {
      CollectText(child, text);
    }
  }
}

}  // namespace

// A package that cannot be opened gives an empty list, the same as an empty package. The archive
// is only read, so discarding it closes it without writing.
QStringList PackageEntryNames(const QString& package) {
  QStringList names;
  int error = 0;
  zip_t* archive = zip_open(QFile::encodeName(package).constData(), ZIP_RDONLY, &error);
  if (!archive) return names;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t index = 0; index < count; ++index)
    names.append(QString::fromUtf8(zip_get_name(archive, static_cast<zip_uint64_t>(index), 0)));
  zip_discard(archive);
  return names;
}

// An empty result stands for a missing entry, a package that cannot be opened, a failed read or an
// entry that is itself empty; callers cannot tell these apart.
QByteArray PackageEntry(const QString& package, const QString& name) {
  int error = 0;
  zip_t* archive = zip_open(QFile::encodeName(package).constData(), ZIP_RDONLY, &error);
  if (!archive) return {};
  QByteArray bytes;
  zip_stat_t stat;
  // zip_stat gives the uncompressed size, so the buffer is sized before the read, which
  // decompresses the whole entry.
  if (zip_stat(archive, name.toUtf8().constData(), 0, &stat) == 0) {
    if (zip_file_t* file = zip_fopen(archive, name.toUtf8().constData(), 0)) {
      bytes.resize(static_cast<qsizetype>(stat.size));
      // A short read clears everything rather than give part of the entry.
      if (zip_fread(file, bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size)) bytes.clear();
      zip_fclose(file);
    }
  }
  zip_discard(archive);
  return bytes;
}

// Parses the zip local file header at the start of the file by hand, without libzip, so tests can
// check which entry was written first and how. Only the first 4096 bytes are read, so an entry
// whose name, extra field and data go past that is reported invalid.
FirstZipEntry ReadFirstZipEntry(const QString& package) {
  FirstZipEntry entry;
  QFile file(package);
  if (!file.open(QIODevice::ReadOnly)) return entry;
  const QByteArray bytes = file.read(4096);
  // 30 bytes is the fixed part of a local header; anything shorter, or without the signature, is
  // invalid.
  if (bytes.size() < 30 || Le32(bytes, 0) != 0x04034B50) return entry;
  // Method and extra length are filled in before the bounds check, so an invalid result may still
  // carry them.
  entry.method = Le16(bytes, 8);
  const std::uint32_t storedSize = Le32(bytes, 18);
  const std::uint16_t nameLength = Le16(bytes, 26);
  entry.extraLength = Le16(bytes, 28);
  // Name, extra field and data must all lie within the bytes read: a name of 8, no extra field and
  // a size of 20 need 58 bytes.
  if (30 + nameLength + entry.extraLength + storedSize > static_cast<std::uint32_t>(bytes.size())) return entry;
  entry.name = QString::fromUtf8(bytes.mid(30, nameLength));
  // The data starts after the name and the extra field; these are the bytes as stored in the file.
  entry.data = bytes.mid(30 + nameLength + entry.extraLength, storedSize);
  entry.valid = true;
  return entry;
}

std::vector<const XmlElement*> XmlElement::FindAll(const QString& element,
                                                   const std::function<bool(const XmlElement&)>& accept) const {
  std::vector<const XmlElement*> found;
  CollectAll(*this, element, accept, found);
  return found;
}

// Gives the first match in document order, or null; it collects every match before taking the
// first.
const XmlElement* XmlElement::Find(const QString& element, const std::function<bool(const XmlElement&)>& accept) const {
  const std::vector<const XmlElement*> found = FindAll(element, accept);
  return found.empty() ? nullptr : found.front();
}

// Looks at direct children only, with no `accept`; passing "#text" gives the text pieces.
std::vector<const XmlElement*> XmlElement::Children(const QString& element) const {
  std::vector<const XmlElement*> found;
  for (const XmlElement& child : children)
    if (child.name == element) found.push_back(&child);
  return found;
}

// Unlike `text`, which holds only the text directly inside, this gathers text from every depth.
QString XmlElement::AllText() const {
  QString collected;
  CollectText(*this, collected);
  return collected;
}

// `root` is a holder whose only child should be the document element; `open` is a stack of the
// elements still open, innermost last, so each start tag is added under the element that encloses
// it.
std::optional<XmlElement> ParseXml(const QByteArray& bytes, QString* error) {
  QXmlStreamReader reader(bytes);
  XmlElement root;
  std::vector<XmlElement*> open{&root};
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement()) {
      XmlElement element;
      element.name = reader.qualifiedName().toString();
      for (const QXmlStreamAttribute& attribute : reader.attributes())
        element.attributes.insert(attribute.qualifiedName().toString(), attribute.value().toString());
      open.back()->children.push_back(std::move(element));
      // The pointer into the parent's children stays valid: the parent's vector grows again only
      // after this element is popped at its end tag.
      open.push_back(&open.back()->children.back());
    } else if (reader.isEndElement()) {
      open.pop_back();
    } else if (reader.isCharacters()) {
      open.back()->text += reader.text();
      XmlElement text;
      text.name = kTextNode;
      text.text = reader.text().toString();
      open.back()->children.push_back(std::move(text));
    }
  }
  // Besides parser errors, anything other than exactly one top-level element fails, an empty input
  // included; the error text is then the parser's own, which may be empty.
  if (reader.hasError() || root.children.size() != 1) {
    if (error) *error = reader.errorString();
    return std::nullopt;
  }
  return std::move(root.children.front());
}

QString OfficeSuiteProgram() { return QStandardPaths::findExecutable(QStringLiteral("soffice")); }

// Runs one headless conversion with HOME and the user installation both moved under
// `profileFolder`, so the run neither reads nor writes the user's own profile. The suite's output
// channels are merged and not read.
bool ConvertWithOfficeSuite(const QStringList& files, const QString& format, const QString& outputFolder,
                            const QString& profileFolder) {
  const QString program = OfficeSuiteProgram();
  if (program.isEmpty()) return false;
  QDir().mkpath(profileFolder + QStringLiteral("/home"));
  QProcess suite;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), profileFolder + QStringLiteral("/home"));
  suite.setProcessEnvironment(environment);
  suite.setProcessChannelMode(QProcess::MergedChannels);
  // -env:UserInstallation takes a file URL, hence QUrl::fromLocalFile.
  QStringList arguments = {QStringLiteral("-env:UserInstallation=") +
                               QUrl::fromLocalFile(profileFolder + QStringLiteral("/profile")).toString(),
                           QStringLiteral("--headless"),
                           QStringLiteral("--norestore"),
                           QStringLiteral("--convert-to"),
                           format,
                           QStringLiteral("--outdir"),
                           outputFolder};
  arguments += files;
  suite.start(program, arguments);
  // True when the suite finished within 300000 ms and was not killed or crashed; the exit code is
  // not looked at, so callers check the output files. On a timeout the QProcess destructor kills
  // the process.
  return suite.waitForFinished(300000) && suite.exitStatus() == QProcess::NormalExit;
}

// A state machine over the whole text: inside quotes, a doubled quote gives one quote and commas
// and line breaks stay in the cell; outside, a comma ends a cell, a line feed ends a row and
// carriage returns are dropped. For a,"b ""c""" the row is a and b "c".
std::vector<QStringList> ReadCsv(const QString& path) {
  QFile file(path);
  std::vector<QStringList> rows;
  if (!file.open(QIODevice::ReadOnly)) return rows;
  const QString text = QString::fromUtf8(file.readAll());
  QStringList row;
  QString cell;
  bool quoted = false;
  for (qsizetype index = 0; index < text.size(); ++index) {
    const QChar character = text[index];
    if (quoted) {
      if (character == u'"' && index + 1 < text.size() && text[index + 1] == u'"') {
        cell += u'"';
        ++index;
      } else if (character == u'"') {
        quoted = false;
      } else {
        cell += character;
      }
    } else if (character == u'"') {
      quoted = true;
    } else if (character == u',') {
      row.append(cell);
      cell.clear();
    } else if (character == u'\n') {
      row.append(cell);
      cell.clear();
      rows.push_back(row);
      row.clear();
    } else if (character != u'\r') {
      cell += character;
    }
  }
  // Adds the last row when the text lacks a final line feed; a text ending in a line feed adds no
  // extra row, and an empty file gives no rows.
  if (!cell.isEmpty() || !row.isEmpty()) {
    row.append(cell);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace kelvane::test
