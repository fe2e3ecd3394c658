// Fuzzes the ini preferences store: a file of arbitrary bytes is loaded, read, written and saved back.
#include <unistd.h>

#include <QFile>
#include <cstdint>

#include "framework/ini_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const QString path = QStringLiteral("/tmp/kelvane_fuzz_%1.ini").arg(getpid());
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    file.write(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  }
  kelvane::TIniPreferencesMan store(path);
  QStringList names;
  store.GetKeyNames(names);
  for (const QString& key : names.mid(0, 8)) {
    if (!store.OpenKey(key, false)) continue;
    QStringList values;
    store.GetValueNames(values);
    for (const QString& value : values.mid(0, 8)) {
      QString text;
      int number = 0;
      double real = 0;
      bool flag = false;
      store.ReadString(value, text);
      store.ReadInteger(value, number);
      store.ReadFloat(value, real);
      store.ReadBool(value, flag);
    }
    store.CloseKey();
  }
  // Writing into a section of the damaged file, then saving it back and loading it again.
  store.OpenKey(QStringLiteral("UIForm\\Fuzz"), true);
  store.WriteString(QStringLiteral("Texte"), QStringLiteral("été"));
  store.WriteInteger(QStringLiteral("Nombre"), 42);
  store.DeleteValue(QStringLiteral("Texte"));
  store.CloseKey();
  store.WriteBack();
  kelvane::TIniPreferencesMan again(path);
  QString text;
  if (again.OpenKey(QStringLiteral("UIForm\\Fuzz"), false)) again.ReadString(QStringLiteral("Nombre"), text);
  return 0;
}
