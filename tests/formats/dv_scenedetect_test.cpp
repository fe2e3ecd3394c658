// Tests of the datecode scene detector: scene breaks, aspect notices, title lines and the saved frame copy.
#include "formats/dv_scenedetect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "formats/date_time.h"
#include "formats/text_replace.h"
#include "formats/time_texts.h"
#include "support/dv_frame_builder.h"
#include "support/test_paths.h"

namespace kelvane {
namespace {

using test::DatePack;
using test::DvFrameBuilder;
using test::TimecodePack;
using test::TimePack;

// value() throws std::bad_optional_access for an impossible date, so a wrong test date fails
// loudly instead of giving a stray value.
TDateTime At(int year, int month, int day, int hour, int minute, int second) {
  return TryEncodeDateTime(year, month, day, hour, minute, second).value();
}
// TDateTime counts days, so seconds are divided by kSecondsPerDay; negative seconds move back in
// time.
TDateTime PlusSeconds(TDateTime value, double seconds) { return value + seconds / kSecondsPerDay; }
// Values built in different ways may differ in their last bits.
bool SameMoment(TDateTime a, TDateTime b) { return std::llround((a - b) * kMillisecondsPerDay) == 0; }

// 12 June 2005 14:05:00, a Sunday.
const TDateTime kBase = At(2005, 6, 12, 14, 5, 0);
// A recording that runs at 25 frames per second from kBase.
TDateTime Clock(int frame) { return PlusSeconds(kBase, frame / 25); }

// One frame's content as the detector should see it; FrameMaker turns it into packs.
struct FramePlan {
  // Empty means the date and time pack slots hold 0xFF.
  std::optional<TDateTime> datecode;
  std::optional<Timecode> timecode;
  bool sourceControl = true;  // the VAUX source control pack is there
  // Sets source-control byte 2 to 0xFA instead of 0xF8, values the pack tests read as 16:9 and
  // 4:3.
  bool wide = false;
  std::optional<int> sampleRate = 48000;  // nothing: no AAUX source pack
  // 12 gives the 12-bit code; any other value gives the 16-bit one.
  int bits = 16;
  // 4 and 1 have their own codes; any other count is written as the stereo code 0x00.
  int channels = 2;
  // Selects the 10-sequence 525/60 buffer instead of the 12-sequence 625/50 one.
  bool ntsc = false;
};

// A dated plan with the defaults above: 4:3, 48 kHz 16-bit stereo, 625/50, no timecode.
FramePlan Dated(TDateTime datecode) {
  FramePlan plan;
  plan.datecode = datecode;
  return plan;
}

// Writes the packs of a FramePlan into one reused buffer per system: only the packs change between frames.
class FrameMaker {
 public:
  // Both buffers start filled with 0xFF, the empty slot value.
  FrameMaker() : pal_(12, 0xFF), ntsc_(10, 0xFF) {}

  // Every slot Make uses is written on each call, with kNoPack where the plan has nothing, so no
  // pack from the previous frame of the same system remains. The returned span points into that
  // builder and is overwritten by the next Make for the same system.
  std::span<const std::uint8_t> Make(const FramePlan& plan) {
    DvFrameBuilder& frame = plan.ntsc ? ntsc_ : pal_;
    if (plan.datecode) {
      // The pack holds only year % 100, so 2005 is written as 05 and read back through the
      // two-digit rule.
      const DateTimeFields fields = DecodeDateTime(*plan.datecode);
      frame.subcode(0, 1, 0, DatePack(fields.year % 100, fields.month, fields.day))
          .subcode(0, 1, 1, TimePack(fields.hour, fields.minute, fields.second));
    } else {
      frame.subcode(0, 1, 0, kNoPack).subcode(0, 1, 1, kNoPack);
    }
    if (plan.timecode) {
      const Timecode& t = *plan.timecode;
      // The timecode goes in slot 2, after the date and time in slots 0 and 1 of subcode block 1.
      frame.subcode(0, 1, 2, TimecodePack(t.hours, t.minutes, t.seconds, t.frames));
    } else {
      frame.subcode(0, 1, 2, kNoPack);
    }
    // Source control goes to VAUX block 3 slot 0 of sequence 0.
    if (plan.sourceControl)
      frame.vaux(0, 3, 0,
                 {PackId::VauxSourceControl, 0xFF, static_cast<std::uint8_t>(plan.wide ? 0xFA : 0xF8), 0xFF, 0xFF});
    else
      frame.vaux(0, 3, 0, kNoPack);
    if (plan.sampleRate) {
      // Any rate other than 48000 and 44100 is written as code 2, which reads as 32 kHz.
      const int rateCode = *plan.sampleRate == 48000 ? 0 : *plan.sampleRate == 44100 ? 1 : 2;
      const auto pc2 = static_cast<std::uint8_t>(plan.channels == 4 ? 0x10 : plan.channels == 1 ? 0x20 : 0x00);
      // The rate code goes in bits 3 and 4 above 0xC0, and bit 0 marks 12 bits: 32000 Hz at 12
      // bits gives 0xC0 | 0x10 | 1 = 0xD1.
      const auto pc4 = static_cast<std::uint8_t>(0xC0 | (rateCode << 3) | (plan.bits == 12 ? 1 : 0));
      // The pack goes in the first AAUX block of sequence 0.
      frame.aaux(0, 0, {PackId::AauxSource, 0xD0, pc2, 0xC0, pc4});
    } else {
      frame.aaux(0, 0, kNoPack);
    }
    return frame.bytes();
  }

 private:
  // The same 0xFF as the builder's fill, so writing it makes a slot look never written.
  static constexpr std::array<std::uint8_t, 5> kNoPack{0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  DvFrameBuilder pal_;
  DvFrameBuilder ntsc_;
};

using FrameAt = std::function<FramePlan(int frame)>;

struct SceneCall {
  FrameInfo start;
  FrameInfo end;
};
struct TitleCall {
  std::uint32_t frame;
  std::string line1;
  std::string line2;
  // The detector clears the title by sending two empty lines, which this recognises.
  bool Cleared() const { return line1.empty() && line2.empty(); }
};

// Everything the detector reported during one run.
struct Recorder {
  std::vector<SceneCall> scenes;
  std::vector<std::pair<int, bool>> aspects;  // (frame fed when notified, 16:9)
  std::vector<TitleCall> titles;
  // Scene, title and end calls in the order they arrived, for tests of ordering.
  std::vector<std::string> events;
  // Index of the frame being fed; -1 outside Feed, so a callback fired from Stop shows as -1.
  int feeding = -1;

  // The lambdas capture this. The recorder must stay alive while the detector can call them, and a
  // later Attach replaces them.
  void Attach(DvSceneDetector& detector) {
    detector.SetOnSceneFound([this](const FrameInfo& start, const FrameInfo& end) {
      scenes.push_back({start, end});
      events.push_back("scene " + std::to_string(start.frameNumber) + "-" + std::to_string(end.frameNumber));
    });
    // The aspect callback receives only the flag, so the frame index comes from feeding.
    detector.SetOnAspectChange([this](bool wide) { aspects.emplace_back(feeding, wide); });
    detector.SetOnTitleChange([this](const FrameInfo& frame, const std::string& one, const std::string& two) {
      titles.push_back({frame.frameNumber, one, two});
      events.push_back(one.empty() && two.empty() ? "title cleared" : "title");
    });
    detector.SetOnDetectEnd([this] { events.push_back("end"); });
  }

  // Scene bounds as frame-number pairs, the form the test cases list.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> SceneBounds() const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bounds;
    for (const SceneCall& scene : scenes) bounds.emplace_back(scene.start.frameNumber, scene.end.frameNumber);
    return bounds;
  }
};

// Runs one whole detection. StartStreaming gets the given period, with the 625/50 period as
// default and nullopt meaning the period comes from the frames. Then come count ProcessSample
// calls, and finally Stop, which reports the last scene.
void Feed(DvSceneDetector& detector, Recorder& recorder, FrameMaker& maker, int count, const FrameAt& frameAt,
          std::optional<std::int64_t> period = kFramePeriod625_50) {
  detector.StartStreaming(period);
  for (int i = 0; i < count; ++i) {
    // Set before each sample so callbacks fired during it know which frame it is.
    recorder.feeding = i;
    detector.ProcessSample(maker.Make(frameAt(i)));
  }
  // Reset before Stop, whose callbacks belong to no fed frame.
  recorder.feeding = -1;
  detector.Stop();
}

using Bounds = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
using Aspects = std::vector<std::pair<int, bool>>;

TEST(DvSceneDetector, SceneBreaks) {
  struct Case {
    const char* name;
    int frames;
    FrameAt frameAt;
    Bounds scenes;
    Aspects aspects;
  };
  // Read together, the cases give these rules. A datecode step of more than 5 s either way starts
  // a scene at the frame that makes it. Changes of aspect, rate, sample size or system start one
  // when the AAUX source pack is present; a channel-count change does not. Losing the datecode
  // starts one, and so does its return after a long loss. The first pair of dated frames, at the
  // start or after undated ones, is not compared.
  const Case cases[] = {
      {"two recordings ten minutes apart",
       100,
       [](int i) { return Dated(PlusSeconds(Clock(i), i < 50 ? 0 : 600)); },
       {{0, 50}, {50, 100}},
       {}},
      {"datecodes 4 s apart", 60, [](int i) { return Dated(PlusSeconds(Clock(i), i < 30 ? 0 : 4)); }, {{0, 60}}, {}},
      {"datecodes exactly 5 s apart",
       60,
       [](int i) { return Dated(PlusSeconds(Clock(i), i < 30 ? 0 : 5)); },
       {{0, 60}},
       {}},
      {"datecodes 6 s apart",
       60,
       [](int i) { return Dated(PlusSeconds(Clock(i), i < 30 ? 0 : 6)); },
       {{0, 30}, {30, 60}},
       {}},
      {"datecode 6 s backwards",
       60,
       [](int i) { return Dated(PlusSeconds(Clock(i), i < 30 ? 0 : -6)); },
       {{0, 30}, {30, 60}},
       {}},
      {"first dated pair after the start is not gap-tested",
       40,
       [](int i) { return Dated(PlusSeconds(Clock(i), i == 0 ? 0 : 600)); },
       {{0, 40}},
       {}},
      {"first dated pair after an undated lead-in is not gap-tested, the next jump is",
       30,
       [](int i) {
         // Frames 0 to 2 are undated, and frame 3 is the first dated one.
         if (i < 3) return FramePlan{};
         // Frame 4 jumps 600 s from frame 3 but is not compared. Frame 20 jumps another 600 s and
         // is compared, hence the break at 20.
         return Dated(PlusSeconds(Clock(i), i == 3 ? 0 : i < 20 ? 600 : 1200));
       },
       {{0, 20}, {20, 30}},
       {}},
      {"datecode lost for 6 frames",
       150,
       [](int i) { return i >= 100 && i <= 105 ? FramePlan{} : Dated(Clock(i)); },
       {{0, 100}, {100, 150}},
       {}},
      {"datecode lost for 100 frames",
       250,
       [](int i) { return i >= 100 && i < 200 ? FramePlan{} : Dated(Clock(i)); },
       {{0, 100}, {100, 200}, {200, 250}},
       {}},
      {"first frame undated", 50, [](int i) { return i == 0 ? FramePlan{} : Dated(Clock(i)); }, {{0, 50}}, {}},
      {"20 undated frames before the first datecode",
       50,
       [](int i) { return i < 20 ? FramePlan{} : Dated(Clock(i)); },
       {{0, 20}, {20, 50}},
       {}},
      {"4:3 to 16:9",
       100,
       [](int i) {
         FramePlan plan = Dated(Clock(i));
         plan.wide = i >= 50;
         return plan;
       },
       {{0, 50}, {50, 100}},
       {{50, true}}},
      {"16:9 to 4:3 without sound pack: notified, no format break",
       100,
       [](int i) {
         FramePlan plan = Dated(Clock(i));
         // Without the AAUX source pack the aspect still reaches the callback, at frames 0 and 50,
         // but starts no scene.
         plan.sampleRate.reset();
         plan.wide = i < 50;
         return plan;
       },
       {{0, 100}},
       {{0, true}, {50, false}}},
      {"a frame without source control keeps 16:9",
       60,
       [](int i) {
         FramePlan plan = Dated(Clock(i));
         plan.wide = true;
         // Frame 30 has no source-control pack. The aspect stays 16:9 there, and frame 31 brings
         // no notice.
         plan.sourceControl = i != 30;
         return plan;
       },
       {{0, 60}},
       {{0, true}}},
      {"32000 Hz to 48000 Hz",
       100,
       [](int i) {
         FramePlan plan = Dated(Clock(i));
         plan.sampleRate = i < 50 ? 32000 : 48000;
         return plan;
       },
       {{0, 50}, {50, 100}},
       {}},
      {"12 bits to 16 bits",
       100,
       [](int i) {
         FramePlan plan = Dated(Clock(i));
         plan.sampleRate = 32000;
         plan.bits = i < 50 ? 12 : 16;
         return plan;
       },
       {{0, 50}, {50, 100}},
       {}},
      {"2 channels to 4",
       100,
       [](int i) {
         FramePlan plan = Dated(Clock(i));
         // The channel count is part of the frame's audio facts but not of what splits scenes.
         plan.channels = i < 50 ? 2 : 4;
         return plan;
       },
       {{0, 100}},
       {}},
      {"625/50 to 525/60",
       100,
       [](int i) {
         FramePlan plan = Dated(Clock(i));
         // The 525/60 buffer from frame 50 on changes both the frame size and the system byte.
         plan.ntsc = i >= 50;
         return plan;
       },
       {{0, 50}, {50, 100}},
       {}},
      {"250 frames without a break", 250, [](int i) { return Dated(Clock(i)); }, {{0, 250}}, {}},
      {"format change and datecode lost on the same frame",
       100,
       [](int i) {
         // From frame 50 on, frames are undated and 16:9. Both causes fall on one frame and give
         // one break and one notice.
         FramePlan plan = i < 50 ? Dated(Clock(i)) : FramePlan{};
         plan.wide = i >= 50;
         return plan;
       },
       {{0, 50}, {50, 100}},
       {{50, true}}},
      {"format change with a jump is one break; the next frame is gap-tested",
       40,
       [](int i) {
         // Clock(20) and Clock(21) are both kBase, so frames 20 and 21 lie 600 s and 606 s after
         // it. The format break at 20 absorbs the jump, and the 6 s step to frame 21 is compared
         // and breaks again.
         FramePlan plan = Dated(PlusSeconds(Clock(i), i < 20 ? 0 : i == 20 ? 600 : 606));
         plan.wide = i >= 20;
         return plan;
       },
       {{0, 20}, {20, 21}, {21, 40}},
       {{20, true}}},
      {"no datecode at all", 30, [](int) { return FramePlan{}; }, {{0, 30}}, {}},
  };
  // One maker serves every case, since Make rewrites each slot it uses.
  FrameMaker maker;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OverlaySettings settings;
    // A fresh detector per case, run twice below.
    DvSceneDetector detector(settings);
    // A second run on the same detector must find the same scenes.
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run == 0 ? "first run" : "second run");
      Recorder recorder;
      // Attach replaces the callbacks from the first run, whose recorder no longer exists.
      recorder.Attach(detector);
      Feed(detector, recorder, maker, c.frames, c.frameAt);
      EXPECT_EQ(recorder.SceneBounds(), c.scenes);
      EXPECT_EQ(recorder.aspects, c.aspects);
      // Even a run with no datecode at all reports one scene.
      ASSERT_FALSE(recorder.scenes.empty());
      // The end of a scene is the first frame of the next one.
      for (std::size_t k = 0; k + 1 < recorder.scenes.size(); ++k)
        EXPECT_EQ(recorder.scenes[k].end, recorder.scenes[k + 1].start) << "scene " << k;
    }
  }
}

TEST(DvSceneDetector, SceneStartAndEndCarryTheFrameFacts) {
  FrameMaker maker;
  OverlaySettings settings;
  DvSceneDetector detector(settings);
  Recorder recorder;
  recorder.Attach(detector);
  Feed(detector, recorder, maker, 60, [](int i) {
    // Frame 30 is at Clock(30) + 600 = kBase + 601 s, since Clock advances one second every 25
    // frames.
    FramePlan plan = Dated(PlusSeconds(Clock(i), i < 30 ? 0 : 600));
    // Timecode seconds and frames follow the index, so frame 30 is 0:01:01:05.
    plan.timecode = Timecode{0, 1, static_cast<std::uint8_t>(i / 25), static_cast<std::uint8_t>(i % 25)};
    plan.sampleRate = 32000;
    plan.bits = 12;
    return plan;
  });
  ASSERT_EQ(recorder.scenes.size(), 2u);
  const FrameInfo& secondStart = recorder.scenes[1].start;
  EXPECT_EQ(secondStart.frameNumber, 30u);
  EXPECT_TRUE(secondStart.datecodeValid);
  EXPECT_TRUE(SameMoment(secondStart.datecode, PlusSeconds(kBase, 601)));
  EXPECT_TRUE(secondStart.timecodeValid);
  EXPECT_EQ(secondStart.timecode, (Timecode{0, 1, 1, 5}));
  EXPECT_TRUE(secondStart.formatValid);
  EXPECT_FALSE(secondStart.is525_60);
  // The plan asks for 2 channels, but a 12-bit 32 kHz source reads as 4 channels, as in the pack
  // tests.
  EXPECT_EQ(secondStart.audio, (AudioSource{32000, 12, 4}));
  // At stop the end is the last frame seen, numbered with the count of frames.
  EXPECT_EQ(recorder.scenes[1].end.frameNumber, 60u);
  // The end carries frame number 60, while its timecode, 0:01:02:09, is that of frame 59, the last
  // one fed.
  EXPECT_EQ(recorder.scenes[1].end.timecode, (Timecode{0, 1, 2, 9}));
}

TEST(DvSceneDetector, StopReportsTheLastSceneThenClearsTheTitleThenEnds) {
  FrameMaker maker;
  OverlaySettings settings;
  DvSceneDetector detector(settings);
  Recorder recorder;
  recorder.Attach(detector);
  Feed(detector, recorder, maker, 10, [](int i) { return Dated(Clock(i)); });
  // In the default title mode the lines are sent at frame 0. At Stop the last scene comes first,
  // then the clearing of the title, then the end call.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"title", "scene 0-10", "title cleared", "end"}));

  // The title callback is dropped at stop; the others stay for the next run. A run without any DV
  // frame reports no scene.
  recorder.events.clear();
  // A second run on the same detector, with the same recorder still attached.
  detector.StartStreaming(kFramePeriod625_50);
  const std::vector<std::uint8_t> notDv(1000, 0);
  // A 1000-byte zero buffer is not a DV frame, so the run has no frame to build a scene from.
  detector.ProcessSample(notDv);
  detector.Stop();
  // No title call either, because the title callback was dropped at the first Stop.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"end"}));

  recorder.events.clear();
  // Feed does not call Attach, so the title callback stays unset and only the scene and end calls
  // appear.
  Feed(detector, recorder, maker, 10, [](int i) { return Dated(Clock(i)); });
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"scene 0-10", "end"}));
}

// Title calls as (frame, cleared) pairs.
std::vector<std::pair<std::uint32_t, bool>> TitleMoments(const Recorder& recorder) {
  std::vector<std::pair<std::uint32_t, bool>> moments;
  for (const TitleCall& call : recorder.titles) moments.emplace_back(call.frame, call.Cleared());
  return moments;
}

TEST(DvSceneDetectorTitles, EachSceneShowsTheLinesForTheTitleDuration) {
  FrameMaker maker;
  OverlaySettings settings;
  DvSceneDetector detector(settings);
  // Mode 2 sends the lines at the start of each scene.
  detector.SetTitleMode(2);
  // 5 s at 25 frames per second is 125 frames.
  detector.SetTitleDuration(5.0);
  Recorder recorder;
  recorder.Attach(detector);
  // nullptr removes the scene callback, and the run below goes on without it.
  detector.SetOnSceneFound(nullptr);
  // The 600 s jump at frame 200 starts the second scene.
  Feed(detector, recorder, maker, 400, [](int i) { return Dated(PlusSeconds(Clock(i), i < 200 ? 0 : 600)); });
  EXPECT_EQ(detector.TitleDurationFrames(), 125);
  // Sent at the start and at the jump, with a new time each second, cleared 125 frames later.
  const std::vector<std::pair<std::uint32_t, bool>> expected = {{0, false},   {25, false},  {50, false},  {75, false},
                                                                {100, false}, {125, true},  {200, false}, {225, false},
                                                                {250, false}, {275, false}, {300, false}, {325, true}};
  EXPECT_EQ(TitleMoments(recorder), expected);
  // Title 6 is the send at frame 200.
  ASSERT_GE(recorder.titles.size(), 7u);
  EXPECT_EQ(recorder.titles[0].line1, "12/06/2005");
  EXPECT_EQ(recorder.titles[0].line2, "14:05:00");
  EXPECT_EQ(recorder.titles[6].line1, "12/06/2005");
  // Frame 200 is at Clock(200) + 600 = kBase + 8 s + 600 s, which is 14:15:08.
  EXPECT_EQ(recorder.titles[6].line2, "14:15:08");
}

TEST(DvSceneDetectorTitles, EachDayRestartsOnANewDay) {
  struct Case {
    const char* name;
    TDateTime first;
    TDateTime second;
    bool restarts;
  };
  const Case cases[] = {
      {"same day of the month, one month later", At(2005, 1, 5, 12, 0, 0), At(2005, 2, 5, 12, 0, 0), true},
      {"one second past midnight", At(2005, 1, 5, 23, 59, 59), At(2005, 1, 6, 0, 0, 0), true},
      {"back to the day before", At(2005, 1, 5, 12, 0, 0), At(2005, 1, 4, 12, 0, 0), true},
      {"ten minutes later the same day", At(2005, 1, 5, 12, 0, 0), At(2005, 1, 5, 12, 10, 0), false},
  };
  FrameMaker maker;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OverlaySettings settings;
    DvSceneDetector detector(settings);
    // Mode 3 sends the lines when the calendar day changes.
    detector.SetTitleMode(3);
    detector.SetTitleDuration(0.2);  // 5 frames at 25 per second
    Recorder recorder;
    recorder.Attach(detector);
    // The datecode stays fixed within each half, so no new second sends lines between the send at
    // frame 0 and the clear at 5.
    Feed(detector, recorder, maker, 20, [&](int i) { return Dated(i < 10 ? c.first : c.second); });
    std::vector<std::pair<std::uint32_t, bool>> expected = {{0, false}, {5, true}};
    // A new day gives a second send at 10 and its clear 5 frames later. A 10-minute jump on the
    // same day gives none, though it starts a scene.
    if (c.restarts) expected.insert(expected.end(), {{10, false}, {15, true}});
    EXPECT_EQ(TitleMoments(recorder), expected);
  }
}

TEST(DvSceneDetectorTitles, ModesOnceAndPermanent) {
  FrameMaker maker;
  // kBase is used without Clock, so the datecode is constant within each ten frames and the lines
  // change only at 10 and 20.
  const FrameAt jumps = [](int i) { return Dated(PlusSeconds(kBase, i < 10 ? 0 : i < 20 ? 600 : 1200)); };
  {
    SCOPED_TRACE("once: only the first frames, whatever the jumps");
    OverlaySettings settings;
    DvSceneDetector detector(settings);
    // Mode 1 sends the lines once, at the start of the run.
    detector.SetTitleMode(1);
    detector.SetTitleDuration(0.2);
    Recorder recorder;
    recorder.Attach(detector);
    Feed(detector, recorder, maker, 30, jumps);
    EXPECT_EQ(TitleMoments(recorder), (std::vector<std::pair<std::uint32_t, bool>>{{0, false}, {5, true}}));
  }
  {
    SCOPED_TRACE("once: setting the mode while streaming shows the lines again");
    OverlaySettings settings;
    DvSceneDetector detector(settings);
    detector.SetTitleMode(1);
    detector.SetTitleDuration(0.2);
    Recorder recorder;
    recorder.Attach(detector);
    detector.StartStreaming(kFramePeriod625_50);
    for (int i = 0; i < 30; ++i) {
      // Setting mode 1 again during the run sends the lines at the next frame fed, 12, and clears
      // them 5 frames later.
      if (i == 12) detector.SetTitleMode(1);
      detector.ProcessSample(maker.Make(jumps(i)));
    }
    detector.Stop();
    EXPECT_EQ(TitleMoments(recorder),
              (std::vector<std::pair<std::uint32_t, bool>>{{0, false}, {5, true}, {12, false}, {17, true}}));
  }
  {
    SCOPED_TRACE("permanent: every change is sent, cleared at stop after the last frame");
    OverlaySettings settings;
    DvSceneDetector detector(settings);
    // With no SetTitleMode call, the detector stays in its default, permanent mode.
    detector.SetTitleDuration(0.2);
    Recorder recorder;
    recorder.Attach(detector);
    Feed(detector, recorder, maker, 30, jumps);
    // The 5-frame duration never clears the lines in this mode. The clear comes at Stop, numbered
    // 30, the frame count.
    EXPECT_EQ(TitleMoments(recorder),
              (std::vector<std::pair<std::uint32_t, bool>>{{0, false}, {10, false}, {20, false}, {30, true}}));
  }
}

TEST(DvSceneDetectorTitles, DurationUsesTheFramePeriodOrTheFrameSystem) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> period;
    bool ntsc;
    int frames;
  };
  const Case cases[] = {
      {"video input, 625/50", kFramePeriod625_50, false, 25},
      {"video input, 525/60", kFramePeriod525_60, true, 30},
      {"interleaved input, 625/50 frames", std::nullopt, false, 25},
      {"interleaved input, 525/60 frames", std::nullopt, true, 30},
  };
  FrameMaker maker;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OverlaySettings settings;
    DvSceneDetector detector(settings);
    detector.SetTitleMode(1);
    // One second of title.
    detector.SetTitleDuration(1.0);
    Recorder recorder;
    recorder.Attach(detector);
    Feed(
        detector, recorder, maker, 40,
        [&](int i) {
          FramePlan plan = Dated(Clock(i));
          plan.ntsc = c.ntsc;
          return plan;
        },
        c.period);
    // 1 s is 25 frames at 625/50 and 30 at 525/60, whether the period came from StartStreaming or
    // from the frames' system.
    EXPECT_EQ(detector.TitleDurationFrames(), c.frames);
    ASSERT_FALSE(recorder.titles.empty());
    const auto cleared = std::find_if(recorder.titles.begin(), recorder.titles.end(),
                                      [](const TitleCall& call) { return call.Cleared(); });
    ASSERT_NE(cleared, recorder.titles.end());
    // The clear comes exactly that many frames after the send at frame 0.
    EXPECT_EQ(cleared->frame, static_cast<std::uint32_t>(c.frames));
    // With nullopt given, FramePeriod reports the period of the system read from the frames.
    EXPECT_EQ(detector.FramePeriod(), c.ntsc ? kFramePeriod525_60 : kFramePeriod625_50);
  }
}

TEST(DvSceneDetectorTitles, LinesFromTemplates) {
  struct Case {
    const char* name;
    const char* line1Template;
    const char* line2Template;
    const char* format1;
    double displayShift;
    bool dated;
    bool withTimecode;
    const char* line1;
    const char* line2;
  };
  // Codes match in any case and are replaced wherever they appear, with any digit after them kept.
  // A missing datecode or timecode gives an empty string for its codes. displayShift counts days,
  // so 1.5 moves 14:05 on 12/06 to 02:05 on 14/06.
  const Case cases[] = {
      {"defaults", "%D1", "%D2", "ddddd", 0, true, true, "12/06/2005", "14:05:00"},
      {"lower-case date code and timecode", "%d1 %T", "", "ddddd", 0, true, true, "12/06/2005 0:01:02:03", ""},
      {"display shift of a day and a half", "%D1", "%D2", "ddddd", 1.5, true, true, "14/06/2005", "02:05:00"},
      {"codes in any order and case", "%D2%D1", "x%d2x%t", "ddddd", 0, true, true, "14:05:0012/06/2005",
       "x14:05:00x0:01:02:03"},
      {"a digit after a code stays", "%D10", "%T0", "ddddd", 0, true, true, "12/06/20050", "0:01:02:030"},
      {"long date", "%D1", "", "dddddd", 0, true, false, "dimanche 12 juin 2005", ""},
      {"no datecode and no timecode", "[%D1][%T]", "%D2%t", "ddddd", 0, false, false, "[][]", ""},
      {"no datecode", "%D1 %T", "%D2", "ddddd", 0, false, true, " 0:01:02:03", ""},
  };
  FrameMaker maker;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OverlaySettings settings;
    // Update sets several values in one call.
    settings.Update([&](OverlaySettingsValues& values) {
      values.incrustLine1Template = c.line1Template;
      values.incrustLine2Template = c.line2Template;
      values.formatDatecode1 = c.format1;
      values.displayShift = c.displayShift;
    });
    DvSceneDetector detector(settings);
    Recorder recorder;
    recorder.Attach(detector);
    // A single frame: the lines are sent at frame 0 and cleared at Stop, hence two title calls.
    Feed(detector, recorder, maker, 1, [&](int) {
      FramePlan plan;
      if (c.dated) plan.datecode = kBase;
      if (c.withTimecode) plan.timecode = Timecode{0, 1, 2, 3};
      return plan;
    });
    ASSERT_EQ(recorder.titles.size(), 2u);
    EXPECT_EQ(recorder.titles[0].line1, c.line1);
    EXPECT_EQ(recorder.titles[0].line2, c.line2);
    EXPECT_TRUE(recorder.titles[1].Cleared());
  }
}

TEST(DvSceneDetectorTitles, SettingsChangedWhileStreamingApplyToTheNextFrame) {
  FrameMaker maker;
  OverlaySettings settings;
  // The detector follows this settings object, so changes made through it apply from the next
  // frame on.
  DvSceneDetector detector(settings);
  Recorder recorder;
  recorder.Attach(detector);
  detector.StartStreaming(kFramePeriod625_50);
  detector.ProcessSample(maker.Make(Dated(kBase)));
  // A one-day shift turns 12/06 into 13/06 from the next frame on.
  settings.SetDisplayShift(1.0);
  detector.ProcessSample(maker.Make(Dated(kBase)));
  // 'h' is a literal in the format, giving 14h05.
  settings.SetFormatDatecode2("hh'h'nn");
  detector.ProcessSample(maker.Make(Dated(kBase)));
  settings.SetIncrustLine1Template("%D1|%D2");
  detector.ProcessSample(maker.Make(FramePlan{}));
  detector.Stop();
  // Four sends, one per frame since each frame's lines differ, plus the clear at Stop.
  ASSERT_EQ(recorder.titles.size(), 5u);
  EXPECT_EQ(recorder.titles[0].line1, "12/06/2005");
  EXPECT_EQ(recorder.titles[1].line1, "13/06/2005");
  EXPECT_EQ(recorder.titles[1].line2, "14:05:00");
  EXPECT_EQ(recorder.titles[2].line2, "14h05");
  // A frame without datecode gives empty dates.
  EXPECT_EQ(recorder.titles[3].line1, "|");
  EXPECT_EQ(recorder.titles[3].line2, "");
}

TEST(DvSceneDetector, SavedBlocksAndLastFrameFollowTheLastDvFrame) {
  // Each sequence's header block carries a mark telling the frame and the sequence.
  auto marked = [](int sequences, std::uint8_t frameMark) {
    DvFrameBuilder builder(sequences, 0xFF);
    for (int s = 0; s < sequences; ++s) {
      // The frame mark goes at byte 20 and the sequence index at 21. Byte 479, the last of the 480
      // head bytes, catches a copy that is cut short.
      builder.byte(static_cast<std::size_t>(s) * kDifSequenceSize + 20, frameMark);
      builder.byte(static_cast<std::size_t>(s) * kDifSequenceSize + 21, static_cast<std::uint8_t>(s));
      builder.byte(static_cast<std::size_t>(s) * kDifSequenceSize + 479, static_cast<std::uint8_t>(0x40 + s));
    }
    // Gives LastFrameInfo a timecode to report.
    builder.subcode(0, 1, 2, TimecodePack(1, 2, 3, 4));
    return builder.build();
  };
  const std::vector<std::uint8_t> pal = marked(12, 0xA1);
  const std::vector<std::uint8_t> ntsc = marked(10, 0xB2);
  const std::vector<std::uint8_t> notDv(100000, 0x55);

  OverlaySettings settings;
  DvSceneDetector detector(settings);
  detector.StartStreaming(std::nullopt);
  // Before any frame, every slot reports sample number -1.
  for (int s = 0; s < kSavedBlockSlots; ++s) EXPECT_EQ(detector.SavedBlockOf(s).sampleNumber, -1);

  // ProcessSample returns true for a DV frame and false for a sample that is not one.
  EXPECT_TRUE(detector.ProcessSample(pal));
  EXPECT_FALSE(detector.ProcessSample(notDv));
  // This third sample is number 2, because the non-DV sample was counted as a sample.
  EXPECT_TRUE(detector.ProcessSample(ntsc));

  std::array<SavedBlock, kSavedBlockSlots> blocks;
  // CopySavedBlocks copies every slot in one call.
  detector.CopySavedBlocks(blocks);
  for (int s = 0; s < kSavedBlockSlots; ++s) {
    SCOPED_TRACE(s);
    // The 10-sequence frame overwrote slots 0 to 9 only. The slots past it keep the 12-sequence
    // frame's heads, with sample number 0.
    const bool fromNtsc = s < 10;
    const std::vector<std::uint8_t>& source = fromNtsc ? ntsc : pal;
    const auto start = source.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(s) * kDifSequenceSize);
    EXPECT_TRUE(std::equal(blocks[static_cast<std::size_t>(s)].bytes.begin(),
                           blocks[static_cast<std::size_t>(s)].bytes.end(), start));
    EXPECT_EQ(blocks[static_cast<std::size_t>(s)].sampleNumber, fromNtsc ? 2 : 0);
    EXPECT_EQ(detector.SavedBlockOf(s).bytes, blocks[static_cast<std::size_t>(s)].bytes);
  }
  // Indices outside the slots, above or below, give an empty block with sample number -1 instead
  // of failing.
  EXPECT_EQ(detector.SavedBlockOf(12).sampleNumber, -1);
  EXPECT_EQ(detector.SavedBlockOf(-1).sampleNumber, -1);

  // The non-DV sample counts as a sample, not as a frame.
  const FrameInfo last = detector.LastFrameInfo();
  // frameNumber counts DV frames from 0, so the NTSC frame is frame 1.
  EXPECT_EQ(last.frameNumber, 1u);
  EXPECT_TRUE(last.is525_60);
  EXPECT_TRUE(last.timecodeValid);
  EXPECT_EQ(last.timecode, (Timecode{1, 2, 3, 4}));
  // These frames have no date packs and no source packs, so datecode and format are invalid while
  // the timecode is valid.
  EXPECT_FALSE(last.datecodeValid);
  EXPECT_FALSE(last.formatValid);

  // The last frame stays readable after stop; a new run forgets the saved blocks.
  detector.Stop();
  EXPECT_EQ(detector.LastFrameInfo(), last);
  // A new run resets every slot.
  detector.StartStreaming(std::nullopt);
  for (int s = 0; s < kSavedBlockSlots; ++s) EXPECT_EQ(detector.SavedBlockOf(s).sampleNumber, -1);
}

TEST(DvSceneDetector, UnknownSystemByteKeepsThePreviousSystem) {
  FrameMaker maker;
  OverlaySettings settings;
  DvSceneDetector detector(settings);
  detector.StartStreaming(std::nullopt);
  FramePlan ntsc = Dated(kBase);
  ntsc.ntsc = true;
  // The maker's bytes are copied so byte 3 can be edited without touching the maker's buffer.
  std::vector<std::uint8_t> frame(maker.Make(ntsc).begin(), maker.Make(ntsc).end());
  detector.ProcessSample(frame);
  EXPECT_TRUE(detector.LastFrameInfo().is525_60);
  // ReadSystem gives no system for 0x80, so the frame keeps the previous 525/60.
  frame[3] = 0x80;
  detector.ProcessSample(frame);
  EXPECT_TRUE(detector.LastFrameInfo().is525_60);
  // 0xBF switches to 625/50 although the buffer keeps its 10-sequence length: the system comes
  // from the byte.
  frame[3] = 0xBF;
  detector.ProcessSample(frame);
  EXPECT_FALSE(detector.LastFrameInfo().is525_60);
}

TEST(DvSceneDetector, OtherThreadsReadConsistentCopies) {
  FrameMaker maker;
  OverlaySettings settings;
  DvSceneDetector detector(settings);
  std::atomic<bool> done{false};
  std::atomic<int> inconsistent{0};
  // Frame i carries timecode frames i % 25 and seconds i / 25: a torn copy would mix two frames.
  std::thread reader([&] {
    while (!done.load()) {
      // LastFrameInfo returns a copy. A copy taken while a frame was half written could pair one
      // frame's number with another's timecode or datecode.
      const FrameInfo info = detector.LastFrameInfo();
      if (info.timecodeValid &&
          (info.timecode.frames != info.frameNumber % 25 || info.timecode.seconds != info.frameNumber / 25 ||
           !SameMoment(info.datecode, Clock(static_cast<int>(info.frameNumber)))))
        ++inconsistent;
      // Sample number and bytes are checked within one copy; -1 means nothing has been saved yet.
      const SavedBlock block = detector.SavedBlockOf(0);
      if (block.sampleNumber >= 0) {
        const std::size_t timecodeOffset = DvFrameBuilder::SubcodeOffset(0, 1, 2);
        // Every sample is DV, so the sample number equals the frame index and fixes the timecode
        // that the saved head must hold.
        const auto expected =
            TimecodePack(0, 0, static_cast<int>(block.sampleNumber / 25), static_cast<int>(block.sampleNumber % 25));
        if (!std::equal(expected.begin(), expected.end(), block.bytes.begin() + timecodeOffset)) ++inconsistent;
      }
    }
  });
  detector.StartStreaming(kFramePeriod625_50);
  // 1500 frames keep the timecode seconds below 60, since 1499 / 25 = 59.
  for (int i = 0; i < 1500; ++i) {
    FramePlan plan = Dated(Clock(i));
    plan.timecode = Timecode{0, 0, static_cast<std::uint8_t>(i / 25), static_cast<std::uint8_t>(i % 25)};
    detector.ProcessSample(maker.Make(plan));
  }
  detector.Stop();
  // done is set only after Stop, so the reader also runs while Stop works.
  done = true;
  reader.join();
  EXPECT_EQ(inconsistent.load(), 0);
  // LastFrameInfo numbers the last frame by its index, 1499, unlike a scene end at Stop, which
  // uses the count.
  EXPECT_EQ(detector.LastFrameInfo().frameNumber, 1499u);
}

TEST(DvSceneDetector, RealCamcorderFrames) {
  KELVANE_REQUIRE_SAMPLE(path, "camcorder/sony_good_quality.dv");
  const std::vector<std::uint8_t> bytes = test::ReadWholeFile(path);
  ASSERT_EQ(bytes.size(), 5 * kFrameSize525_60);

  OverlaySettings settings;
  settings.SetIncrustLine2Template("%D2 %T");
  DvSceneDetector detector(settings);
  Recorder recorder;
  recorder.Attach(detector);
  detector.StartStreaming(std::nullopt);
  const TDateTime recorded = At(2024, 7, 8, 19, 55, 58);
  for (std::uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // Each frame is fed as its own span of the file.
    detector.ProcessSample(std::span<const std::uint8_t>(bytes).subspan(i * kFrameSize525_60, kFrameSize525_60));
    const FrameInfo info = detector.LastFrameInfo();
    EXPECT_EQ(info.frameNumber, i);
    EXPECT_TRUE(info.datecodeValid);
    EXPECT_EQ(info.datecode, recorded);
    EXPECT_TRUE(info.timecodeValid);
    EXPECT_EQ(info.timecode, (Timecode{0, 0, 2, static_cast<std::uint8_t>(17 + i)}));
    EXPECT_TRUE(info.formatValid);
    EXPECT_FALSE(info.wide);
    EXPECT_TRUE(info.is525_60);
    EXPECT_EQ(info.audio, (AudioSource{32000, 12, 4}));
  }
  detector.Stop();
  EXPECT_EQ(recorder.SceneBounds(), (Bounds{{0, 5}}));
  EXPECT_TRUE(recorder.aspects.empty());
  ASSERT_EQ(recorder.titles.size(), 6u);
  EXPECT_EQ(recorder.titles[0].line1, "08/07/2024");
  EXPECT_EQ(recorder.titles[0].line2, "19:55:58 0:00:02:17");
  EXPECT_EQ(recorder.titles[4].line2, "19:55:58 0:00:02:21");
  // No period was given, so it comes from the 525/60 frames.
  EXPECT_EQ(detector.FramePeriod(), kFramePeriod525_60);
}

TEST(ReplaceAllNoCase, ReplacesEveryOccurrenceIgnoringCase) {
  struct Case {
    const char* text;
    const char* code;
    const char* value;
    const char* expected;
  };
  // Matching ignores case and runs left to right without overlap: in "%%T" the first % stays and
  // "%T" matches. The value put in is not searched again, an empty code changes nothing, and text
  // around a code, accented letters included, is kept.
  const Case cases[] = {
      {"%D1 et %d1", "%D1", "x", "x et x"},
      {"%t%T", "%T", "0:01", "0:010:01"},
      {"%T", "%t", "%T%T", "%T%T"},  // the value is not searched again
      {"%%T", "%T", "1", "%1"},
      {"%TT", "%T", "", "T"},
      {"%", "%T", "1", "%"},
      {"", "%T", "1", ""},
      {"%D", "%D1", "x", "%D"},
      {"abc", "", "x", "abc"},
      {"été %T à", "%t", "12", "été 12 à"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReplaceAllNoCase(c.text, c.code, c.value), c.expected);
  }
}

}  // namespace
}  // namespace kelvane
