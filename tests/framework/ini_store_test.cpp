// The ini store: its file bytes, sections and value lines, and what it does with files it did not write.
#include "framework/ini_store.h"

#include <gtest/gtest.h>

#include <QFile>
#include <filesystem>

#include "framework/action_list.h"
#include "framework/actions.h"
#include "framework/preferences.h"
#include "framework_test_helpers.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using test::ScratchFolder;
using test::ToQString;

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// A failing ASSERT here returns only from this helper, not from the calling test.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Builds UTF-16 little-endian bytes behind an FF FE mark, with CR LF after every line including
// the last. For example, "[]" becomes FF FE 5B 00 5D 00 0D 00 0A 00.
QByteArray Utf16File(const QStringList& lines) {
  QByteArray bytes("\xFF\xFE", 2);
  for (const QString& line : lines) {
    const QString withEnd = line + QStringLiteral("\r\n");
    for (const QChar c : withEnd) {
      bytes.append(static_cast<char>(c.unicode() & 0xFF));
      bytes.append(static_cast<char>(c.unicode() >> 8));
    }
  }
  return bytes;
}

// Root values, values in UIForm, and then a root value again are written through the preferences
// component in portable mode. The file is compared with a stored one, first line by line so a
// failure is readable, then byte for byte.
TEST(IniStoreTest, SmallKnownSetGivesTheExpectedBytes) {
  ScratchFolder scratch;
  {
    TMorvikPreferences gp;
    gp.titre = "Kelvane";
    gp.SetProgramFolder(ToQString(scratch.path()));
    gp.SetRegistryKeyPath(ToQString(scratch / "Morvik" / "Kelvane.conf"));
    gp.SetMode(TSavePreferences::spPortable);
    ASSERT_TRUE(gp.WriteWideString("Version", "Kelvane 0.1 de Morvik"));
    ASSERT_TRUE(gp.OpenKey("UIForm"));
    ASSERT_TRUE(gp.WriteInteger("Volume", 40));
    ASSERT_TRUE(gp.WriteBool("Mute", true));
    ASSERT_TRUE(gp.WriteDouble("Decalage", 0.5));
    ASSERT_TRUE(gp.WriteWideString("Titre", "Vidéo d'été"));
    ASSERT_TRUE(gp.WriteRect("Bounds", {10, 20, 30, 40}));
    ASSERT_TRUE(gp.WriteStrings("Files", {"a.avi", "b c.avi"}));
    ASSERT_TRUE(gp.WriteInteger("Vue", 2));  // a new name goes just before the next section header
    ASSERT_TRUE(gp.WriteInteger("Volume", 41));  // an existing name keeps its place
    ASSERT_TRUE(gp.CloseKey());
    ASSERT_TRUE(gp.WriteWideString("ExeName", "/opt/kelvane/kelvane"));
    // Nothing is on disk yet. The file appears only when gp is destroyed at the end of this block.
    EXPECT_FALSE(QFile::exists(gp.IniFilePath()));  // written when the store goes away
  }
  // The expected file sits in data/ beside this source.
  const QByteArray expected = ReadAll(ToQString(test::TestDataPath("framework/data/small_set.ini")));
  ASSERT_FALSE(expected.isEmpty());
  // The test expects the file in the program folder, named after titre plus .ini.
  const QByteArray written = ReadAll(ToQString(scratch / "Kelvane.ini"));
  EXPECT_EQ(DecodeIniLines(written), DecodeIniLines(expected));  // readable when it fails
  EXPECT_EQ(written, expected);
}

// With no file, the lines start as the root section header alone. When the store goes away, the
// new section is written after a blank line that separates it from the one before.
TEST(IniStoreTest, MissingFileStartsAsTheRootSection) {
  ScratchFolder scratch;
  const QString path = ToQString(scratch / "a.ini");
  {
    TIniPreferencesMan store(path);
    EXPECT_EQ(store.Lines(), QStringList({"[]"}));
    ASSERT_TRUE(store.OpenKey("K", false));  // created whatever the flag says
  }
  EXPECT_EQ(ReadAll(path), Utf16File({"[]", "", "[K]"}));
}

// CurrentPath joins the open keys with a backslash, and each CloseKey drops one level. GetKeyNames
// lists every sub-key below the current key, deeper ones as relative paths such as Rect\Deep.
// Reads, deletes and KeyExists match names without regard to case. Value names come back in the
// order they were written.
TEST(IniStoreTest, KeysValuesAndListings) {
  ScratchFolder scratch;
  TIniPreferencesMan store(ToQString(scratch / "a.ini"));
  ASSERT_TRUE(store.OpenKey("UIForm", true));
  EXPECT_EQ(store.CurrentPath(), "UIForm");
  ASSERT_TRUE(store.OpenKey("Font", true));
  EXPECT_EQ(store.CurrentPath(), "UIForm\\Font");
  ASSERT_TRUE(store.WriteString("Name", "Arial"));
  ASSERT_TRUE(store.CloseKey());
  ASSERT_TRUE(store.OpenKey("Rect", true));
  ASSERT_TRUE(store.OpenKey("Deep", true));
  ASSERT_TRUE(store.CloseKey());
  ASSERT_TRUE(store.CloseKey());
  EXPECT_EQ(store.CurrentPath(), "UIForm");
  QStringList keys;
  ASSERT_TRUE(store.GetKeyNames(keys));
  EXPECT_EQ(keys, QStringList({"Font", "Rect", "Rect\\Deep"}));

  ASSERT_TRUE(store.WriteString("b", "2"));
  ASSERT_TRUE(store.WriteString("a", "x=y"));
  QString text;
  ASSERT_TRUE(store.ReadString("A", text));
  EXPECT_EQ(text, "x=y");
  EXPECT_FALSE(store.ReadString("Name", text));  // a sub-key's value is not the key's
  QStringList names;
  ASSERT_TRUE(store.GetValueNames(names));
  EXPECT_EQ(names, QStringList({"b", "a"}));
  ASSERT_TRUE(store.DeleteValue("B"));
  // The value is already gone, so the second delete reports false.
  EXPECT_FALSE(store.DeleteValue("b"));
  ASSERT_TRUE(store.GetValueNames(names));
  EXPECT_EQ(names, QStringList({"a"}));
  EXPECT_TRUE(store.KeyExists("font"));
  EXPECT_FALSE(store.KeyExists("Nothing"));
}

// A bool reads only from the exact text True, an integer needs the whole text to be a number, and
// a float needs a dot as its decimal sign. When a read fails, the out value keeps what the caller
// put in it (false, 99 or 9.0).
TEST(IniStoreTest, TypedReadsAcceptOnlyTheirOwnTexts) {
  ScratchFolder scratch;
  const QString path = ToQString(scratch / "a.ini");
  WriteAll(path, Utf16File({"[]", "b1=True", "b2=true", "b3=1", "i1=-17", "i2=12abc", "i3=", "f1=0.25", "f2=1,5",
                            "f3=nan?"}));
  TIniPreferencesMan store(path);
  struct BoolCase {
    const char* name;
    bool found;
    bool value;
  };
  for (const BoolCase& c : {BoolCase{"b1", true, true}, BoolCase{"b2", false, false}, BoolCase{"b3", false, false},
                            BoolCase{"missing", false, false}}) {
    bool value = false;
    EXPECT_EQ(store.ReadBool(c.name, value), c.found) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
  struct IntCase {
    const char* name;
    bool found;
    int value;
  };
  for (const IntCase& c : {IntCase{"i1", true, -17}, IntCase{"i2", false, 99}, IntCase{"i3", false, 99}}) {
    int value = 99;
    EXPECT_EQ(store.ReadInteger(c.name, value), c.found) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
  struct FloatCase {
    const char* name;
    bool found;
    double value;
  };
  for (const FloatCase& c : {FloatCase{"f1", true, 0.25}, FloatCase{"f2", false, 9.0}, FloatCase{"f3", false, 9.0}}) {
    double value = 9.0;
    EXPECT_EQ(store.ReadFloat(c.name, value), c.found) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
}

// The doubles are compared with exact equality, so values such as 1/3 and 1e-300 must read back
// bit for bit. The texts check that surrounding spaces, '=', brackets, a character stored as a
// surrogate pair, and ';' or '#' all survive unchanged.
TEST(IniStoreTest, FloatsAndTextsReadBackExactly) {
  ScratchFolder scratch;
  const QString path = ToQString(scratch / "a.ini");
  const double numbers[] = {0.0, -1.0, 1.0 / 3.0, 1e-300, 123456789.125, -0.1};
  const QString texts[] = {"", " lead and trail ", "=", "[x]", "é€😀", "a;b#c"};
  {
    TIniPreferencesMan store(path);
    for (int i = 0; i < 6; ++i) {
      ASSERT_TRUE(store.WriteFloat(QStringLiteral("f%1").arg(i), numbers[i]));
      ASSERT_TRUE(store.WriteString(QStringLiteral("s%1").arg(i), texts[i]));
    }
  }
  TIniPreferencesMan store(path);
  for (int i = 0; i < 6; ++i) {
    double number = 7;
    ASSERT_TRUE(store.ReadFloat(QStringLiteral("f%1").arg(i), number));
    EXPECT_EQ(number, numbers[i]);
    QString text;
    ASSERT_TRUE(store.ReadString(QStringLiteral("s%1").arg(i), text));
    EXPECT_EQ(text, texts[i]);
  }
}

// A value holding a line break, a name holding '=', or an empty name is refused, and nothing of a
// refused write reaches the file.
TEST(IniStoreTest, ValuesThatCannotBeALineAreRefused) {
  ScratchFolder scratch;
  const QString path = ToQString(scratch / "a.ini");
  {
    TIniPreferencesMan store(path);
    EXPECT_FALSE(store.WriteString("name", "two\r\n[lines]"));
    EXPECT_FALSE(store.WriteString("na=me", "x"));
    EXPECT_FALSE(store.WriteString("", "x"));
    EXPECT_TRUE(store.WriteString("ok", "x"));
  }
  EXPECT_EQ(ReadAll(path), Utf16File({"[]", "ok=x"}));
}

// Opening a key that already exists and reading from it count as no change. The bytes on disk must
// stay identical, and the lone LF ends are not turned into CR LF.
TEST(IniStoreTest, ReadingOnlyLeavesAnUnchangedFileAlone) {
  ScratchFolder scratch;
  const QString path = ToQString(scratch / "a.ini");
  // Lone LF line ends and no final line end: still read, and not rewritten by reading.
  QByteArray bytes("\xFF\xFE", 2);
  // QByteArray stops at the literal's terminating NUL, so only the text characters are widened,
  // each followed by a zero byte.
  for (const char c : QByteArray("[]\nA=1\n[K]\nB=2")) {
    bytes.append(c);
    bytes.append('\0');
  }
  WriteAll(path, bytes);
  {
    TIniPreferencesMan store(path);
    ASSERT_TRUE(store.OpenKey("K", true));
    QString text;
    ASSERT_TRUE(store.ReadString("B", text));
    EXPECT_EQ(text, "2");
  }
  EXPECT_EQ(ReadAll(path), bytes);
}

// --- Files the program did not write, loaded through the preferences component ---

struct ForeignFileCase {
  // The label also names each test instance.
  const char* label;
  QByteArray bytes;
  // When false, the file's bytes must be left exactly as they were.
  bool ownEncoding;     // the store's own encoding: sections it adds may be written back
  // The value is 7 when the file's Volume line is understood, and 50, the action's default,
  // otherwise.
  int expectedVolume;   // what the integer action loads
};

class ForeignIniTest : public ::testing::TestWithParam<ForeignFileCase> {};

// The file is loaded when the owner is shown: OnLoadPrefs opens UIForm and loads the action list.
// Every action except volume must end at its default. In each case some file, even an empty one,
// sits in the program folder, and the mode is expected to stay portable.
TEST_P(ForeignIniTest, LoadsDefaultsWithoutErrorAndKeepsTheFile) {
  const ForeignFileCase& c = GetParam();
  ScratchFolder scratch;
  const QString iniPath = ToQString(scratch / "Kelvane.ini");
  WriteAll(iniPath, c.bytes);
  bool loaded = false;
  {
    QObject form;
    MarkAsForm(&form);
    TMorvikPreferences gp(&form);
    gp.titre = "Kelvane";
    gp.SetProgramFolder(ToQString(scratch.path()));
    gp.SetRegistryKeyPath(ToQString(scratch / "Morvik" / "Kelvane.conf"));
    TCustomMVActionList list(&form);
    auto* volume = new TIntegerAction("volume", &list);
    volume->SetScriptName("Volume");
    volume->SetDefaultValue(50);
    auto* shift = new TDoubleAction("shift", &list);
    shift->SetScriptName("Decalage");
    shift->SetDefaultValue(1.5);
    auto* mute = new TCheckAction("mute", &list);
    mute->SetScriptName("Mute");
    mute->SetDefaultValue(true);
    auto* bounds = new TRectAction("bounds", &list);
    bounds->SetScriptName("Bounds");
    bounds->SetDefaultValue({1, 2, 3, 4});
    auto* font = new TFontAction("font", &list);
    font->SetScriptName("Police");
    FontValue defaultFont;
    defaultFont.name = "Tahoma";
    font->SetDefaultValue(defaultFont);
    auto* files = new TWStringsAction("files", &list);
    files->SetScriptName("Files");
    files->SetDefaultValue({"x"});
    // The lambda captures list and loaded by reference. This holds because it runs inside
    // HandleOwnerShow, while both still exist.
    gp.OnLoadPrefs = [&](TMorvikPreferences& prefs) {
      prefs.OpenKey("UIForm");
      loaded = list.LoadFromPrefs(prefs);
      prefs.CloseKey();
    };
    gp.HandleOwnerShow();
    EXPECT_EQ(gp.Mode(), TSavePreferences::spPortable);
    EXPECT_EQ(volume->Value(), c.expectedVolume);
    EXPECT_EQ(shift->Value(), 1.5);
    EXPECT_TRUE(mute->Checked());
    EXPECT_EQ(bounds->Value(), (RectValue{1, 2, 3, 4}));
    EXPECT_EQ(font->Value(), defaultFont);
    EXPECT_EQ(files->Value(), QStringList({"x"}));
  }
  // loaded and the file are checked after the block, once gp is destroyed, because that is when
  // the store may write.
  EXPECT_TRUE(loaded);
  const QByteArray after = ReadAll(iniPath);
  if (!c.ownEncoding) {
    EXPECT_EQ(after, c.bytes);
  } else {
    // Nothing of the file is lost: at most empty sections are added after its own lines.
    const QStringList before = DecodeIniLines(c.bytes);
    const QStringList now = DecodeIniLines(after);
    ASSERT_GE(now.size(), before.size());
    EXPECT_EQ(now.mid(0, before.size()), before);
    // Lines added after the file's own lines may only be blank lines or section headers.
    for (const QString& added : now.mid(before.size())) EXPECT_TRUE(added.isEmpty() || added.startsWith(u'['));
  }
}

// Puts the high byte first and writes no mark. The case built from this expects the default
// volume, so such a file is not read as UTF-16.
QByteArray Utf16BigEndianNoMark(const QString& text) {
  QByteArray bytes;
  for (const QChar c : text) {
    bytes.append(static_cast<char>(c.unicode() >> 8));
    bytes.append(static_cast<char>(c.unicode() & 0xFF));
  }
  return bytes;
}

// missing_sections has no UIForm section. In non_numbers, every typed text is invalid, and one bad
// Left keeps the whole rectangle at its default. Its font section holds only a name, and the font
// still stays at its default. odd_byte_count still loads Volume 7 despite its extra byte, but the
// file is not rewritten. The last argument turns each label into the name of its test instance.
INSTANTIATE_TEST_SUITE_P(
    Files, ForeignIniTest,
    ::testing::Values(
        ForeignFileCase{"missing_sections", Utf16File({"[]", "Version=x"}), true, 50},
        ForeignFileCase{"non_numbers",
                        Utf16File({"[]", "", "[UIForm]", "Volume=abc", "Decalage=1,5x", "Mute=vrai", "",
                                   "[UIForm\\Bounds]", "Left=a", "Top=2", "Right=3", "Bottom=4", "", "[UIForm\\Police]",
                                   "Name=Arial"}),
                        true, 50},
        ForeignFileCase{"utf16_big_endian_without_mark",
                        Utf16BigEndianNoMark("[]\r\n\r\n[UIForm]\r\nVolume=7\r\n"), false, 50},
        ForeignFileCase{"odd_byte_count", Utf16File({"[]", "[UIForm]", "Volume=7"}).append('x'), false, 7},
        ForeignFileCase{"binary", QByteArray("\x00\x01\x02\xFF\x80[UIForm\x00\x00]\x9C", 14), false, 50},
        ForeignFileCase{"empty", QByteArray(), false, 50},
        // Plain 8-bit text is still understood; loading does not convert it.
        ForeignFileCase{"utf8_text", QByteArray("[]\r\n\r\n[UIForm]\r\nVolume=7\r\n"), false, 7}),
    [](const ::testing::TestParamInfo<ForeignFileCase>& param) { return std::string(param.param.label); });

}  // namespace
}  // namespace kelvane
