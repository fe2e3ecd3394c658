// Fuzzes the playlist reader: decoding by byte-order mark, then the entry lines, with and without a folder.
#include <QByteArray>
#include <QString>
#include <cstdint>

#include "list/playlist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString text = kelvane::DecodePlayListText(bytes);
  (void)kelvane::PlayListEntries(text);
  (void)kelvane::PlayListEntries(text, QStringLiteral("/home/user/Vidéos"));
  return 0;
}
