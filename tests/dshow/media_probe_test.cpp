// The media probe on DV files of both layouts, a non-DV AVI, short sound formats and missing files.
#include "dshow/graphs/media_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "formats/date_time.h"
#include "formats/le_bytes.h"
#include "support/ffmpeg_fixtures.h"
#include "support/riff_builder.h"
#include "support/test_paths.h"

namespace kelvane::dshow {
namespace {

using namespace kelvane::test;

TEST(MediaProbe, Type1FileGoesThroughTheDetectorAndTheDvSplitter) {
  KELVANE_REQUIRE_SAMPLE(path, "containers/sony_good_quality_type1-001.avi");
  TdmList module;
  // The probe fills module.record(), which is read through a reference; a later probe on the same
  // module changes what it shows.
  ASSERT_TRUE(module.ProbeFile(path.string()));
  const MediaProbe& probe = module.record();
  EXPECT_EQ(probe.StreamCount, 1);
  EXPECT_TRUE(probe.HasDvInfo);
  EXPECT_TRUE(probe.HasVideoFormat);
  EXPECT_TRUE(probe.HasAudioFormat);
  // The video is five frames of 333,667 units each, and the sound duration must equal it.
  EXPECT_EQ(probe.VideoDuration, 5 * 333667);
  EXPECT_EQ(probe.AudioDuration, probe.VideoDuration);
  EXPECT_TRUE(probe.DetectorConnected);
  EXPECT_TRUE(probe.FirstDatecodeValid);
  EXPECT_DOUBLE_EQ(probe.FirstDatecode, *TryEncodeDateTime(2024, 7, 8, 19, 55, 58));
  EXPECT_TRUE(probe.FirstTimecodeValid);
  EXPECT_EQ(probe.FirstTimecode, (Timecode{0, 0, 2, 17}));
  EXPECT_FALSE(probe.FirstWideScreen);
  // The DV Splitter's video type (720x480 dvsd) and sound type (32 kHz, 16-bit stereo).
  EXPECT_EQ(ReadLE32(probe.ProbeVideoFormat, 52), 720u);
  EXPECT_EQ(ReadLE32(probe.ProbeVideoFormat, 56), 480u);
  EXPECT_EQ(ReadLE32(probe.ProbeVideoFormat, 64), MakeFourCC("dvsd"));
  EXPECT_EQ(ReadLE32(probe.ProbeAudioFormat, 4), 32000u);
  EXPECT_EQ(ReadLE16(probe.ProbeAudioFormat, 14), 16);
}

TEST(MediaProbe, Type2WithTwoSoundStreamsTakesTheFirst) {
  KELVANE_REQUIRE_FFMPEG();
  DvFixtureOptions options;
  options.seconds = 2;
  options.creationTime = "2005-06-12T14:05:33Z";
  options.timecode = "01:02:03:04";
  options.wideScreen = true;
  const auto raw = MakeDvFixture(options);
  ScratchFolder folder;
  const auto avi = folder / "two_sounds.avi";
  // The -map options put one video stream and two copies of the sound stream in the AVI, giving
  // three streams; the probe keeps the first sound stream's format.
  CopyIntoAvi(raw, avi, "-map 0:v -map 0:a -map 0:a");
  TdmList module;
  ASSERT_TRUE(module.ProbeFile(avi.string()));
  const MediaProbe& probe = module.record();
  EXPECT_EQ(probe.StreamCount, 3);
  EXPECT_FALSE(probe.HasDvInfo);
  EXPECT_TRUE(probe.HasVideoFormat);
  EXPECT_TRUE(probe.HasAudioFormat);
  // Two seconds at 25 frames per second gives 50 frames of 400,000 units each.
  EXPECT_EQ(probe.VideoDuration, 50 * 400000);
  EXPECT_EQ(ReadLE32(probe.ProbeAudioFormat, 4), 48000u);
  EXPECT_TRUE(probe.DetectorConnected);
  // The datecode, timecode and wide-screen flag set on the fixture must come back from the first
  // frame.
  EXPECT_DOUBLE_EQ(probe.FirstDatecode, *TryEncodeDateTime(2005, 6, 12, 14, 5, 33));
  EXPECT_EQ(probe.FirstTimecode, (Timecode{1, 2, 3, 4}));
  EXPECT_TRUE(probe.FirstWideScreen);
}

TEST(MediaProbe, NonDvFileLeavesTheFirstFrameFieldsAsTheyWere) {
  KELVANE_REQUIRE_FFMPEG();
  KELVANE_REQUIRE_SAMPLE(dv, "containers/sony_good_quality_type2_dvgrab-001.avi");
  ScratchFolder folder;
  const auto mjpeg = folder / "mjpeg.avi";
  const CommandResult made = RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine -t 1 "
                                        "-c:v mjpeg -c:a pcm_s16le " + ShellQuote(mjpeg.string()));
  ASSERT_EQ(made.exitStatus, 0) << made.standardError;
  TdmList module;
  ASSERT_TRUE(module.ProbeFile(dv.string()));
  // The DV file is probed first and its record copied by value, so the non-DV probe can be
  // compared with what the record held before.
  const MediaProbe before = module.record();
  ASSERT_TRUE(module.ProbeFile(mjpeg.string()));
  const MediaProbe& probe = module.record();
  EXPECT_FALSE(probe.DetectorConnected);
  EXPECT_EQ(probe.StreamCount, 2);
  EXPECT_TRUE(probe.HasVideoFormat);
  EXPECT_EQ(ReadLE32(probe.ProbeVideoFormat, 64), MakeFourCC("MJPG"));
  // -t 1 gives one second at 25 frames per second, which is 25 frames of 400,000 units.
  EXPECT_EQ(probe.VideoDuration, 25 * 400000);
  EXPECT_TRUE(probe.HasAudioFormat);
  // With no detector in the graph, the first-frame datecode and timecode keep the values from the
  // previous DV probe.
  EXPECT_EQ(probe.FirstDatecodeValid, before.FirstDatecodeValid);
  EXPECT_EQ(probe.FirstDatecode, before.FirstDatecode);
  EXPECT_EQ(probe.FirstTimecode, before.FirstTimecode);
}

TEST(MediaProbe, SoundFormatShorterThanWaveFormatExIsNotTaken) {
  // A 16-byte ADPCM format block: too short for the record, so the sound format is not taken.
  Bytes shortFormat = WaveFormat(2, 44100, 4);
  // Offset 0 is wFormatTag, set to 2. Cutting the block to 16 bytes drops cbSize, leaving it short
  // of an 18-byte WAVEFORMATEX.
  PutLE16(shortFormat, 0, 2);
  shortFormat.resize(16);
  const Bytes file = Riff("AVI ", {List("hdrl", {Chunk("avih", Bytes(56, 0)),
                                                 List("strl", {Chunk("strh", StreamHeader("auds", "", 1, 44100)),
                                                               Chunk("strf", shortFormat)})}),
                                   List("movi", {Chunk("00wb", Bytes(64, 0))})});
  ScratchFolder folder;
  WriteWholeFile(folder / "short.avi", file);
  TdmList module;
  ASSERT_TRUE(module.ProbeFile((folder / "short.avi").string()));
  // The stream is still counted, but no sound format is kept and its duration stays zero.
  EXPECT_EQ(module.record().StreamCount, 1);
  EXPECT_FALSE(module.record().HasAudioFormat);
  EXPECT_EQ(module.record().AudioDuration, 0);
}

TEST(MediaProbe, PcmWaveFormatOfSixteenBytesIsOfferedInFull) {
  KELVANE_REQUIRE_SAMPLE(path, "containers/sony_good_quality_type2_ffmpeg.avi");
  TdmList module;
  ASSERT_TRUE(module.ProbeFile(path.string()));
  EXPECT_EQ(module.record().StreamCount, 2);
  EXPECT_TRUE(module.record().HasAudioFormat);
  EXPECT_EQ(ReadLE32(module.record().ProbeAudioFormat, 4), 32000u);
  // Reading two bytes at offset 16 needs an 18-byte format, so the file's 16-byte PCM block must
  // come out with a zero cbSize after it.
  EXPECT_EQ(ReadLE16(module.record().ProbeAudioFormat, 16), 0);  // cbSize
  EXPECT_TRUE(module.record().HasVideoFormat);
}

TEST(MediaProbe, MissingOrUnreadableFiles) {
  TdmList module;
  // ProbeFile returns false for a missing path and for a folder, yet returns true for a readable
  // file that holds no AVI.
  EXPECT_FALSE(module.ProbeFile("/nonexistent/kelvane.avi"));
  ScratchFolder folder;
  EXPECT_FALSE(module.ProbeFile(folder.path().string()));  // a folder
  // Not an AVI: the probe runs and finds no stream.
  WriteWholeFile(folder / "text.avi", Bytes{'h', 'e', 'l', 'l', 'o'});
  EXPECT_TRUE(module.ProbeFile((folder / "text.avi").string()));
  EXPECT_EQ(module.record().StreamCount, 0);
  EXPECT_FALSE(module.record().HasVideoFormat);
}

TEST(MediaProbe, SharedModuleServesConcurrentCallers) {
  KELVANE_REQUIRE_SAMPLE(type1, "containers/sony_good_quality_type1-001.avi");
  KELVANE_REQUIRE_SAMPLE(type2, "containers/sony_good_quality_type2_dvgrab-001.avi");
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  // Four threads each probe ten times, alternating files by the parity of t + i, so neighbouring
  // threads ask the one shared module for different files in the same round.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        const bool first = (t + i) % 2 == 0;
        // Each caller checks its own copy returned by ProbeFileAndCopy, not the shared record.
        const MediaProbe probe = TdmList::Shared().ProbeFileAndCopy((first ? type1 : type2).string());
        // wrong is atomic because all four threads may increment it.
        if (probe.StreamCount != (first ? 1 : 2) || !probe.FirstDatecodeValid) ++wrong;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace kelvane::dshow
