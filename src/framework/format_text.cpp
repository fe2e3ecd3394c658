// The format texts of messages.
#include "framework/format_text.h"

namespace kelvane {

// The pattern is read once: "%%" gives '%', a lone final '%' stays, a numbered directive sets the
// next plain one to follow it, and the kind letter ignores case. Example: "%s-%0:s-%s" with {a, b}
// gives "a-a-b". An unknown kind or missing argument is copied as written without moving on.
QString FormatText(const QString& pattern, const QVariantList& arguments) {
  QString text;
  text.reserve(pattern.size() + 32);
  qsizetype next = 0;
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    const QChar c = pattern[i];
    if (c != u'%' || i + 1 >= pattern.size()) {
      text += c;
      continue;
    }
    if (pattern[i + 1] == u'%') {
      text += u'%';
      ++i;
      continue;
    }
    // %[index:]kind
    qsizetype j = i + 1;
    qsizetype index = -1;
    qsizetype digitsEnd = j;
    while (digitsEnd < pattern.size() && pattern[digitsEnd].isDigit()) ++digitsEnd;
    if (digitsEnd > j && digitsEnd < pattern.size() && pattern[digitsEnd] == u':') {
      index = pattern.mid(j, digitsEnd - j).toLongLong();
      j = digitsEnd + 1;
    }
    // A pattern that ends inside a directive, as "%3:", is copied from the '%' on and ends the
    // text.
    if (j >= pattern.size()) {
      text += pattern.mid(i);
      break;
    }
    const QChar kind = pattern[j].toLower();
    const qsizetype argument = index >= 0 ? index : next;
    if ((kind != u's' && kind != u'd') || argument >= arguments.size()) {
      text += pattern.mid(i, j - i + 1);
      i = j;
      continue;
    }
    const QVariant& value = arguments[argument];
    text += kind == u'd' ? QString::number(value.toLongLong()) : value.toString();
    next = argument + 1;
    i = j;
  }
  return text;
}

}  // namespace kelvane
