// Reading and changing the ini text of the per-user settings file, in the forms QSettings reads and writes.
#include "framework/settings_file_format.h"

#include <QStringDecoder>
#include <QStringList>
#include <array>

namespace kelvane {

namespace {

bool IsIniSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// The characters at which NextIniLine stops its fast scan of a line.
bool IsIniSpecial(char c) { return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\'; }
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a hex digit. "| 0x20" lowers a letter, so 'B' becomes 'b' and gives 11.
int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// One logical line of the file: quoted line breaks and escaped ones continue it, ";" outside quotes
// starts a comment. `equals` is the position of the first "=" outside quotes within the line, or -1.
struct IniLine {
  QByteArrayView text;
  // Relative to the start of `text` once NextIniLine has filled it in.
  qsizetype equals = -1;
};

// Skips leading blanks from `position`, then scans runs of ordinary characters and stops at a line
// break or ';' outside quotes. `position` is left on the stopping character, which the next call
// skips as a blank. Example: "  a=1\n" from 0 gives start 2, '=' at 3, and a stop at 5, so the
// text is "a=1" with equals 1. Returns false once nothing is left.
bool NextIniLine(QByteArrayView data, qsizetype& position, IniLine& line) {
  const qsizetype size = data.size();
  bool inQuotes = false;
  qsizetype equals = -1;
  qsizetype start = position;
  while (start < size && IsIniSpace(data[start])) ++start;
  qsizetype i = start;
  while (i < size) {
    char c = data[i];
    while (!IsIniSpecial(c)) {
      if (++i == size) goto end;
      c = data[i];
    }
    ++i;
    if (c == '=') {
      if (!inQuotes && equals == -1) equals = i - 1;
    } else if (c == '\n' || c == '\r') {
      // A break that is the line's very first character is passed over by moving the start.
      if (i == start + 1) {
        ++start;
      } else if (!inQuotes) {
        --i;
        goto end;
      }
    } else if (c == '\\') {
      // The escaped character is taken whatever it is. An escaped "\r\n" or "\n\r" pair is taken
      // whole, so the line continues on the next physical line.
      if (i < size) {
        const char escaped = data[i++];
        if (i < size) {
          const char next = data[i];
          if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n')) ++i;
        }
      }
    } else if (c == '"') {
      inQuotes = !inQuotes;
    } else {  // ';'
      // A ';' at the line's start makes it a comment line. The line and the blanks after it are
      // skipped and the search goes on from there. Elsewhere, an unquoted ';' ends the line before
      // the comment.
      if (i == start + 1) {
        while (i < size && data[i] != '\n' && data[i] != '\r') ++i;
        while (i < size && IsIniSpace(data[i])) ++i;
        start = i;
      } else if (!inQuotes) {
        --i;
        goto end;
      }
    }
  }
end:
  position = i;
  line.text = data.sliced(start, i - start);
  line.equals = equals >= 0 ? equals - start : -1;
  return !line.text.isEmpty();
}

// "%XX", "%UXXXX" and "\" (for "/") undone.
QString UnescapedKey(QByteArrayView key) {
  // The key is decoded from UTF-8 first, so the escapes below are undone on characters, not bytes.
  const QString decoded = QString::fromUtf8(key);
  QString result;
  qsizetype i = 0;
  while (i < decoded.size()) {
    const QChar c = decoded[i];
    if (c == u'\\') {
      result += u'/';
      ++i;
      continue;
    }
    // A '%' in the last place is kept as it stands.
    if (c != u'%' || i == decoded.size() - 1) {
      result += c;
      ++i;
      continue;
    }
    // "%U" takes four hex digits and a plain '%' takes two. So "%20" gives code 0x20, a space.
    qsizetype firstDigit = i + 1;
    int digits = 2;
    if (decoded[i + 1] == u'U') {
      ++firstDigit;
      digits = 4;
    }
    bool ok = false;
    const ushort code = firstDigit + digits <= decoded.size()
                            ? QStringView(decoded).sliced(firstDigit, digits).toUShort(&ok, 16)
                            : 0;
    // If there are too few characters or they are not hex, the '%' is kept and scanning resumes
    // right after it. So "%zz" stays as it is.
    if (!ok) {
      result += u'%';
      ++i;
      continue;
    }
    result += QChar(code);
    i = firstDigit + digits;
  }
  return result;
}

// Strips spaces and tabs from the end but never below `limit`. This keeps quoted or escaped
// characters that sit before the limit.
void ChopTrailingSpaces(QString& text, qsizetype limit) {
  qsizetype size = text.size();
  while (size > limit && (text[size - 1] == u' ' || text[size - 1] == u'\t')) --size;
  text.truncate(size);
}

// A value's text undone: quotes, C escapes ("\n", "\x41", "\101"), and commas outside quotes that
// make a list. True when it is a list (`list` then holds it).
bool UnescapedValue(QByteArrayView text, QString& single, QStringList& list) {
  static constexpr std::array<std::array<char, 2>, 11> kEscapes = {{{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                                                     {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'"', '"'},
                                                                     {'?', '?'}, {'\'', '\''}, {'\\', '\\'}}};
  bool isList = false;
  bool inQuotes = false;
  bool quoted = false;
  qsizetype i = 0;
  const qsizetype size = text.size();
  const auto skipSpaces = [&] {
    while (i < size && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  skipSpaces();
  // Nothing already in `single` before this position may be chopped.
  qsizetype chopLimit = single.size();
  while (i < size) {
    const char c = text[i];
    if (c == '\\') {
      ++i;
      // A lone backslash at the end is dropped.
      if (i >= size) break;
      const char escaped = text[i++];
      bool named = false;
      for (const auto& escape : kEscapes) {
        if (escaped == escape[0]) {
          single += QLatin1Char(escape[1]);
          named = true;
          break;
        }
      }
      // Moving the limit past an escaped character keeps it, even a "\t", from being chopped as
      // trailing space.
      if (named) {
        chopLimit = single.size();
        continue;
      }
      // All following hex digits are read and the code is kept to 16 bits, so "\x41" gives 0x41.
      // Octal works the same way: "\101" gives 1*64+0*8+1 = 65. An escaped line break adds nothing
      // and also swallows a following break of the other kind. Any other escaped character is
      // dropped together with its backslash.
      if (escaped == 'x' && i < size && IsHexDigit(text[i])) {
        char16_t code = 0;
        while (i < size && IsHexDigit(text[i])) code = static_cast<char16_t>((code << 4) + HexValue(text[i++]));
        single += QChar(code);
      } else if (escaped >= '0' && escaped <= '7') {
        char16_t code = static_cast<char16_t>(escaped - '0');
        while (i < size && text[i] >= '0' && text[i] <= '7') code = static_cast<char16_t>((code << 3) + (text[i++] - '0'));
        single += QChar(code);
      } else if (escaped == '\n' || escaped == '\r') {
        if (i < size && (text[i] == '\n' || text[i] == '\r') && text[i] != escaped) ++i;
      }
      chopLimit = single.size();
    } else if (c == '"') {
      ++i;
      // `quoted` protects this item's trailing spaces from chopping. The spaces after a closing
      // quote are skipped instead.
      quoted = true;
      inQuotes = !inQuotes;
      if (!inQuotes) {
        skipSpaces();
        chopLimit = single.size();
      }
    } else if (c == ',' && !inQuotes) {
      if (!quoted) ChopTrailingSpaces(single, chopLimit);
      isList = true;
      list.append(single);
      single.clear();
      quoted = false;
      ++i;
      skipSpaces();
      chopLimit = 0;
    } else {
      // A plain run up to the next backslash, quote or comma is decoded as one block, so
      // multi-byte UTF-8 sequences stay whole.
      qsizetype j = i + 1;
      while (j < size && text[j] != '\\' && text[j] != '"' && text[j] != ',') ++j;
      single += QString::fromUtf8(text.sliced(i, j - i));
      i = j;
    }
  }
  if (!quoted) ChopTrailingSpaces(single, chopLimit);
  if (isList) list.append(single);
  return isList;
}

// "@@x" becomes "@x". "@ByteArray(abc)" becomes the bytes "abc", skipping its 11-character prefix
// and the ')'. "@String(...)" becomes its inner text, skipping 8. An '@' text that does not end in
// ')' stays a string.
QVariant ValueOfText(const QString& text) {
  if (text.startsWith(u'@')) {
    if (text.startsWith(QLatin1String("@@"))) return text.sliced(1);
    if (text.endsWith(u')')) {
      if (text.startsWith(QLatin1String("@ByteArray("))) return QStringView(text).sliced(11).chopped(1).toLatin1();
      if (text.startsWith(QLatin1String("@String("))) return QStringView(text).sliced(8).chopped(1).toString();
      // "@Invalid()" and the typed forms this program never writes.
      return QVariant();
    }
  }
  return text;
}

// `header` starts with '['. The name runs up to ']' (or to the end when there is none) and is
// trimmed. "General" in any case is the root. "%General" is how HeaderOf writes a section
// literally called general, so only the '%' is dropped.
QString SectionOf(QByteArrayView header) {
  QByteArrayView name = header.sliced(1);
  const qsizetype close = name.indexOf(']');
  if (close >= 0) name = name.first(close);
  name = name.trimmed();
  if (name.compare("general", Qt::CaseInsensitive) == 0) return {};
  if (name.compare("%general", Qt::CaseInsensitive) == 0) return QString::fromLatin1(name.sliced(1));
  return UnescapedKey(name);
}

// ---- Writing --------------------------------------------------------------------------------------

QByteArray EscapedKey(const QString& key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  QByteArray result;
  for (const QChar qc : key) {
    const char16_t c = qc.unicode();
    if (c == u'/') {
      result += '\\';
    } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
               c == u'-' || c == u'.') {
      result += static_cast<char>(c);
    } else if (c <= 0xFF) {
      result += '%';
      result += kHex[c >> 4];
      result += kHex[c & 0xF];
    } else {
      result += "%U";
      for (int shift = 12; shift >= 0; shift -= 4) result += kHex[(c >> shift) & 0xF];
    }
  }
  return result;
}

// A text between double quotes, every character that means something to the reader escaped. With
// `latin1`, every character is one byte and those outside ASCII are escaped too; otherwise they are
// written in UTF-8.
QByteArray QuotedText(const QString& text, bool latin1) {
  QByteArray result("\"");
  bool escapeHexDigit = false;  // after "\x1f" a hex digit would be read as part of the escape
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    // `escapeHexDigit` is not reset on this path. A whole run of hex digits after an escape is
    // therefore written as escapes too, so "\x1f" followed by "ab" becomes "\x1f\x61\x62".
    if (escapeHexDigit && c < 0x80 && IsHexDigit(static_cast<char>(c))) {
      result += "\\x" + QByteArray::number(c, 16);
      continue;
    }
    escapeHexDigit = false;
    switch (c) {
      case u'\a': result += "\\a"; break;
      case u'\b': result += "\\b"; break;
      case u'\f': result += "\\f"; break;
      case u'\n': result += "\\n"; break;
      case u'\r': result += "\\r"; break;
      case u'\t': result += "\\t"; break;
      case u'\v': result += "\\v"; break;
      case u'"':
      case u'\\':
        result += '\\';
        result += static_cast<char>(c);
        break;
      default:
        // Control characters, DEL and, with `latin1`, every non-ASCII character are written as
        // unpadded lower-case hex, so 0x01 becomes "\x1".
        if (c < 0x20 || c == 0x7F || (latin1 && c > 0x7F)) {
          result += "\\x" + QByteArray::number(c, 16);
          escapeHexDigit = true;
        } else if (c < 0x80) {
          result += static_cast<char>(c);
        } else {
          // With its second half when it is the first of a pair.
          const qsizetype length =
              text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
          result += QStringView(text).sliced(i, length).toUtf8();
          i += length - 1;
        }
    }
  }
  result += '"';
  return result;
}

QByteArray ValueText(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      // Integers are written bare, and ParseSettingsText reads them back as strings.
      return value.toString().toLatin1();
    case QMetaType::QByteArray:
      // fromLatin1 maps each byte to one character, and `latin1` quoting keeps every character as
      // one byte. So ValueOfText's toLatin1 restores the bytes exactly.
      return QuotedText(QStringLiteral("@ByteArray(") + QString::fromLatin1(value.toByteArray()) + u')', true);
    default: {
      const QString text = value.toString();
      // A leading '@' is doubled so that ValueOfText's "@@" rule gives it back. Quoting keeps
      // commas, ';' and edge spaces in the value.
      return QuotedText(text.startsWith(u'@') ? u'@' + text : text, false);
    }
  }
}

QByteArray HeaderOf(const QString& section) {
  if (section.isEmpty()) return "[General]";
  // A section named general is written "[%general]" so that SectionOf does not read it as the
  // root.
  if (section.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0) return "[%" + section.toLatin1() + ']';
  return '[' + EscapedKey(section) + ']';
}

// The lines of a file with what each one is: a section header, a key of a section, or other text.
struct TextLine {
  // The raw line, including any '\r', so that untouched lines are written back byte for byte.
  QByteArray text;
  bool header = false;
  QString section;  // the section it belongs to (its own for a header)
  QString key;      // for a key line
};

// Splits on '\n' only and, unlike NextIniLine, knows nothing of quoted or continued lines. A key
// is the unescaped text before the line's first '='. Comment lines have no key. Each header sets
// the section of the lines after it.
QList<TextLine> LinesOf(const QByteArray& text) {
  QList<TextLine> lines;
  QString section;
  for (const QByteArray& raw : text.split('\n')) {
    TextLine line{raw, false, section, {}};
    QByteArrayView view(raw);
    if (view.endsWith('\r')) view.chop(1);
    view = view.trimmed();
    if (view.startsWith('[')) {
      section = SectionOf(view);
      line.header = true;
      line.section = section;
    } else if (!view.startsWith(';')) {
      const qsizetype equals = view.indexOf('=');
      if (equals > 0) line.key = UnescapedKey(view.first(equals).trimmed());
    }
    lines.append(line);
  }
  // The split gives an empty last piece for a text ending with a line break.
  if (!lines.isEmpty() && lines.back().text.isEmpty() && !lines.back().header) lines.removeLast();
  return lines;
}

}  // namespace

SettingsValues ParseSettingsText(const QByteArray& text) {
  SettingsValues values;
  QString prefix;
  qsizetype position = 0;
  IniLine line;
  while (NextIniLine(text, position, line)) {
    if (line.text.startsWith('[')) {
      const QString section = SectionOf(line.text);
      prefix = section.isEmpty() ? QString() : section + u'/';
      continue;
    }
    // Lines without an unquoted '=' are skipped, as are empty keys below. A later duplicate key
    // replaces the earlier value.
    if (line.equals < 0) continue;
    const QString key = UnescapedKey(line.text.first(line.equals).trimmed());
    if (key.isEmpty()) continue;
    QString single;
    QStringList list;
    QVariant value;
    if (UnescapedValue(line.text.sliced(line.equals + 1), single, list)) {
      // List items only have "@@" undone; the other '@' forms are not interpreted inside a list.
      for (QString& item : list)
        if (item.startsWith(QLatin1String("@@"))) item.remove(0, 1);
      value = list;
    } else {
      value = ValueOfText(single);
    }
    values.insert(prefix + key, value);
  }
  return values;
}

QByteArray ChangeSettingsText(const QByteArray& text, const QList<SettingsChange>& changes) {
  QList<TextLine> lines = LinesOf(text);
  for (const auto& [fullKey, value] : changes) {
    // The section is the text before the first '/' and the rest is the key. So "A/B/C" is written
    // as "B\C=" under "[A]".
    const qsizetype slash = fullKey.indexOf(u'/');
    const QString section = slash < 0 ? QString() : fullKey.left(slash);
    const QString key = slash < 0 ? fullKey : fullKey.mid(slash + 1);
    const QByteArray newLine = value ? EscapedKey(key) + '=' + ValueText(*value) : QByteArray();
    // Every line of the key goes; the new one takes the place of the last.
    qsizetype place = -1;
    // Walks backwards so that removals never shift the lines still to be visited. The last
    // matching line is the one replaced, and each removal before it moves `place` down by one.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
      if (lines[i].header || lines[i].section != section || lines[i].key != key) continue;
      if (place < 0 && value) {
        place = i;
        lines[i].text = newLine;
      } else {
        lines.removeAt(i);
        if (place > i) --place;
      }
    }
    // Done when the key was removed or its line was replaced.
    if (!value || place >= 0) continue;
    // A new key: after the last key of its section, or in a new section.
    qsizetype after = -1;
    // The last header or key line of the section. Blank and comment lines after it stay after the
    // new key.
    for (qsizetype i = 0; i < lines.size(); ++i)
      if (lines[i].section == section && (lines[i].header || !lines[i].key.isEmpty())) after = i;
    const TextLine added{newLine, false, section, key};
    if (after >= 0) {
      lines.insert(after + 1, added);
      continue;
    }
    const TextLine header{HeaderOf(section), true, section, {}};
    if (section.isEmpty()) {
      // The root's values come first, as QSettings writes them.
      if (!lines.isEmpty()) lines.prepend(TextLine{{}, false, section, {}});
      lines.prepend(added);
      lines.prepend(header);
    } else {
      if (!lines.isEmpty()) lines.append(TextLine{{}, false, section, {}});
      lines.append(header);
      lines.append(added);
    }
  }
  QByteArray result;
  // Every line ends with '\n', so a text without a final break gains one. Unchanged lines keep
  // their '\r'.
  for (const TextLine& line : lines) result += line.text + '\n';
  return result;
}

}  // namespace kelvane
