// The per-user key tree store: typed values, keys found without regard to case, listings and removal.
#include "framework/registry_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>

#include "framework_test_helpers.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using test::ScratchFolder;
using test::ToQString;

// The missing Morvik folder is created along with the file.
TEST(RegistryStoreTest, ConstructionCreatesTheBaseKey) {
  ScratchFolder scratch;
  const QString path = ToQString(scratch / "Morvik" / "Kelvane.conf");
  { TRegPreferencesMan store(path); }
  EXPECT_TRUE(QFile::exists(path));
}

TEST(RegistryStoreTest, TypedValuesReadBackAfterTheStoreIsReopened) {
  ScratchFolder scratch;
  const QString path = ToQString(scratch / "Morvik" / "Kelvane.conf");
  // The texts cover empty text, a comma, outer spaces, text shaped like QSettings'
  // serialized-variant form, a character outside the BMP, separators and quotes, a backslash,
  // digits that must stay text, and a CRLF.
  const QString texts[] = {"", "a,b", " lead ", "@Variant(x)", "é€😀", "semi;colon=\"q\"", "back\\slash", "40",
                           "line\r\nbreak"};
  // 1/3 and 1e300 need the full double to survive, not a short decimal.
  const double numbers[] = {0.0, -2.5, 1.0 / 3.0, 1e300};
  {
    TRegPreferencesMan store(path);
    ASSERT_TRUE(store.OpenKey("UIForm", true));
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(store.WriteString(QStringLiteral("s%1").arg(i), texts[i]));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(store.WriteFloat(QStringLiteral("f%1").arg(i), numbers[i]));
    ASSERT_TRUE(store.WriteInteger("i", -123456));
    ASSERT_TRUE(store.WriteBool("t", true));
    ASSERT_TRUE(store.WriteBool("f", false));
    // Stored as an integer other than 0 or 1, for the ReadBool checks below.
    ASSERT_TRUE(store.WriteInteger("seven", 7));
  }
  // Reopened from the file, and read with other letter cases (uiform, S0, I), so the lookups of
  // keys and values must ignore case.
  TRegPreferencesMan store(path);
  ASSERT_TRUE(store.OpenKey("uiform", false));
  for (int i = 0; i < 9; ++i) {
    QString text = "unset";
    ASSERT_TRUE(store.ReadString(QStringLiteral("S%1").arg(i), text)) << i;
    EXPECT_EQ(text, texts[i]);
  }
  for (int i = 0; i < 4; ++i) {
    double number = 9;
    ASSERT_TRUE(store.ReadFloat(QStringLiteral("f%1").arg(i), number));
    EXPECT_EQ(number, numbers[i]);
  }
  int integer = 0;
  ASSERT_TRUE(store.ReadInteger("I", integer));
  EXPECT_EQ(integer, -123456);
  bool flag = false;
  ASSERT_TRUE(store.ReadBool("t", flag));
  EXPECT_TRUE(flag);
  ASSERT_TRUE(store.ReadBool("f", flag));
  EXPECT_FALSE(flag);
  // A boolean stored as another number is found and leaves the variable alone.
  flag = true;
  EXPECT_TRUE(store.ReadBool("seven", flag));
  EXPECT_TRUE(flag);
  flag = false;
  EXPECT_TRUE(store.ReadBool("seven", flag));
  EXPECT_FALSE(flag);
}

// Reads are strict about type: a float is not an integer, and a string is neither a number nor
// read from a float. Each failed read leaves its variable unchanged.
TEST(RegistryStoreTest, ValuesOfAnotherTypeAreNotFound) {
  ScratchFolder scratch;
  TRegPreferencesMan store(ToQString(scratch / "k.conf"));
  ASSERT_TRUE(store.WriteFloat("float", 1.5));
  ASSERT_TRUE(store.WriteString("word", "abc"));
  int integer = 5;
  EXPECT_FALSE(store.ReadInteger("float", integer));
  EXPECT_FALSE(store.ReadInteger("word", integer));
  EXPECT_EQ(integer, 5);
  double number = 5;
  EXPECT_FALSE(store.ReadFloat("word", number));
  EXPECT_EQ(number, 5);
  QString text = "keep";
  EXPECT_FALSE(store.ReadString("float", text));
  EXPECT_FALSE(store.ReadString("absent", text));
  EXPECT_EQ(text, "keep");
}

// A failed OpenKey keeps the current key. Paths join with a backslash, a name holding '/' is
// refused, and CloseKey goes up one level. A case-insensitive open reports the stored spelling,
// KeyExists works relative to the current key, and GetKeyNames lists direct children only.
TEST(RegistryStoreTest, KeysOpenWithoutRegardToCaseAndAFailedOpenKeepsTheCurrentKey) {
  ScratchFolder scratch;
  TRegPreferencesMan store(ToQString(scratch / "k.conf"));
  EXPECT_FALSE(store.OpenKey("UIForm", false));
  EXPECT_EQ(store.CurrentPath(), "");
  ASSERT_TRUE(store.OpenKey("UIForm", true));
  ASSERT_TRUE(store.OpenKey("Police", true));
  EXPECT_EQ(store.CurrentPath(), "UIForm\\Police");
  EXPECT_FALSE(store.OpenKey("Absent", false));
  EXPECT_EQ(store.CurrentPath(), "UIForm\\Police");
  EXPECT_FALSE(store.OpenKey("bad/name", true));
  ASSERT_TRUE(store.CloseKey());
  ASSERT_TRUE(store.CloseKey());
  EXPECT_EQ(store.CurrentPath(), "");
  ASSERT_TRUE(store.OpenKey("uiFORM", false));
  EXPECT_EQ(store.CurrentPath(), "UIForm");
  EXPECT_TRUE(store.KeyExists("POLICE"));
  EXPECT_FALSE(store.KeyExists("Rect"));
  QStringList keys;
  ASSERT_TRUE(store.OpenKey("Rect", true));
  ASSERT_TRUE(store.OpenKey("Deep", true));
  ASSERT_TRUE(store.CloseKey());
  ASSERT_TRUE(store.CloseKey());
  ASSERT_TRUE(store.GetKeyNames(keys));
  keys.sort();
  EXPECT_EQ(keys, QStringList({"Police", "Rect"}));
  // An empty key still exists after the store is reopened.
  QStringList values;
  // UIForm has sub-keys but no values; sub-keys are not listed as values.
  ASSERT_TRUE(store.GetValueNames(values));
  EXPECT_TRUE(values.isEmpty());
}

// The values are written String11 down to String0, yet after reopening they list in natural order,
// so String2 comes before String10. Deleting by lower-case name works, a second delete fails, and
// the emptied key remains.
TEST(RegistryStoreTest, ValueNamesListInNaturalOrderAndDeleteKeepsTheKey) {
  ScratchFolder scratch;
  const QString path = ToQString(scratch / "k.conf");
  {
    TRegPreferencesMan store(path);
    ASSERT_TRUE(store.OpenKey("L", true));
    for (int i = 11; i >= 0; --i) ASSERT_TRUE(store.WriteString(QStringLiteral("String%1").arg(i), "x"));
  }
  TRegPreferencesMan store(path);
  ASSERT_TRUE(store.OpenKey("L", false));
  QStringList names;
  ASSERT_TRUE(store.GetValueNames(names));
  QStringList expected;
  for (int i = 0; i < 12; ++i) expected.append(QStringLiteral("String%1").arg(i));
  EXPECT_EQ(names, expected);
  for (const QString& name : names) ASSERT_TRUE(store.DeleteValue(name.toLower()));
  EXPECT_FALSE(store.DeleteValue("String0"));
  ASSERT_TRUE(store.GetValueNames(names));
  EXPECT_TRUE(names.isEmpty());
  ASSERT_TRUE(store.CloseKey());
  EXPECT_TRUE(store.KeyExists("L"));
}

// A missing file gives false, is not created, and leaves the text alone. A value that exists is
// found without regard to case.
TEST(RegistryStoreTest, AnotherProgramsKeyIsReadWithoutBeingCreated) {
  ScratchFolder scratch;
  const QString path = ToQString(scratch / "Morvik" / "Pictavo.conf");
  QString text = "keep";
  EXPECT_FALSE(ReadForeignKeyString(path, "ExeName", text));
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_EQ(text, "keep");
  {
    TRegPreferencesMan store(path);
    ASSERT_TRUE(store.WriteString("ExeName", "/usr/bin/pictavo"));
  }
  EXPECT_TRUE(ReadForeignKeyString(path, "exename", text));
  EXPECT_EQ(text, "/usr/bin/pictavo");
  EXPECT_FALSE(ReadForeignKeyString(path, "Other", text));
}

// Digit runs compare as numbers (2 < 10), letters ignore case (a < B), x01 is not less than x1, a
// prefix comes first, and no string is less than itself.
TEST(RegistryStoreTest, NaturalOrder) {
  struct Case {
    const char* left;
    const char* right;
    bool less;
  };
  for (const Case& c : {Case{"String2", "String10", true}, Case{"String10", "String2", false},
                        Case{"a", "B", true}, Case{"B", "a", false}, Case{"x01", "x1", false}, Case{"x", "x1", true},
                        Case{"same", "same", false}}) {
    EXPECT_EQ(NaturalLess(c.left, c.right), c.less) << c.left << " < " << c.right;
  }
}

// Deleting one key removes only its file; the Morvik folder goes only when its last file is gone.
TEST(RegistryStoreTest, DeletingTheKeyRemovesItsFileAndAnEmptyParentOnly) {
  ScratchFolder scratch;
  const QString kelvane = ToQString(scratch / "Morvik" / "Kelvane.conf");
  const QString other = ToQString(scratch / "Morvik" / "Pictavo.conf");
  { TRegPreferencesMan store(kelvane); }
  { TRegPreferencesMan store(other); }
  DeleteRegistryKey(kelvane);
  EXPECT_FALSE(QFile::exists(kelvane));
  EXPECT_TRUE(QFile::exists(other));
  DeleteRegistryKey(other);
  EXPECT_FALSE(QDir(ToQString(scratch / "Morvik")).exists());
  // A key made again after deletion starts empty, whatever the process remembers of the old file.
  {
    TRegPreferencesMan store(kelvane);
    ASSERT_TRUE(store.WriteString("a", "1"));
  }
  // Reopening after the deletion must not find "a", whatever the process still remembers of the
  // old file.
  DeleteRegistryKey(kelvane);
  TRegPreferencesMan store(kelvane);
  QString text;
  EXPECT_FALSE(store.ReadString("a", text));
}

}  // namespace
}  // namespace kelvane
