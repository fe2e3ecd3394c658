// The command catalogue's questions, suffixes and small rules.
#include "app/catalogue_texts.h"

#include <gtest/gtest.h>

#include "support/qt_printers.h"

namespace kelvane {
namespace {

// The date is built from its parts with zero milliseconds and unwrapped with value(), so only
// dates that encode may be passed.
TDateTime At(int year, int month, int day, int hour, int minute, int second) {
  return TryEncodeDateTime(year, month, day, hour, minute, second, 0).value();
}

TEST(CatalogueTexts, QuestionsAndTheirShortForms) {
  EXPECT_EQ(DeleteQuestion("a.srt"), "Voulez-vous vraiment supprimer le fichier a.srt ?\r\nSi oui, il sera envoyé à la corbeille.");
  const QString longName = QString(220, u'x') + ".avi";
  // A 224-character name makes the text too long, so the question drops the name and says "ce
  // fichier".
  EXPECT_EQ(DeleteQuestion(longName), "Voulez-vous vraiment supprimer ce fichier?\r\nSi oui, il sera envoyé à la corbeille.");
  // The limit is on the whole text: 254 characters still take the long form.
  const QString fixed = DeleteQuestion("");
  // The filler is sized so that the long form comes out exactly kLongestQuestion characters. One
  // more character must switch the question to the short form.
  const QString fitting(kLongestQuestion - fixed.size(), u'y');
  EXPECT_EQ(DeleteQuestion(fitting).size(), kLongestQuestion);
  EXPECT_TRUE(DeleteQuestion(fitting + "y").startsWith("Voulez-vous vraiment supprimer ce fichier?"));

  EXPECT_EQ(CodecQuestion("CDVC", "a.avi", "dvsd"), "Voulez-vous changer le codec \"CDVC\" de a.avi en \"dvsd\" ?");
  EXPECT_EQ(FrameRateQuestion(25, "a.avi", "29.97"), "Voulez-vous changer la fréquence 25 de a.avi en 29.97 ?");
  // The frame rate is printed as the number it is: 25 with no decimals, 29.97 with two.
  EXPECT_EQ(FrameRateQuestion(29.97, "a.avi", "25"), "Voulez-vous changer la fréquence 29.97 de a.avi en 25 ?");

  const TDateTime created = At(2006, 1, 2, 3, 4, 5);
  const TDateTime written = At(2006, 1, 3, 3, 4, 5);
  const TDateTime wanted = At(2005, 6, 12, 14, 5, 33);
  // Both dates are printed as dd/mm/yyyy hh:mm:ss. There are two spaces after "modification
  // actuelle:" but one after "création actuelle:".
  EXPECT_EQ(FileDateQuestion("a.avi", created, written, wanted),
            "Voulez-vous vraiment modifier les dates du fichier 'a.avi'\r\n\r\nDate de création actuelle: 02/01/2006 "
            "03:04:05\r\nDate de modification actuelle:  03/01/2006 03:04:05\r\nNouvelle date : 12/06/2005 14:05:33");
  EXPECT_TRUE(FileDateQuestion(QString(200, u'z'), created, written, wanted)
                  .startsWith("Voulez-vous vraiment modifier les dates de ce fichier?\r\n\r\nDate de création actuelle: "));
}

TEST(CatalogueTexts, TimeShiftSuffixes) {
  struct Case {
    double days;
    const char* suffix;
  };
  // The suffix is a sign followed by the non-zero parts, in days ("jours"), "h", "mn" and "s". For
  // example, 1.5 days is 1 day and 12 hours, and -0.25 is -6h. Zero gives "_(+)", and whole days
  // have no "0h" part.
  const Case cases[] = {
      {1.5, "_(+1jours12h).avi"}, {-0.25, "_(-6h).avi"}, {0, "_(+).avi"},
      {2.0 + 1.0 / 24 + 2.0 / 1440 + 3.0 / 86400, "_(+2jours1h2mn3s).avi"}, {-1, "_(-1jours).avi"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeShiftSuffix(c.days), QString::fromUtf8(c.suffix)) << c.days;
}

TEST(CatalogueTexts, ShiftTextsRoundToWholeSeconds) {
  struct Case {
    double days;
    const char* text;
    double rounded;
  };
  // A shift under a day that is whole hours prints as "N heures". Any other shift prints days with
  // two-digit hours, minutes and seconds. In the negative example the sign appears on the days and
  // on the non-zero minutes, but not on the zero fields. The last case shows 30.4 s rounding to 30
  // s.
  const Case cases[] = {
      {0.125, "3 heures", 0.125},
      {0, "0 heures", 0},
      {1 + 2.0 / 24, "1 jours 02h 00m 00s", 1 + 2.0 / 24},
      {-0.25, "-6 heures", -0.25},
      {-(1 + 1.0 / 1440), "-1 jours 00h -01m 00s", -(1 + 1.0 / 1440)},
      {30.4 / 86400, "0 jours 00h 00m 30s", 30.0 / 86400},
  };
  for (const Case& c : cases) {
    double days = c.days;
    EXPECT_EQ(ShiftText(days), QString::fromUtf8(c.text)) << c.days;
    // ShiftText takes its argument by reference and leaves it rounded to whole seconds. The check
    // is therefore on the variable after the call.
    EXPECT_NEAR(days, c.rounded, 1e-12) << c.days;
  }
}

TEST(CatalogueTexts, NumbersAndRatesFromTexts) {
  EXPECT_EQ(ParseDecimal(" 1.5 "), 1.5);
  // ParseDecimal trims spaces and takes a comma as well as a dot. Text that is not a number, or
  // empty text, gives no value.
  EXPECT_EQ(ParseDecimal("-0,25"), -0.25);
  EXPECT_EQ(ParseDecimal("abc"), std::nullopt);
  EXPECT_EQ(ParseDecimal(""), std::nullopt);
  EXPECT_EQ(ParseWhole(" 20 "), 20);
  EXPECT_EQ(ParseWhole("2.5"), std::nullopt);
  // The rate is the number in front of "Hz", with or without a space between them. Text without
  // one, such as "N/A", gives no value.
  EXPECT_EQ(AudioRateOfFormatText("48000Hz 16bits stéréo"), 48000);
  EXPECT_EQ(AudioRateOfFormatText("32000Hz 12bits stéréo"), 32000);
  EXPECT_EQ(AudioRateOfFormatText("N/A"), std::nullopt);
  EXPECT_EQ(AudioRateOfFormatText("8000 Hz"), 8000);
}

TEST(CatalogueTexts, IntervalScenesCoverTheVideo) {
  using Scenes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  // Twenty seconds at 25 fps is 500 frames per scene, and the last scene ends at the frame count.
  // 1200 frames give a short last scene 1000..1200, while exactly 1000 frames leave no empty tail.
  // At 29.97 fps one second is taken as 30 frames.
  EXPECT_EQ(IntervalScenes(1200, 25, 20), (Scenes{{0, 500}, {500, 1000}, {1000, 1200}}));
  EXPECT_EQ(IntervalScenes(1000, 25, 20), (Scenes{{0, 500}, {500, 1000}}));
  EXPECT_EQ(IntervalScenes(100, 29.97, 1), (Scenes{{0, 30}, {30, 60}, {60, 90}, {90, 100}}));
  EXPECT_TRUE(IntervalScenes(1200, 25, 0).empty());
  EXPECT_TRUE(IntervalScenes(1200, 25, -3).empty());
  // A length of zero or below, or a video with no frames, gives no scenes at all.
  EXPECT_TRUE(IntervalScenes(0, 25, 20).empty());
}

TEST(CatalogueTexts, PurgeCondition) {
  struct Case {
    const char* path;
    bool purgeable;
  };
  // Only the part after the last "_" of the file name counts. "type2", "16X9", "(2)" and "12b" are
  // purgeable; "b12", "2005" and "jour" are not. A name with no "_" is not, and an underscore in
  // the folder name does not count.
  const Case cases[] = {
      {"/v/fete_type2.avi", true},  {"/v/fete_16X9.avi", true}, {"/v/clip_(2).avi", true},
      {"/v/clip_12b.avi", true},    {"/v/clip_b12.avi", false}, {"/v/fete_2005.avi", false},
      {"/v/fete_jour.avi", false},  {"/v/fete.avi", false},     {"/v_type2/fete.avi", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasPurgeableSuffix(c.path), c.purgeable) << c.path;
}

}  // namespace
}  // namespace kelvane
