// The catalogue's settings: the defaults the commands get before the user changes anything.
#include "app/catalogue_settings.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

QString ValueOf(const CatalogueSettingsActions& actions, const QString& scriptName) {
  for (const auto& [name, value] : actions.Values())
    if (name == scriptName) return value;
  return {};
}

TEST(CatalogueSettings, TheBurntInDateIsWhiteArial16UntilTheUserChoosesAnother) {
  OverlayFont expected;
  expected.family = "Arial";
  expected.pointSize = 16;
  expected.colour = 0xFFFFFF;
  // What the superimposition command hands the superimposer, from the setting's value ...
  const CatalogueSettingsActions actions;
  EXPECT_EQ(actions.Settings().IncrustFont, expected);
  EXPECT_EQ(ValueOf(actions, QStringLiteral("IncrustFont")), QStringLiteral("Arial 16pt"));
  // ... and from the settings the catalogue starts with.
  EXPECT_EQ(CatalogueSettings{}.IncrustFont, expected);
  EXPECT_EQ(OverlayFont{}, expected);
}

}  // namespace
}  // namespace kelvane
