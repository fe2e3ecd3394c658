// Office document packages through libzip, and XML escaping.
#include "scenes/office_package.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <QDateTime>
#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "formats/system_error_text.h"

namespace kelvane {
namespace {

// The character can appear in an XML 1.0 document.
bool IsXmlCharacter(char32_t code) {
  // Follows the XML 1.0 character rule: tab, line feed and carriage return are the only control
  // characters allowed below 0x20.
  if (code == 0x9 || code == 0xA || code == 0xD) return true;
  if (code < 0x20) return false;
  // Surrogate code points and the noncharacters U+FFFE and U+FFFF are refused. For example, U+0001
  // is refused and U+00E9 is kept.
  if (code >= 0xD800 && code <= 0xDFFF) return false;
  return code != 0xFFFE && code != 0xFFFF;
}

// Writes `bytes` as the whole of the file at `path`, in that file itself; 0 or the errno of the failure.
int WriteInto(const QString& path, const QByteArray& bytes) {
  // O_TRUNC replaces an existing file in place. The 0666 mode is reduced by the process umask, and
  // O_CLOEXEC keeps the descriptor out of child processes.
  const int descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) return errno;
  qsizetype written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(descriptor, bytes.constData() + written, static_cast<std::size_t>(bytes.size() - written));
    // A write interrupted by a signal before it wrote anything is retried.
    if (count < 0 && errno == EINTR) continue;
    // A write that returns 0 makes no progress. It is reported as ENOSPC so that the loop cannot
    // spin forever.
    if (count <= 0) {
      const int failure = count < 0 ? errno : ENOSPC;
      ::close(descriptor);
      return failure;
    }
    written += count;
  }
  // The errno of a failed close is reported as well, since delayed write errors can show up only
  // there.
  return ::close(descriptor) == 0 ? 0 : errno;
}

}  // namespace

// A package that was opened but never closed is freed without writing anything to its path.
OfficePackage::~OfficePackage() { Discard(); }

// The package is built entirely in a growable libzip memory buffer, emptied by ZIP_TRUNCATE. Any
// package still held is discarded and the previous error text cleared. The file at `path` is not
// touched until Close.
bool OfficePackage::Open(const QString& path) {
  Discard();
  error_.clear();
  path_ = path;
  zip_error_t error;
  zip_error_init(&error);
  memory_ = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (memory_) {
    // Kept past the archive's close, which is when it holds the package.
    zip_source_keep(memory_);
    archive_ = zip_open_from_source(memory_, ZIP_TRUNCATE, &error);
  }
  // Covers both a failed buffer creation and a failed archive opening. The zip_error text is read
  // before zip_error_fini releases it.
  if (!archive_) {
    error_ = QStringLiteral("Impossible de créer %1 : %2").arg(path, QString::fromUtf8(zip_error_strerror(&error)));
    zip_error_fini(&error);
    Discard();
    return false;
  }
  zip_error_fini(&error);
  return true;
}

// Adds an entry without compression. BeginOpenDocumentPackage uses it for "mimetype", and the text
// writer uses it for the PNG pictures.
bool OfficePackage::AddStored(const QString& name, const QByteArray& bytes) { return Add(name, bytes, false); }

bool OfficePackage::AddDeflated(const QString& name, const QByteArray& bytes) { return Add(name, bytes, true); }

// The package must be open; otherwise this returns false without setting an error text. A second
// entry with the same name replaces the first, because of ZIP_FL_OVERWRITE.
bool OfficePackage::Add(const QString& name, const QByteArray& bytes, bool compressed) {
  if (!archive_) return false;
  // libzip reads the data when the package is closed: it gets its own copy, which it frees.
  void* copy = std::malloc(bytes.isEmpty() ? 1 : static_cast<std::size_t>(bytes.size()));
  // The copy is at least one byte long, because malloc(0) may return null, which would look like a
  // failure for an empty entry.
  if (!copy) {
    error_ = QStringLiteral("Mémoire insuffisante pour %1").arg(name);
    return false;
  }
  if (!bytes.isEmpty()) std::memcpy(copy, bytes.constData(), static_cast<std::size_t>(bytes.size()));
  // The last argument hands `copy` to libzip, which frees it with the source. Only when the source
  // cannot be made is it freed here.
  zip_source_t* source = zip_source_buffer(archive_, copy, static_cast<zip_uint64_t>(bytes.size()), 1);
  if (!source) {
    std::free(copy);
    TakeArchiveError(name);
    return false;
  }
  // The name is passed as UTF-8 and flagged as such, so accented names keep their characters.
  const zip_int64_t index =
      zip_file_add(archive_, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    // A source that zip_file_add refused still belongs to the caller, so it is freed here.
    zip_source_free(source);
    TakeArchiveError(name);
    return false;
  }
  // Compression is chosen per entry by its index. The final 0 asks for the method's default level.
  if (zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), compressed ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                               0) != 0) {
    TakeArchiveError(name);
    return false;
  }
  return true;
}

// Writes every added entry into the memory buffer, copies the result out, and only then writes the
// file, so a failure while assembling leaves `path` as it was. Afterwards the package is closed,
// and Open must come before any further Add.
bool OfficePackage::Close() {
  if (!archive_) return false;
  // After a failed zip_close the archive is still open, so TakeArchiveError reads its message
  // before Discard drops it.
  if (zip_close(archive_) != 0) {
    TakeArchiveError(path_);
    Discard();
    return false;
  }
  // A successful zip_close has freed the archive; memory_ is still usable only because Open kept
  // it.
  archive_ = nullptr;
  QByteArray bytes;
  zip_stat_t status;
  zip_stat_init(&status);
  // The buffer's size must be known before it is read back in a single read. A short read also
  // counts as a failure.
  bool made = zip_source_stat(memory_, &status) == 0 && (status.valid & ZIP_STAT_SIZE) != 0 &&
              zip_source_open(memory_) == 0;
  if (made) {
    bytes.resize(static_cast<qsizetype>(status.size));
    made = zip_source_read(memory_, bytes.data(), status.size) == static_cast<zip_int64_t>(status.size);
    zip_source_close(memory_);
  }
  // The buffer is freed before the file is written; from here on, `bytes` holds the only copy of
  // the package.
  Discard();
  if (!made) {
    error_ = QStringLiteral("Erreur d'écriture de %1 : le paquet n'a pas pu être fait").arg(path_);
    return false;
  }
  if (const int failure = WriteInto(path_, bytes)) {
    error_ = path_ + QStringLiteral(" : ") + QString::fromStdString(SystemErrorText(failure));
    return false;
  }
  return true;
}

// Can be called any number of times, because each pointer is cleared after it is released.
// zip_discard drops the archive without writing it.
void OfficePackage::Discard() {
  if (archive_) zip_discard(archive_);
  archive_ = nullptr;
  if (memory_) zip_source_free(memory_);
  memory_ = nullptr;
}

// Reads the message from `archive_`, so it is called only while the archive is open.
void OfficePackage::TakeArchiveError(const QString& what) {
  error_ = QStringLiteral("Erreur d'écriture de %1 : %2").arg(what, QString::fromUtf8(zip_strerror(archive_)));
}

// Starts with a space so that it can follow an element name directly, as in
// "<office:document-content" + namespaces + ">". It also gives that root element
// office:version="1.2".
QString OpenDocumentNamespaces() {
  return QStringLiteral(R"( xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
                        R"( xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0")"
                        R"( xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0")"
                        R"( xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0")"
                        R"( xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0")"
                        R"( xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0")"
                        R"( xmlns:xlink="http://www.w3.org/1999/xlink")"
                        R"( xmlns:dc="http://purl.org/dc/elements/1.1/")"
                        R"( xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0")"
                        R"( xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0")"
                        R"( xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0")"
                        R"( xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2")"
                        R"( office:version="1.2")");
}

// Meant to follow Open directly, so that "mimetype" is the first entry. The manifest names
// content.xml, styles.xml, meta.xml and each picture, so the caller is expected to add exactly
// those afterwards.
bool BeginOpenDocumentPackage(OfficePackage& package, const QString& mediaType, const QStringList& pictures) {
  QString manifest = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
      "manifest:version=\"1.2\">\n");
  const auto entry = [&manifest](const QString& path, const QString& type) {
    manifest += QStringLiteral(" <manifest:file-entry manifest:full-path=\"%1\" manifest:media-type=\"%2\"/>\n")
                    .arg(XmlEscaped(path), XmlEscaped(type));
  };
  // The root entry "/" carries the document's media type and version.
  manifest +=
      QStringLiteral(
          " <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" manifest:media-type=\"%1\"/>\n")
          .arg(XmlEscaped(mediaType));
  entry(QStringLiteral("content.xml"), QStringLiteral("text/xml"));
  entry(QStringLiteral("styles.xml"), QStringLiteral("text/xml"));
  entry(QStringLiteral("meta.xml"), QStringLiteral("text/xml"));
  for (const QString& picture : pictures) entry(picture, QStringLiteral("image/png"));
  manifest += QStringLiteral("</manifest:manifest>\n");
  // The media type comes first and uncompressed, so that it can be read at a fixed offset.
  return package.AddStored(QStringLiteral("mimetype"), mediaType.toUtf8()) &&
         package.AddDeflated(QStringLiteral("META-INF/manifest.xml"), manifest.toUtf8());
}

// The creation date is the local time of the call in ISO 8601 form. The title is escaped, and the
// generator name is fixed.
QByteArray OpenDocumentMeta(const QString& title) {
  const QString created = QDateTime::currentDateTime().toString(Qt::ISODate);
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<office:document-meta%1><office:meta>"
             "<meta:generator>Kelvane</meta:generator><dc:title>%2</dc:title>"
             "<meta:creation-date>%3</meta:creation-date></office:meta></office:document-meta>\n")
      .arg(OpenDocumentNamespaces(), XmlEscaped(title), created)
      .toUtf8();
}

// Escapes nothing: it only drops characters that XML 1.0 cannot hold, so its result still needs
// escaping before it goes into markup.
QString XmlCharactersOnly(const QString& text) {
  QString kept;
  kept.reserve(text.size());
  for (const char32_t code : text.toUcs4())
    if (IsXmlCharacter(code)) kept += QString::fromUcs4(&code, 1);
  return kept;
}

// For example, "a<b\n" gives "a&lt;b&#10;", and a U+0001 in the text is dropped. The reserve
// leaves room for a few entities.
QString XmlEscaped(const QString& text) {
  QString escaped;
  escaped.reserve(text.size() + text.size() / 8);
  for (const char32_t code : text.toUcs4()) {
    switch (code) {
      case U'&':
        escaped += QStringLiteral("&amp;");
        break;
      case U'<':
        escaped += QStringLiteral("&lt;");
        break;
      case U'>':
        escaped += QStringLiteral("&gt;");
        break;
      case U'"':
        escaped += QStringLiteral("&quot;");
        break;
      case U'\'':
        escaped += QStringLiteral("&apos;");
        break;
      // Kept as references so that attribute values keep them too.
      case U'\t':
        escaped += QStringLiteral("&#9;");
        break;
      case U'\n':
        escaped += QStringLiteral("&#10;");
        break;
      case U'\r':
        escaped += QStringLiteral("&#13;");
        break;
      default:
        // Any other character that XML cannot hold is dropped, since XML 1.0 has no reference for
        // it either.
        if (IsXmlCharacter(code)) escaped += QString::fromUcs4(&code, 1);
    }
  }
  return escaped;
}

}  // namespace kelvane
