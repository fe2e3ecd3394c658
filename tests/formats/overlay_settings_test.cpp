// Tests of the shared overlay settings: snapshots stay consistent while other threads change the settings.
#include "formats/overlay_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kelvane {
namespace {

TEST(OverlaySettings, SnapshotKeepsTheValuesOfItsMoment) {
  OverlaySettings settings;
  const auto before = settings.Snapshot();
  settings.SetIncrustLine1Template("%D1 %T");
  settings.SetDisplayShift(1.5);
  settings.SetIncrustFont(OverlayFont{"DejaVu Sans", 20, true, false, false, false, 0xFFFF00});

  EXPECT_EQ(before->incrustLine1Template, "%D1");
  EXPECT_EQ(before->displayShift, 0.0);
  EXPECT_EQ(before->incrustFont, OverlayFont{});

  const auto after = settings.Snapshot();
  EXPECT_EQ(after->incrustLine1Template, "%D1 %T");
  EXPECT_EQ(after->incrustLine2Template, "%D2");
  EXPECT_EQ(after->displayShift, 1.5);
  EXPECT_EQ(after->incrustFont.family, "DejaVu Sans");
  EXPECT_EQ(after->incrustFont.colour, 0xFFFF00u);
}

// Each Update reads and changes the values as one step. If two threads could read the same old
// value, increments would be lost, and the totals would fall short of 2 × 500 = 1000 for the shift
// and 500 for the alignment.
TEST(OverlaySettings, ConcurrentChangesAreNotLost) {
  OverlaySettings settings;
  constexpr int kChangesPerThread = 500;
  auto addDays = [&] {
    for (int i = 0; i < kChangesPerThread; ++i)
      settings.Update([](OverlaySettingsValues& values) { values.displayShift += 1.0; });
  };
  auto addAlignment = [&] {
    for (int i = 0; i < kChangesPerThread; ++i)
      settings.Update([](OverlaySettingsValues& values) { values.incrustAlignment += 1; });
  };
  // Two threads add to the same field and a third adds to another field. A lost change within one
  // field and a lost change across fields would both show in the totals.
  std::thread first(addDays);
  std::thread second(addDays);
  std::thread third(addAlignment);
  first.join();
  second.join();
  third.join();
  EXPECT_EQ(settings.Snapshot()->displayShift, 2.0 * kChangesPerThread);
  EXPECT_EQ(settings.Snapshot()->incrustAlignment, kChangesPerThread);
}

TEST(OverlaySettings, ReadersNeverSeeHalfAChange) {
  OverlaySettings settings;
  settings.Update([](OverlaySettingsValues& values) {
    values.incrustLine1Template = "A-";
    values.incrustLine2Template = "B-";
  });
  std::atomic<bool> done{false};
  std::atomic<int> mismatches{0};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    // The reader also keeps going until it has read at least once, so the mismatch count is never
    // zero merely because no snapshot was taken.
    while (!done.load() || reads.load() == 0) {
      const auto snapshot = settings.Snapshot();
      // Both lines are always changed together to the same number.
      const std::string& one = snapshot->incrustLine1Template;
      const std::string& two = snapshot->incrustLine2Template;
      if (one.empty() || two.empty() || one.substr(1) != two.substr(1)) ++mismatches;
      ++reads;
    }
  });
  for (int i = 0; i < 2000; ++i) {
    settings.Update([i](OverlaySettingsValues& values) {
      // The texts are made longer than a string's small inline buffer, so each change builds new
      // heap storage instead of copying a few bytes in place.
      values.incrustLine1Template = "A" + std::to_string(i) + " a long enough text to leave the small buffer";
      values.incrustLine2Template = "B" + std::to_string(i) + " a long enough text to leave the small buffer";
    });
  }
  done = true;
  reader.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(settings.Snapshot()->incrustLine2Template.substr(0, 5), "B1999");
}

}  // namespace
}  // namespace kelvane
