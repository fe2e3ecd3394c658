// The per-user settings file's text: read as QSettings reads it, changed so that QSettings reads the changes back.
#include "framework/settings_file_format.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

#include "framework_test_helpers.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using test::ScratchFolder;

// Joins a file name onto the scratch folder and hands it back as a QString for the Qt file
// classes.
QString PathIn(const ScratchFolder& folder, const char* name) { return QString::fromStdString((folder / name).string()); }

// Returns the whole file; a failed open is reported as a non-fatal test failure, and the test goes
// on with whatever readAll gives back.
QByteArray TextOf(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

// What QSettings reads from the text, by full key (QSettings keeps every file it read: a new path
// each time).
SettingsValues ReadByQSettings(const QByteArray& text) {
  // Pre-incremented before use, so the names run read1.conf, read2.conf and so on for the life of
  // the test binary.
  static int counter = 0;
  ScratchFolder folder;
  const QString path = QString::fromStdString((folder / ("read" + std::to_string(++counter) + ".conf")).string());
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
  file.close();
  // Opened only after close(), so the bytes are on disk when QSettings parses them.
  const QSettings settings(path, QSettings::IniFormat);
  SettingsValues values;
  // allKeys gives each key with its group path joined by slashes, which is the same full form the
  // expectations use.
  for (const QString& key : settings.allKeys()) values.insert(key, settings.value(key));
  return values;
}

// Texts that need every kind of escape, and keys that need theirs.
const QStringList kTexts = {"",
                            "plain",
                            "a,b",
                            "a, b ,c",
                            " lead and trail ",
                            "@Variant(x)",
                            "@@double",
                            "é€😀 ü",
                            "semi;colon=\"q\"",
                            "back\\slash\\",
                            "40",
                            "-7",
                            "line\r\nbreak\ttab",
                            QString(QChar(0)) + "1f" + QChar(0x1F) + "a" + QChar(0x7F),
                            "#hash [bracket] %percent"};
// Keys with spaces, non-ASCII letters, the = and ; characters that end or split an ini key, and a
// percent sign followed by hex digits.
const QStringList kKeys = {"Name", "Dernière Sauvegarde", "with space", "a=b", "x;y", "€uro", "dot.dash-under_", "%41"};

// Integers written through setValue come back from the file as text, so their expectation is the
// string "7"; the byte array and the string list keep their own types.
TEST(SettingsFileFormat, ReadsWhatQSettingsWrites) {
  ScratchFolder folder;
  const QString path = PathIn(folder, "written.conf");
  SettingsValues expected;
  {
    // Scoped so the QSettings object is destroyed, and its values written to the file, before the
    // text is read.
    QSettings settings(path, QSettings::IniFormat);
    for (qsizetype i = 0; i < kTexts.size(); ++i) {
      settings.setValue(QStringLiteral("UIForm/s%1").arg(i), kTexts[i]);
      expected.insert(QStringLiteral("UIForm/s%1").arg(i), kTexts[i]);
    }
    for (const QString& key : kKeys) {
      settings.setValue(key, key + "!");
      settings.setValue("UIForm/IncrustFont/" + key, 7);
      expected.insert(key, key + "!");
      expected.insert("UIForm/IncrustFont/" + key, QStringLiteral("7"));
    }
    // The explicit length keeps the leading NUL; the 12 bytes mix control bytes, high bytes,
    // brackets, a comma, a quote and a backslash.
    const QByteArray bytes("\x00\x01\x7F\x80\xFF(),\"\\a", 12);
    settings.setValue("UIForm/f", bytes);
    expected.insert("UIForm/f", bytes);
    // QSettings also stores group-less keys such as Name under [General], so a real group with
    // that name must stay apart from them.
    settings.setValue("General/g", "in a group named General");
    expected.insert("General/g", QStringLiteral("in a group named General"));
    settings.setValue("UIForm/list", QStringList{"x", "y z", "@w"});
    expected.insert("UIForm/list", QStringList{"x", "y z", "@w"});
  }
  const SettingsValues read = ParseSettingsText(TextOf(path));
  // Comparing the key lists first catches keys the parser invents as well as keys it misses.
  EXPECT_EQ(read.keys(), expected.keys());
  for (auto entry = expected.cbegin(); entry != expected.cend(); ++entry) {
    // Stops this test at the first missing key, so value() is never compared against an absent
    // entry.
    ASSERT_TRUE(read.contains(entry.key())) << entry.key().toStdString();
    EXPECT_EQ(read.value(entry.key()), entry.value()) << entry.key().toStdString();
  }
}

TEST(SettingsFileFormat, ChangesReadBackByQSettingsAndOtherLinesStayAsTheyWere) {
  // The original mixes a comment line, keys written with backslashes that QSettings reads as
  // Selected/String0, a quoted value holding a comma, and blank lines between sections.
  const QByteArray original =
      "[General]\nVersion=old\n\n[UIForm]\n; kept as written\nTemplateRenommer=ClipDV%D\nIntervalle=20\n"
      "Selected\\String0=ShortName\nSelected\\String1=Codec\n\n[Other]\nkeep=\"as, it was\"\n";
  QList<SettingsChange> changes;
  // Expectations start from what QSettings itself reads, so they don't rely on ParseSettingsText.
  SettingsValues expected = ReadByQSettings(original);
  for (qsizetype i = 0; i < kTexts.size(); ++i) {
    changes.append({QStringLiteral("UIForm/s%1").arg(i), QVariant(kTexts[i])});
    expected.insert(QStringLiteral("UIForm/s%1").arg(i), kTexts[i]);
  }
  for (const QString& key : kKeys) {
    // The New group is absent from the original, so these changes have to add a section.
    changes.append({"New/" + key, QVariant(42)});
    expected.insert("New/" + key, QStringLiteral("42"));
  }
  const QByteArray bytes("\x00\x01\x7F\x80\xFF(),\"\\a9", 13);
  changes.append({"UIForm/IncrustFont/f", QVariant(bytes)});
  expected.insert("UIForm/IncrustFont/f", bytes);
  changes.append({"UIForm/Intervalle", QVariant(7)});
  expected.insert("UIForm/Intervalle", QStringLiteral("7"));
  // std::nullopt removes the key; the file spells it Selected\String1, so removal has to match the
  // slash form to the backslash one.
  changes.append({"UIForm/Selected/String1", std::nullopt});
  expected.remove("UIForm/Selected/String1");
  // A key with no group, which QSettings keeps in the [General] section that the original already
  // has.
  changes.append({"ExeName", QVariant(QStringLiteral("/usr/bin/kelvane"))});
  expected.insert("ExeName", QStringLiteral("/usr/bin/kelvane"));
  changes.append({"General/g", QVariant(QStringLiteral("group"))});
  expected.insert("General/g", QStringLiteral("group"));
  // Removing a key that was never there leaves expected untouched: the text must neither gain nor
  // lose anything for it.
  changes.append({"UIForm/absent", std::nullopt});

  const QByteArray changed = ChangeSettingsText(original, changes);
  const SettingsValues byQt = ReadByQSettings(changed);
  // The changed text goes into the failure message to show what was produced.
  EXPECT_EQ(byQt.keys(), expected.keys()) << changed.toStdString();
  for (auto entry = expected.cbegin(); entry != expected.cend(); ++entry)
    EXPECT_EQ(byQt.value(entry.key()), entry.value()) << entry.key().toStdString() << "\n" << changed.toStdString();
  // Our own reading agrees.
  EXPECT_EQ(ParseSettingsText(changed), byQt);
  // The lines no change concerns are the original ones.
  for (const char* line : {"; kept as written\n", "TemplateRenommer=ClipDV%D\n", "keep=\"as, it was\"\n",
                           "Selected\\String0=ShortName\n", "Version=old\n"})
    EXPECT_TRUE(changed.contains(line)) << line << "\n" << changed.toStdString();
  // A key changed twice has one line.
  EXPECT_EQ(ChangeSettingsText(changed, {{"UIForm/Intervalle", QVariant(8)}}).count("Intervalle="), 1);
}

// Though the UIForm change is listed first, the expected text puts [General] first, quotes the
// string and leaves the number bare, with one blank line between sections.
TEST(SettingsFileFormat, AnEmptyFileTakesItsFirstValues) {
  const QByteArray changed =
      ChangeSettingsText({}, {{"UIForm/SameFolder", QVariant(0)}, {"Version", QVariant(QStringLiteral("v"))}});
  EXPECT_EQ(changed, "[General]\nVersion=\"v\"\n\n[UIForm]\nSameFolder=0\n");
  const SettingsValues read = ReadByQSettings(changed);
  // Read back through QSettings, the number comes back as the text "0".
  EXPECT_EQ(read.value("UIForm/SameFolder"), QStringLiteral("0"));
  EXPECT_EQ(read.value("Version"), QStringLiteral("v"));
}

}  // namespace
}  // namespace kelvane
