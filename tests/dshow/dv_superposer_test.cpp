// The date superimposer: placement, outline, countdown modes, settings, types, deinterlacing, snapshots, real footage.
#include "dshow/filters/dv_superposer.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

#include "dshow/filters/avi_splitter.h"
#include "dshow/filters/dv_scenedetect_filter.h"
#include "dshow/filters/dv_video_decoder.h"
#include "dshow/filters/file_source.h"
#include "dshow/filters/superposer_logic.h"
#include "dshow/graph/filter_graph.h"
#include "dshow/graph/renderer_filter.h"
#include "formats/date_format.h"
#include "formats/date_time.h"
#include "formats/deinterlace.h"
#include "formats/le_bytes.h"
#include "support/dv_frame_builder.h"
#include "support/test_paths.h"

namespace kelvane::dshow {
namespace {

using namespace kelvane::test;

// PAL DV picture size, the size most cases use for their pictures.
constexpr int kWidth = 720;
constexpr int kHeight = 576;
// Frame period in DirectShow's 100-nanosecond units: 400000 × 100 ns = 40 ms, which is 25 pictures
// a second, the rate every countdown case counts in.
constexpr std::int64_t kPalPeriod = 400000;

// value() throws std::bad_optional_access when the fields do not form a valid date, so a mistyped
// date fails the test at once.
TDateTime At(int year, int month, int day, int hour, int minute, int second) {
  return TryEncodeDateTime(year, month, day, hour, minute, second).value();
}

// One pixel in the byte order of the 24-bit pictures, blue first, so {255, 0, 0} is pure blue and
// {0, 0, 255} pure red.
struct Bgr {
  std::uint8_t b = 0;
  std::uint8_t g = 0;
  std::uint8_t r = 0;
  bool operator==(const Bgr&) const = default;
};

// A bottom-up 24-bit picture of one colour.
std::vector<std::uint8_t> PlainPicture(int width, int height, Bgr colour) {
  // The size is widened to size_t before multiplying so width × height × 3 cannot overflow int;
  // 720 × 576 × 3 gives 1,244,160 bytes.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    bytes[i] = colour.b;
    bytes[i + 1] = colour.g;
    bytes[i + 2] = colour.r;
  }
  return bytes;
}

// A bottom-up 24-bit picture whose every row and column differs from the others.
std::vector<std::uint8_t> GradientPicture(int width, int height) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 3);
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* pixel = &bytes[(static_cast<std::size_t>(row) * width + x) * 3];
      // Blue holds the low byte of the column and green the low byte of the row; red packs the
      // column's high bits in its low nibble and the row's in its high nibble. For x = 300 and row
      // = 260 that gives blue 44, green 4, red 1 | (1 << 4) = 17. Rows are stored in loop order,
      // so row 0 is the bottom of the picture.
      pixel[0] = static_cast<std::uint8_t>(x);
      pixel[1] = static_cast<std::uint8_t>(row);
      pixel[2] = static_cast<std::uint8_t>((x >> 8) | ((row >> 8) << 4));
    }
  return bytes;
}

// The pixel at column x of row y counted from the top, in a bottom-up picture.
Bgr PixelAt(const std::vector<std::uint8_t>& picture, int width, int height, int x, int y) {
  // The buffer starts with the bottom row, so row y from the top is stored row height − 1 − y:
  // with height 576, y = 0 reads stored row 575, the last one. Nothing checks that x and y lie
  // inside the picture.
  const std::size_t offset = (static_cast<std::size_t>(height - 1 - y) * width + x) * 3;
  return {picture[offset], picture[offset + 1], picture[offset + 2]};
}

// The timecode of picture `frame` of a 25-frame tape started at 0:00:00:00.
Timecode FrameTimecode(int frame) {
  // Whole seconds and the frame within the second at 25 frames a second: frame 37 gives 0:00:01:12
  // and frame 130 gives 0:00:05:05. Hours and minutes stay 0.
  return {0, 0, static_cast<std::uint8_t>(frame / 25), static_cast<std::uint8_t>(frame % 25)};
}

// A DV frame whose packs give the detector a recording date and a timecode (or none).
std::vector<std::uint8_t> DvFrame(std::optional<TDateTime> datecode, std::optional<Timecode> timecode) {
  // The date pack carries the year as two digits (2005 becomes 5), with month and day, and the
  // time pack carries hour, minute and second. With no datecode neither pack is written and with
  // no timecode the timecode pack is left out, so a frame can carry either, both or none.
  DvFrameBuilder frame(12, 0xFF);
  if (datecode) {
    const DateTimeFields fields = DecodeDateTime(*datecode);
    frame.subcode(0, 1, 0, DatePack(fields.year % 100, fields.month, fields.day))
        .subcode(0, 1, 1, TimePack(fields.hour, fields.minute, fields.second));
  }
  if (timecode)
    frame.subcode(0, 1, 2, TimecodePack(timecode->hours, timecode->minutes, timecode->seconds, timecode->frames));
  return frame.build();
}

// An upstream filter that offers one picture type and delivers what the test hands it.
class PictureSource final : public BaseFilter {
 public:
  // The source has one output pin. Only the exact type it was built with is accepted, so the
  // superimposer's input type is the one the test chose.
  explicit PictureSource(MediaType type) : BaseFilter("Picture Source"), type_(std::move(type)) { addOutputPin("Out"); }
  HRESULT CheckMediaType(Pin&, const MediaType& type) override {
    return type == type_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // It offers that one type at position 0, ends the list at any later position and rejects
  // negative positions.
  HRESULT GetMediaType(Pin&, int position, MediaType& type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    type = type_;
    return S_OK;
  }
  // The sample goes straight to output pin 0. The tests read what the sink received right after
  // this returns, and the HRESULT they check is the one the delivery returned.
  HRESULT Push(MediaSample& sample) { return outputPin(0)->Deliver(sample); }

 private:
  MediaType type_;
};

// Picture source -> superimposer -> callback renderer, with a detector fed DV frames by hand.
struct Rig {
  // Settings and detector are declared before the superimposer so they already exist when its
  // constructor is given them. Tests change them afterwards through these same objects.
  OverlaySettings settings;
  std::shared_ptr<Tdv_sceneDetect> detector = std::make_shared<Tdv_sceneDetect>();
  std::shared_ptr<PictureSource> source;
  std::shared_ptr<Tdv_Superposer> superposer;
  std::shared_ptr<CallbackRenderer> sink;
  // The sink's callback fills these: a copy of the last delivered picture, its media time and the
  // number of deliveries.
  std::vector<std::uint8_t> delivered;
  std::optional<MediaSample::Times> deliveredMediaTime;
  int deliveredCount = 0;
  // Picture size given to the input type; a negative height makes that type top-down.
  int width;
  int height;

  // The defaults give a bottom-up PAL RGB24 input at 25 pictures a second.
  explicit Rig(int pictureWidth = kWidth, int pictureHeight = kHeight, std::int64_t period = kPalPeriod)
      : width(pictureWidth), height(pictureHeight) {
    source = std::make_shared<PictureSource>(MakeRgb24VideoType(width, height, period));
    superposer = std::make_shared<Tdv_Superposer>(*detector, settings);
    sink = std::make_shared<CallbackRenderer>("sink", [this](const MediaType&, MediaSample& sample) {
      const auto bytes = sample.data();
      delivered.assign(bytes.begin(), bytes.end());
      deliveredMediaTime = sample.mediaTime();
      ++deliveredCount;
      return S_OK;
    });
    // The three filters are connected when the rig is built. A failed connection is recorded as a
    // test failure, but the rig is still constructed.
    EXPECT_EQ(ConnectPins(*source->outputPin(0), superposer->input(), nullptr), S_OK);
    EXPECT_EQ(ConnectPins(superposer->output(), sink->input(), nullptr), S_OK);
  }
  // This also runs after tests that stopped the rig themselves, so in those tests Stop is called
  // twice.
  ~Rig() { Stop(); }

  // The detector starts with the PAL period whatever the rig's picture period, so its datecodes
  // and countdowns count 25 frames a second. The sink is paused before the superimposer,
  // downstream first. A failed ASSERT here ends only Start, so the calling test is marked failed
  // but goes on.
  void Start() {
    detector->detector().StartStreaming(kPalPeriod);
    ASSERT_EQ(sink->Pause(), S_OK);
    ASSERT_EQ(superposer->Pause(), S_OK);
  }
  // Stops in the reverse order, upstream first.
  void Stop() {
    superposer->Stop();
    sink->Stop();
  }
  // The detector sees `dvFrame` (when given), then the superimposer gets `picture`.
  HRESULT Push(const std::vector<std::uint8_t>& picture, const std::vector<std::uint8_t>* dvFrame = nullptr) {
    // The detector must take the DV frame before the picture goes out, because the lines drawn on
    // this picture come from what the detector has seen. Without a frame the detector keeps its
    // earlier state.
    if (dvFrame) detector->detector().ProcessSample(*dvFrame);
    MediaSample sample;
    sample.assign(picture);
    return source->Push(sample);
  }
  // Templates go into the shared settings object, which the superimposer reads from; nothing is
  // set on the superimposer itself.
  void Templates(std::string line1, std::string line2) {
    settings.SetIncrustLine1Template(std::move(line1));
    settings.SetIncrustLine2Template(std::move(line2));
  }
};

// Rebuilds the font the lines are expected to be drawn in (Arial, bold, at a pixel height), so
// widths measured with it match the drawn text. The automatic size for a 720-wide picture is −21,
// which the cases measure as pixel size 21.
QFont FontAsDrawn(int pixelSize, bool bold) {
  QFont font("Arial");
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

// ---- Placement ----

TEST(SuperposerPlacement, LeftEdgesAndTopsFollowTheAlignment) {
  // PlaceLines takes the alignment, picture size, anchor X and Y in thousandths of the picture,
  // font height and the two line widths. `expected` holds each line's left edge and top.
  struct Case {
    const char* name;
    int alignment, width, height, x, y, fontHeight, width1, width2;
    LinePlacement expected;
  };
  // X = 720 * 500 / 1000 = 360, Y = 576 * 900 / 1000 = 518; tops at Y - 42 and Y - 21.
  const Case cases[] = {
      {"left", 0, 720, 576, 500, 900, 21, 101, 61, {{330, 476}, {330, 497}}},
      {"centred", 1, 720, 576, 500, 900, 21, 101, 61, {{310, 476}, {330, 497}}},
      {"right", 2, 720, 576, 500, 900, 21, 101, 61, {{289, 476}, {330, 497}}},
      {"frame-centred", 3, 720, 576, 500, 900, 21, 101, 61, {{309, 476}, {329, 497}}},
      // Anchor products truncate: 719 * 333 / 1000 = 239.427, 479 * 999 / 1000 = 478.521.
      {"truncated anchor", 0, 719, 479, 333, 999, -10, 0, 40, {{219, 458}, {219, 468}}},
      // Halves of negative numbers truncate toward zero: (100 - 151) / 2 = -25.
      {"wider than the picture", 3, 100, 100, 0, 0, 12, 151, 151, {{-25, -24}, {-25, -12}}},
      {"unknown alignment is right", 7, 720, 576, 500, 900, 21, 101, 61, {{289, 476}, {330, 497}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlaceLines(c.alignment, c.width, c.height, c.x, c.y, c.fontHeight, c.width1, c.width2), c.expected)
        << c.name;
}

// The automatic size is negative and scales with the width: 720 gives −21, doubling the width
// doubles it, and halving it lands on −10.
TEST(SuperposerPlacement, AutoSizeAndDurationArithmetic) {
  EXPECT_EQ(AutoFontSize(720), -21);
  EXPECT_EQ(AutoFontSize(360), -10);
  EXPECT_EQ(AutoFontSize(1440), -42);
  struct Case {
    double seconds;
    std::int64_t period;
    int frames;
  };
  const Case cases[] = {
      {5, 400000, 125},
      {3, 400000, 75},
      {1, 333667, 30},
      // Halves go to the even neighbour.
      {2.5, 10000000, 2},
      {3.5, 10000000, 4},
      {0.5, 10000000, 0},
      {-4, 400000, 0},
  };
  // Frames = seconds × 10,000,000 / period, rounded half to even and never below zero. So 5 s at
  // 400000 is 125, 1 s at 333667 is 29.97 → 30, 2.5 frames → 2 but 3.5 → 4, and −4 s → 0.
  for (const Case& c : cases)
    EXPECT_EQ(DurationInFrames(c.seconds, c.period), c.frames) << c.seconds << "s / " << c.period;
}

// Changed pixels of `after` against `before`, top-down coordinates.
struct ChangedPixels {
  std::vector<std::pair<int, int>> points;
};

// Compares every pixel in top-down coordinates and lists the points row by row from the top. Both
// pictures must be width × height × 3 bytes.
ChangedPixels Differences(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after, int width,
                          int height) {
  ChangedPixels changed;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (!(PixelAt(before, width, height, x, y) == PixelAt(after, width, height, x, y)))
        changed.points.push_back({x, y});
  return changed;
}

// A rectangle in top-down pixel coordinates. contains() includes all four edges, so it spans right
// − left + 1 columns.
struct Box {
  int left, top, right, bottom;  // inclusive
  bool contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

TEST(SuperposerDrawing, ChangedPixelsLieWhereThePlacementPutsEachLine) {
  const int outline = 2;
  // The outline reaches `outline` pixels past the glyphs; two more pixels allow for anti-aliasing
  // and side bearings.
  const int tolerance = outline + 2;
  // An H at each end puts vertical stems near both ends of the measured advance, so the ink's
  // outer columns can be compared with the placement.
  const std::string text1 = "H 08/07/2024 H";
  const std::string text2 = "HM 19:55 MH";
  const QFont font = FontAsDrawn(21, true);
  const QFontMetrics metrics(font);
  const int width1 = metrics.horizontalAdvance(QString::fromStdString(text1));
  const int width2 = metrics.horizontalAdvance(QString::fromStdString(text2));
  const int cell = metrics.height();
  // A plain background, so any pixel that differs from it was drawn on.
  const auto background = PlainPicture(kWidth, kHeight, {200, 120, 40});

  for (int alignment = 0; alignment <= 3; ++alignment) {
    SCOPED_TRACE("alignment " + std::to_string(alignment));
    // Each alignment gets a fresh rig, so nothing from the previous picture carries over.
    Rig rig;
    rig.Templates(text1, text2);
    rig.superposer->SetOutlineSize(outline);
    rig.superposer->SetX(400);
    rig.superposer->SetY(700);
    rig.superposer->SetAlignment(alignment);
    rig.Start();
    ASSERT_EQ(rig.Push(background), S_OK);
    ASSERT_EQ(rig.delivered.size(), background.size());

    // Anchor X = 720 × 400 / 1000 = 288 and Y = 576 × 700 / 1000 = 403.2, truncated to 403. The
    // lefts below restate PlaceLines' rule.
    const int anchorX = kWidth * 400 / 1000;
    const int anchorY = kHeight * 700 / 1000;
    int left1 = anchorX - width2 / 2;
    int left2 = anchorX - width2 / 2;
    if (alignment == 1) left1 = anchorX - width1 / 2;
    if (alignment == 2) left1 = anchorX + width2 / 2 - width1;
    if (alignment == 3) {
      left1 = (kWidth - width1) / 2;
      left2 = (kWidth - width2) / 2;
    }
    // The tops sit two and one font heights (21) above Y: 361 and 382.
    const int top1 = anchorY - 42;
    const int top2 = anchorY - 21;
    // Each box spans the line's advance and cell height, widened by the tolerance on every side.
    // Because the lines are only 21 rows apart, the two boxes overlap.
    const Box box1{left1 - tolerance, top1 - tolerance, left1 + width1 + tolerance, top1 + cell + tolerance};
    const Box box2{left2 - tolerance, top2 - tolerance, left2 + width2 + tolerance, top2 + cell + tolerance};

    const ChangedPixels changed = Differences(background, rig.delivered, kWidth, kHeight);
    ASSERT_FALSE(changed.points.empty());
    // Each line's ink, taken on the rows only that line can reach, spans its own placement.
    int min1 = kWidth, max1 = -1, min2 = kWidth, max2 = -1;
    for (const auto& [x, y] : changed.points) {
      // Every changed pixel must fall in one of the two boxes, so nothing is drawn outside the
      // lines' placement.
      ASSERT_TRUE(box1.contains(x, y) || box2.contains(x, y)) << "changed pixel at " << x << "," << y;
      if (y < box2.top) min1 = std::min(min1, x), max1 = std::max(max1, x);
      if (y > box1.bottom) min2 = std::min(min2, x), max2 = std::max(max2, x);
    }
    // The outermost ink should reach `outline` pixels past the advance. For a line with left edge
    // 200 and width 150 at outline 2, that is columns 198 to 351.
    EXPECT_LE(std::abs(min1 - (left1 - outline)), tolerance);
    EXPECT_LE(std::abs(max1 - (left1 + width1 - 1 + outline)), tolerance);
    EXPECT_LE(std::abs(min2 - (left2 - outline)), tolerance);
    EXPECT_LE(std::abs(max2 - (left2 + width2 - 1 + outline)), tolerance);
  }
}

TEST(SuperposerDrawing, OutlineCoversEveryPixelWithinItsRadiusOfTheText) {
  // White text, black outline, pure blue picture: wherever the outline lies under the text's
  // anti-aliased edge the result is grey (red = green = blue); where blue shows through it is not.
  Rig rig;
  rig.Templates("Kelvane 1994", "WAVE xy 08:15");
  rig.superposer->SetOutlineSize(2);
  rig.superposer->SetOutlineColour(0x000000);
  rig.Start();
  const auto blue = PlainPicture(kWidth, kHeight, {255, 0, 0});
  ASSERT_EQ(rig.Push(blue), S_OK);
  const auto& out = rig.delivered;
  int inside = 0, ring = 0, black = 0;
  // Starting and stopping two pixels from each edge keeps the 5 × 5 neighbourhood inside the
  // picture.
  for (int y = 2; y < kHeight - 2; ++y) {
    for (int x = 2; x < kWidth - 2; ++x) {
      // Only pure white pixels, the text's solid interior, are checked.
      if (!(PixelAt(out, kWidth, kHeight, x, y) == Bgr{255, 255, 255})) continue;
      ++inside;
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          const Bgr near = PixelAt(out, kWidth, kHeight, x + dx, y + dy);
          // Blue may exceed red by at most one, to allow for rounding in the blend. Any stronger
          // blue means the background shows within two pixels of the text, so the outline did not
          // cover that spot.
          ASSERT_LE(std::abs(near.b - near.r), 1) << "background shows at " << x + dx << "," << y + dy;
          ASSERT_EQ(near.r, near.g);
          ++ring;
          black += near == Bgr{0, 0, 0};
        }
      }
    }
  }
  // These counts show that text and outline were both really drawn, so the per-pixel checks above
  // did not pass on an empty picture.
  EXPECT_GT(inside, 100);
  EXPECT_GT(ring, inside);
  EXPECT_GT(black, 100);
}

TEST(SuperposerDrawing, OutlineIsDrawnTwentyFiveTimesAroundEachLineThenTheText) {
  Rig rig;
  rig.Templates("first", "second line");
  rig.superposer->SetOutlineSize(2);
  rig.superposer->SetOutlineColour(0x102030);
  rig.superposer->SetFont({"Arial", -21, true, false, false, false, 0xFFEE00});
  // With outline 2 each line gets (2 × 2 + 1)² = 25 outline draws, dy outer and dx inner from −2
  // to 2, and then one draw of the text itself. Two lines therefore make 52 draws, recorded in
  // order.
  std::vector<Tdv_Superposer::TextDraw> draws;
  rig.superposer->SetDrawObserver([&](const Tdv_Superposer::TextDraw& draw) { draws.push_back(draw); });
  rig.Start();
  ASSERT_EQ(rig.Push(PlainPicture(kWidth, kHeight, {0, 0, 0})), S_OK);
  ASSERT_EQ(draws.size(), 52u);
  for (int line = 1; line <= 2; ++line) {
    // Line n's draws start at index (n − 1) × 26, and index 25 within them is the text.
    const auto first = draws.begin() + (line - 1) * 26;
    const Tdv_Superposer::TextDraw text = first[25];
    EXPECT_EQ(text.line, line);
    EXPECT_FALSE(text.outline);
    EXPECT_EQ(text.colour, 0xFFEE00u);
    int index = 0;
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx, ++index) {
        const auto& draw = first[index];
        EXPECT_EQ(draw.line, line);
        EXPECT_TRUE(draw.outline);
        EXPECT_EQ(draw.colour, 0x102030u);
        // The offsets follow row-major order: index 0 is (−2, −2), index 12 is (0, 0) and index 24
        // is (2, 2).
        EXPECT_EQ(draw.x, text.x + dx) << index;
        EXPECT_EQ(draw.y, text.y + dy) << index;
      }
    }
  }
  // Right alignment at the default anchor (900, 900): the lines end together, line 2 is centred on X.
  const QFontMetrics metrics(FontAsDrawn(21, true));
  const int width1 = metrics.horizontalAdvance("first");
  const int width2 = metrics.horizontalAdvance("second line");
  EXPECT_EQ(draws[25].x + width1, 648 + width2 / 2);
  EXPECT_EQ(draws[51].x, 648 - width2 / 2);
  EXPECT_EQ(draws[25].y, 518 - 42);
  EXPECT_EQ(draws[51].y, 518 - 21);

  // Without an outline each line is drawn once.
  draws.clear();
  // The new outline size is picked up on the next picture without restarting the stream, leaving
  // one draw per line.
  rig.superposer->SetOutlineSize(0);
  ASSERT_EQ(rig.Push(PlainPicture(kWidth, kHeight, {0, 0, 0})), S_OK);
  EXPECT_EQ(draws.size(), 2u);
}

// ---- Lines ----

TEST(SuperposerLines, AFrameWithoutDatecodeLeavesThePictureAsItWas) {
  Rig rig;
  // An outline is set, so a stray outline draw would also show up in the count.
  rig.superposer->SetOutlineSize(3);
  int draws = 0;
  rig.superposer->SetDrawObserver([&](const Tdv_Superposer::TextDraw&) { ++draws; });
  rig.Start();
  const auto picture = GradientPicture(kWidth, kHeight);
  // This frame carries a timecode but no date pack.
  const auto undated = DvFrame(std::nullopt, Timecode{1, 2, 3, 4});
  ASSERT_EQ(rig.Push(picture, &undated), S_OK);
  EXPECT_EQ(rig.superposer->Line1Text(), "");
  EXPECT_EQ(rig.superposer->Line2Text(), "");
  EXPECT_EQ(draws, 0);
  EXPECT_EQ(rig.delivered, picture);
  // The same picture with a dated frame does get text.
  const auto dated = DvFrame(At(2005, 6, 12, 14, 5, 33), std::nullopt);
  // Same rig and same picture; only the detector's datecode differs, so the datecode alone decides
  // whether text appears.
  ASSERT_EQ(rig.Push(picture, &dated), S_OK);
  EXPECT_NE(rig.delivered, picture);
  EXPECT_GT(draws, 0);
}

TEST(SuperposerLines, PlaceholdersAreMatchedIgnoringCaseAndShiftedForDisplay) {
  const TDateTime date = At(2005, 6, 12, 14, 5, 33);
  const auto frame = DvFrame(date, Timecode{1, 2, 3, 4});
  // The expected strings use the user's regional settings, so the cases hold under any locale the
  // superimposer formats with.
  const std::string day = FormatDateTime("ddddd", date, *UserRegionalSettings());
  const std::string time = FormatDateTime("tt", date, *UserRegionalSettings());
  struct Case {
    const char* line1;
    const char* line2;
    double shift;
    std::string expected1;
    std::string expected2;
  };
  const Case cases[] = {
      {"%d1 %t", "%D1 %T", 0, day + " 1:02:03:04", day + " 1:02:03:04"},
      {"%d2", "[%D2]", 0, time, "[" + time + "]"},
      {"%D1", "%T", 1.0, FormatDateTime("ddddd", date + 1.0, *UserRegionalSettings()), "1:02:03:04"},
      {"plain text", "", 0, "plain text", ""},
  };
  // %d1 and %D1 take the first date format (ddddd), %d2 and %D2 the second (tt), and %t and %T the
  // timecode with unpadded hours and two-digit fields, so {1, 2, 3, 4} reads 1:02:03:04. A display
  // shift of 1.0 adds one day to the date placeholders only. Text without placeholders passes as
  // written.
  for (const Case& c : cases) {
    Rig rig;
    rig.Templates(c.line1, c.line2);
    rig.settings.SetDisplayShift(c.shift);
    rig.Start();
    ASSERT_EQ(rig.Push(PlainPicture(kWidth, kHeight, {0, 0, 0}), &frame), S_OK);
    EXPECT_EQ(rig.superposer->Line1Text(), c.expected1) << c.line1;
    EXPECT_EQ(rig.superposer->Line2Text(), c.expected2) << c.line2;
  }
}

// Constructing the superimposer writes ddddd and tt into the settings it is given, replacing the
// formats set just before.
TEST(SuperposerLines, ANewSuperimposerPutsTheDateFormatsBack) {
  OverlaySettings settings;
  settings.SetFormatDatecode1("yyyy");
  settings.SetFormatDatecode2("hh");
  Tdv_sceneDetect detector;
  Tdv_Superposer superposer(detector, settings);
  EXPECT_EQ(settings.Snapshot()->formatDatecode1, "ddddd");
  EXPECT_EQ(settings.Snapshot()->formatDatecode2, "tt");
}

// ---- Countdown ----

TEST(SuperposerCountdown, NewScenesAndNewDaysRestartTheCountdown) {
  struct Case {
    const char* name;
    int mode;
    TDateTime first;
    TDateTime second;
    bool restarted;
  };
  const TDateTime base = At(2005, 6, 12, 14, 5, 30);
  // TDateTime counts days, so one second is 1/86400 of a day.
  const double second = 1.0 / 86400;
  const Case cases[] = {
      {"scene: same second", 2, base, base, false},
      {"scene: 2 s later", 2, base, base + 2 * second, false},
      {"scene: 3 s later", 2, base, base + 3 * second, true},
      {"scene: 1 s back", 2, base, base - second, true},
      {"day: 23:59:59 then 00:00:01 next day", 3, At(2005, 6, 12, 23, 59, 59), At(2005, 6, 13, 0, 0, 1), true},
      {"day: 20 hours apart on the same day", 3, At(2005, 6, 12, 1, 0, 0), At(2005, 6, 12, 21, 0, 0), false},
      {"day: same day of the next month", 3, At(2005, 1, 5, 12, 0, 0), At(2005, 2, 5, 12, 0, 0), true},
      {"day: an hour back on the same day", 3, At(2005, 6, 12, 12, 0, 0), At(2005, 6, 12, 11, 0, 0), false},
      {"once: a jump changes nothing", 1, base, base + 3600 * second, false},
      {"permanent: a jump changes nothing", 0, base, base + 3600 * second, false},
  };
  // Mode 1 is once, 2 new scene, 3 new day, 0 permanent. A scene restarts on any step back or a
  // forward jump of 3 s or more, but not 2 s. A day restarts when the calendar date changes, even
  // by a month with the same day number, but not on a move within one day, backwards included.
  // Once and permanent ignore jumps.
  for (const Case& c : cases) {
    DisplayCountdown countdown;
    countdown.SetMode(c.mode);
    countdown.SetDurationFrames(10);
    countdown.Step(true, c.first);
    const int before = countdown.countdown();
    countdown.Step(true, c.second);
    // A restart puts the countdown back at the 10-frame duration. Otherwise it drops by one per
    // step and stops at zero.
    EXPECT_EQ(countdown.countdown(), c.restarted ? 10 : std::max(before - 1, 0)) << c.name;
  }
}

// Which of `frames` show the lines, each frame dated (or not) as given.
std::vector<bool> ShownFrames(int mode, int duration, const std::vector<std::optional<TDateTime>>& frames) {
  DisplayCountdown countdown;
  countdown.SetMode(mode);
  countdown.SetDurationFrames(duration);
  countdown.Restart();
  std::vector<bool> shown;
  for (const auto& datecode : frames) shown.push_back(countdown.Step(datecode.has_value(), datecode.value_or(0.0)));
  return shown;
}

// Expands runs: {{true, 2}, {false, 1}} gives true, true, false.
std::vector<bool> Pattern(std::initializer_list<std::pair<bool, int>> runs) {
  std::vector<bool> result;
  for (const auto& [value, count] : runs) result.insert(result.end(), static_cast<std::size_t>(count), value);
  return result;
}

TEST(SuperposerCountdown, ModesShowTheTextForTheirDuration) {
  const TDateTime base = At(2005, 6, 12, 14, 5, 30);
  std::vector<std::optional<TDateTime>> sceneJumpAt20(40, base);
  // Ten minutes later from frame 20: far past the 3-second scene gap, but still on the same day.
  for (std::size_t i = 20; i < 40; ++i) sceneJumpAt20[i] = base + 600.0 / 86400;
  std::vector<std::optional<TDateTime>> undated(30, std::nullopt);
  std::vector<std::optional<TDateTime>> datecodeLostAt15(30, base);
  // Frames 15 to 17 carry no datecode.
  for (std::size_t i = 15; i < 18; ++i) datecodeLostAt15[i] = std::nullopt;

  struct Case {
    const char* name;
    int mode;
    std::vector<std::optional<TDateTime>> frames;
    std::vector<bool> expected;
  };
  // For "datecode back after a loss": frames 0–9 show and 10–14 count down hidden. Frames 15–17
  // are undated, and dated frame 18 starts a scene, showing 18–27 and leaving 28–29 hidden: 10 + 8
  // + 10 + 2 = 30 frames.
  const Case cases[] = {
      {"permanent", 0, undated, Pattern({{true, 30}})},
      // The lines show for the duration set, from the first frame.
      {"once", 1, undated, Pattern({{true, 10}, {false, 20}})},
      {"new scene: first frame and jump", 2, sceneJumpAt20,
       Pattern({{true, 10}, {false, 10}, {true, 10}, {false, 10}})},
      {"new scene: nothing dated", 2, undated, Pattern({{true, 10}, {false, 20}})},
      // An undated stretch forgets the previous datecode: the next dated frame starts a scene.
      {"new scene: datecode back after a loss", 2, datecodeLostAt15,
       Pattern({{true, 10}, {false, 8}, {true, 10}, {false, 2}})},
      {"new day: first frame", 3, sceneJumpAt20, Pattern({{true, 10}, {false, 30}})},
  };
  for (const Case& c : cases) EXPECT_EQ(ShownFrames(c.mode, 10, c.frames), c.expected) << c.name;
}

TEST(SuperposerCountdown, OnceWithDefaultDurationShowsTheFirst125FramesOfEachStream) {
  // A small picture at the PAL period, so the default 125-frame duration is 5 s at 25 frames a
  // second.
  Rig rig(72, 58);
  rig.Templates("%T", "");
  rig.superposer->SetWhen(1);
  std::vector<bool> drawnFrames;
  bool drawn = false;
  rig.superposer->SetDrawObserver([&](const Tdv_Superposer::TextDraw&) { drawn = true; });
  const auto picture = PlainPicture(72, 58, {0, 0, 0});
  // Stopping and starting again begins a new stream, so the second run shows its first 125 frames
  // as well.
  for (int run = 0; run < 2; ++run) {
    rig.Start();
    drawnFrames.clear();
    for (int frame = 0; frame < 130; ++frame) {
      const auto dv = DvFrame(At(2005, 6, 12, 14, 5, 30), FrameTimecode(frame));
      // Cleared before each push; the observer sets it if anything is drawn for this picture.
      drawn = false;
      ASSERT_EQ(rig.Push(picture, &dv), S_OK);
      drawnFrames.push_back(drawn);
    }
    rig.Stop();
    EXPECT_EQ(drawnFrames, Pattern({{true, 125}, {false, 5}})) << "run " << run;
  }
}

// The burnt-in lines and the subtitles the datecode detector makes show on the same frames: the
// duration the user set, in frames, at the start, at each new scene and at each new day.
TEST(SuperposerCountdown, TheTextShowsOnTheFramesOfTheSubtitles) {
  const TDateTime start = At(2005, 6, 12, 14, 5, 30);
  // A new recording ten minutes later at frame 20, the next day from frame 45.
  const auto datecodeOf = [&](int frame) {
    // 10.0 / (24 × 60) days is ten minutes, giving 14:15:30 on the same day, so only the scene
    // mode restarts at frame 20. Adding 1.0 moves to the next day, which restarts both scene and
    // day modes at frame 45.
    if (frame < 20) return start;
    if (frame < 45) return start + 10.0 / (24 * 60);
    return start + 1.0;
  };
  for (int mode = 1; mode <= 3; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Rig rig(72, 58);
    rig.Templates("%D2", "");
    DvSceneDetector& detector = rig.detector->detector();
    // The detector's subtitles get the same mode and 10-frame duration as the superimposer. Its
    // callback records whether the subtitle has any text on each frame.
    detector.SetTitleMode(mode);
    detector.SetTitleDuration(0.4);  // 10 frames at 25 per second
    bool subtitleShown = false;
    detector.SetOnTitleChange([&](const FrameInfo&, const std::string& line1, const std::string& line2) {
      subtitleShown = !line1.empty() || !line2.empty();
    });
    bool drawn = false;
    rig.superposer->SetDrawObserver([&](const Tdv_Superposer::TextDraw&) { drawn = true; });
    rig.superposer->SetWhen(mode);
    rig.Start();
    // The duration is set after Start because before a stream starts it is not turned into frames,
    // so setting it earlier would leave the default 125.
    rig.superposer->SetDuration(0.4);
    std::vector<bool> subtitles;
    std::vector<bool> burnt;
    const auto picture = PlainPicture(72, 58, {0, 0, 0});
    for (int frame = 0; frame < 70; ++frame) {
      const auto dv = DvFrame(datecodeOf(frame), FrameTimecode(frame));
      drawn = false;
      ASSERT_EQ(rig.Push(picture, &dv), S_OK);
      subtitles.push_back(subtitleShown);
      burnt.push_back(drawn);
    }
    rig.Stop();
    EXPECT_EQ(burnt, subtitles);
    // Once shows frames 0–9. New scene shows 0–9, 20–29 and 45–54. New day shows 0–9 and 45–54.
    const std::vector<bool> expected = mode == 1   ? Pattern({{true, 10}, {false, 60}})
                                       : mode == 2 ? Pattern({{true, 10}, {false, 10}, {true, 10}, {false, 15}, {true, 10}, {false, 15}})
                                                   : Pattern({{true, 10}, {false, 35}, {true, 10}, {false, 15}});
    EXPECT_EQ(burnt, expected);
  }
}

// ---- Settings ----

TEST(SuperposerSettings, AnchorsAreClampedAndPlacingTheTextLeavesFrameCentring) {
  Tdv_sceneDetect detector;
  OverlaySettings settings;
  Tdv_Superposer superposer(detector, settings);
  // Defaults: anchor at 900 thousandths on both axes, right alignment.
  EXPECT_EQ(superposer.X(), 900);
  EXPECT_EQ(superposer.Y(), 900);
  EXPECT_EQ(superposer.Alignment(), 2);
  struct Case {
    int value;
    int expected;
  };
  // X and Y are clamped to 0–1000 thousandths: 1500 becomes 1000 and −3 becomes 0.
  for (const Case& c : {Case{1500, 1000}, Case{-3, 0}, Case{500, 500}, Case{1000, 1000}}) {
    superposer.SetX(c.value);
    EXPECT_EQ(superposer.X(), c.expected) << c.value;
    superposer.SetY(c.value);
    EXPECT_EQ(superposer.Y(), c.expected) << c.value;
  }
  superposer.SetAlignment(0);
  superposer.SetX(300);
  EXPECT_EQ(superposer.Alignment(), 0);
  // Setting Y keeps frame centring. Setting X turns frame centring into centring on X (1), but
  // leaves left alignment as it is.
  superposer.SetAlignment(3);
  superposer.SetY(300);
  EXPECT_EQ(superposer.Alignment(), 3);
  superposer.SetX(300);
  EXPECT_EQ(superposer.Alignment(), 1);
}

TEST(SuperposerSettings, DurationBecomesFramesOnceAStreamHasStarted) {
  Rig rig;
  // Before Start the frame period is 0, so the 3 s is not turned into frames. Start does not
  // convert it later either, so the count stays at the default 125.
  rig.superposer->SetDuration(3);
  EXPECT_EQ(rig.superposer->DurationFrames(), 125);
  EXPECT_EQ(rig.superposer->FrameDuration(), 0);
  rig.Start();
  // Start takes the period from the input type.
  EXPECT_EQ(rig.superposer->FrameDuration(), kPalPeriod);
  EXPECT_EQ(rig.superposer->DurationFrames(), 125);
  // While streaming, each SetDuration converts at once at 400000 per frame: 5 s gives 125 and 3 s
  // gives 75.
  rig.superposer->SetDuration(5);
  EXPECT_EQ(rig.superposer->DurationFrames(), 125);
  rig.superposer->SetDuration(3);
  EXPECT_EQ(rig.superposer->DurationFrames(), 75);
}

TEST(SuperposerSettings, AutoSizeScalesTheFontWithThePictureWidth) {
  struct Case {
    int width;
    int height;
    int expected;
  };
  for (const Case& c : {Case{720, 576, -21}, Case{360, 288, -10}, Case{720, 480, -21}}) {
    Rig rig(c.width, c.height);
    // A font size given in points turns automatic sizing off.
    rig.superposer->SetFont({"Arial", 30, false, false, false, false, 0xFFFFFF});
    EXPECT_FALSE(rig.superposer->AutoSize());
    // Turning it back on makes Start size the font from the picture width: 720 gives −21 whatever
    // the height, and 360 gives −10.
    rig.superposer->SetAutoSize(true);
    rig.Start();
    EXPECT_EQ(rig.superposer->Font().pointSize, c.expected) << c.width;
  }
  // A font given with a negative size follows the picture; one in points keeps its size.
  Rig rig(360, 288);
  // A negative size turns automatic sizing on. The next font, with a positive size, turns it off
  // again, so Start keeps 14.
  rig.superposer->SetFont({"Arial", -40, false, false, false, false, 0xFFFFFF});
  EXPECT_TRUE(rig.superposer->AutoSize());
  rig.superposer->SetFont({"Arial", 14, false, false, false, false, 0xFFFFFF});
  rig.Start();
  EXPECT_EQ(rig.superposer->Font().pointSize, 14);
}

// ---- Types ----

TEST(SuperposerTypes, AcceptsUncompressedPicturesAndOffersThemBackSized) {
  Tdv_sceneDetect detector;
  OverlaySettings settings;
  auto superposer = std::make_shared<Tdv_Superposer>(detector, settings);
  EXPECT_EQ(superposer->typeName(), "Morvik cf_Superposer");

  // An RGB24 type stripped of its format block.
  MediaType noFormat = MakeRgb24VideoType(720, 576, kPalPeriod);
  noFormat.formatType = FormatType::None;
  noFormat.format.clear();
  struct InputCase {
    const char* name;
    MediaType type;
    HRESULT expected;
  };
  const InputCase inputs[] = {
      {"RGB24", MakeRgb24VideoType(720, 576, kPalPeriod), S_OK},
      {"RGB24 top-down", MakeRgb24VideoType(720, -480, kPalPeriod), S_OK},
      {"RGB32", MakeVideoType(Subtype::Rgb32, 720, 576, 32, 720 * 576 * 4, kPalPeriod), VFW_E_TYPE_NOT_ACCEPTED},
      {"dvsd", MakeVideoType(Subtype::Dvsd, 720, 576, 24, 144000, kPalPeriod), VFW_E_TYPE_NOT_ACCEPTED},
      {"sound", MakePcmAudioType(2, 48000, 16), VFW_E_TYPE_NOT_ACCEPTED},
      {"no format block", noFormat, VFW_E_TYPE_NOT_ACCEPTED},
      {"no width", MakeRgb24VideoType(0, 576, kPalPeriod), VFW_E_TYPE_NOT_ACCEPTED},
  };
  // Only RGB24 with a format block and a non-zero width is accepted; a negative (top-down) height
  // is allowed.
  for (const InputCase& c : inputs) EXPECT_EQ(superposer->CheckInputType(c.type), c.expected) << c.name;

  const MediaType rgb = MakeRgb24VideoType(720, 576, kPalPeriod);
  MediaType audioMajor = rgb;
  audioMajor.major = MajorType::Audio;
  MediaType otherSize = MakeRgb24VideoType(360, 288, kPalPeriod);
  struct TransformCase {
    const char* name;
    MediaType output;
    HRESULT expected;
  };
  const TransformCase transforms[] = {
      {"same", rgb, S_OK},
      {"other major type", audioMajor, VFW_E_TYPE_NOT_ACCEPTED},
      {"other subtype", MakeVideoType(Subtype::Rgb32, 720, 576, 32, 0, kPalPeriod), VFW_E_TYPE_NOT_ACCEPTED},
      {"other format type", noFormat, VFW_E_TYPE_NOT_ACCEPTED},
      {"other picture size", otherSize, VFW_E_TYPE_NOT_ACCEPTED},
  };
  // The output must match the input's major type, subtype, format type and picture size.
  for (const TransformCase& c : transforms) EXPECT_EQ(superposer->CheckTransform(rgb, c.output), c.expected) << c.name;

  // Connected to a source whose header leaves the image size out, the offered type fills it in.
  MediaType unsized = MakeRgb24VideoType(720, -480, kPalPeriod);
  // Clears the image-size field in the source's format block.
  WriteLE32(std::span<std::uint8_t>(unsized.format), VideoInfoField::SizeImage, 0);
  auto source = std::make_shared<PictureSource>(unsized);
  // The output type offered below is built from this connected input type.
  ASSERT_EQ(ConnectPins(*source->outputPin(0), superposer->input(), nullptr), S_OK);
  MediaType offered;
  EXPECT_EQ(superposer->GetOutputMediaType(-1, offered), E_INVALIDARG);
  EXPECT_EQ(superposer->GetOutputMediaType(1, offered), VFW_S_NO_MORE_ITEMS);
  ASSERT_EQ(superposer->GetOutputMediaType(0, offered), S_OK);
  EXPECT_EQ(offered.major, MajorType::Video);
  EXPECT_EQ(offered.subtype, Subtype::Rgb24);
  EXPECT_EQ(offered.videoWidth(), 720);
  EXPECT_EQ(offered.videoHeight(), -480);
  // The image size is filled in as width × |height| × 3 = 720 × 480 × 3 = 1,036,800, while the
  // height keeps its top-down sign.
  EXPECT_EQ(ReadLE32(offered.format, VideoInfoField::SizeImage), 720u * 480u * 3u);
  EXPECT_EQ(offered.avgTimePerFrame(), kPalPeriod);
  std::size_t bufferSize = 0;
  // The buffer asked for holds exactly one picture.
  EXPECT_EQ(superposer->DecideBufferSize(bufferSize), S_OK);
  EXPECT_EQ(bufferSize, 720u * 480u * 3u);
}

// ---- Streaming ----

TEST(SuperposerStreaming, TopDownPicturesKeepTheirRowOrder) {
  // A top-down picture whose upper half is red: the text goes near the bottom and the halves stay put.
  Rig rig(kWidth, -kHeight);
  // The default anchor Y = 900 puts both lines in the bottom half of the picture.
  rig.Templates("x", "y");
  rig.Start();
  auto picture = PlainPicture(kWidth, kHeight, {0, 0, 0});
  // Sets the red byte of every pixel in the first half of the bytes; with the top-down type, that
  // half is the upper half of the picture.
  for (std::size_t i = 2; i < picture.size() / 2; i += 3) picture[i] = 255;
  ASSERT_EQ(rig.Push(picture), S_OK);
  ASSERT_EQ(rig.delivered.size(), picture.size());
  // In top-down order the first half of the bytes is the top of the picture and must be untouched.
  EXPECT_TRUE(std::equal(picture.begin(), picture.begin() + picture.size() / 2, rig.delivered.begin()));
  EXPECT_NE(rig.delivered, picture);
}

TEST(SuperposerStreaming, ShortSamplesFailAndTimesAreCarried) {
  Rig rig;
  rig.Templates("", "");
  rig.Start();
  MediaSample shortSample;
  // 1000 bytes is far below 720 × 576 × 3, so the sample is refused and nothing reaches the sink.
  // The picture count still advances to 1.
  shortSample.assign(std::vector<std::uint8_t>(1000, 7));
  EXPECT_EQ(rig.source->Push(shortSample), E_FAIL);
  EXPECT_EQ(rig.deliveredCount, 0);
  EXPECT_EQ(rig.superposer->FrameCounter(), 1);

  const auto picture = PlainPicture(kWidth, kHeight, {1, 2, 3});
  MediaSample sample;
  sample.assign(picture);
  // Only the stream time is set here, not the media time.
  sample.setTime(MediaSample::Times{800000, 1200000});
  ASSERT_EQ(rig.source->Push(sample), S_OK);
  ASSERT_TRUE(rig.deliveredMediaTime);
  EXPECT_EQ(rig.deliveredMediaTime->start, 1);  // the picture count, the short sample included
  EXPECT_EQ(rig.deliveredMediaTime->stop, 2);
  // A media time set on the sample is passed through in place of the count.
  sample.setMediaTime(MediaSample::Times{40, 41});
  ASSERT_EQ(rig.source->Push(sample), S_OK);
  EXPECT_EQ(rig.deliveredMediaTime->start, 40);
  // Empty templates draw nothing, so the picture comes through unchanged.
  EXPECT_EQ(rig.delivered, picture);
}

// A picture with moving comb teeth (alternate rows of two colours) on its left half.
std::vector<std::uint8_t> CombedPicture() {
  auto picture = PlainPicture(kWidth, kHeight, {90, 90, 90});
  // Rows 0, 2, 4… from the top turn light grey (230) on the left half over the mid grey (90).
  // Neighbouring rows then differ on the left, while the right half stays flat.
  for (int y = 0; y < kHeight; y += 2)
    for (int x = 0; x < kWidth / 2; ++x) {
      // Same bottom-up row mapping as PixelAt.
      const std::size_t offset = (static_cast<std::size_t>(kHeight - 1 - y) * kWidth + x) * 3;
      picture[offset] = picture[offset + 1] = picture[offset + 2] = 230;
    }
  return picture;
}

TEST(SuperposerStreaming, DeinterlacingDeliversTheDrawnPictureDeinterlaced) {
  Rig rig;
  rig.Templates("%D1", "%D2");
  rig.superposer->SetOutlineSize(1);
  rig.superposer->SetX(200);
  rig.Start();
  const auto picture = CombedPicture();
  const auto dated = DvFrame(At(2005, 6, 12, 14, 5, 33), std::nullopt);
  ASSERT_EQ(rig.Push(picture, &dated), S_OK);
  const std::vector<std::uint8_t> drawn = rig.delivered;
  // Deinterlacing switched on between pictures applies to the next picture.
  rig.superposer->SetDeinterlace(true);
  ASSERT_EQ(rig.Push(picture, &dated), S_OK);
  const std::vector<std::uint8_t> deinterlaced = rig.delivered;
  ASSERT_EQ(deinterlaced.size(), drawn.size());

  // The expected picture is the first, drawn output deinterlaced, so the text is drawn before
  // deinterlacing.
  std::vector<std::uint8_t> expected(drawn.size());
  ASSERT_TRUE(DeinterlaceFrame(BottomUpPicture(std::span<const std::uint8_t>(drawn), kWidth, kHeight),
                               BottomUpPicture(std::span<std::uint8_t>(expected), kWidth, kHeight)));
  // The comb must actually change under deinterlacing, or the equality below would prove nothing.
  EXPECT_NE(expected, drawn);
  EXPECT_EQ(deinterlaced, expected);
}

TEST(SuperposerStreaming, SnapshotIsTakenWhenTheFlagAsksForIt) {
  Rig rig(360, 288);
  rig.Templates("", "");
  QImage target(180, 144, QImage::Format_RGB32);
  // Before Start there is no picture to paint, and the call reports false.
  EXPECT_FALSE(rig.superposer->PaintSnapshot(target));
  rig.Start();
  const auto colourAt = [&](int x, int y) { return target.pixelColor(x, y); };

  // Lowering the global flag asks for a snapshot; the next picture is kept and the flag is raised.
  FrameReadyFlag = false;
  ASSERT_EQ(rig.Push(PlainPicture(360, 288, {0, 0, 255})), S_OK);  // red
  EXPECT_TRUE(FrameReadyFlag.load());
  ASSERT_TRUE(rig.superposer->PaintSnapshot(target));
  // The 360 × 288 picture is painted into a 180 × 144 target, and both corners come out red.
  EXPECT_EQ(colourAt(0, 0), QColor(255, 0, 0));
  EXPECT_EQ(colourAt(179, 143), QColor(255, 0, 0));

  // While the flag is up the snapshot keeps its picture; the current picture is still at hand.
  ASSERT_EQ(rig.Push(PlainPicture(360, 288, {255, 0, 0})), S_OK);  // blue
  // The blue picture arrived while the flag was up, so the snapshot still holds red while the
  // current picture is blue.
  ASSERT_TRUE(rig.superposer->PaintSnapshot(target));
  EXPECT_EQ(colourAt(90, 72), QColor(255, 0, 0));
  ASSERT_TRUE(rig.superposer->PaintCurrentDeinterlaced(target));
  EXPECT_EQ(colourAt(90, 72), QColor(0, 0, 255));

  FrameReadyFlag = false;
  ASSERT_EQ(rig.Push(PlainPicture(360, 288, {0, 255, 0})), S_OK);  // green
  EXPECT_TRUE(FrameReadyFlag.load());
  ASSERT_TRUE(rig.superposer->PaintSnapshot(target));
  EXPECT_EQ(colourAt(90, 72), QColor(0, 255, 0));
}

TEST(SuperposerStreaming, KeepingOnlyTheTextRowsDeliversThePicturesOfTheWholePicture) {
  struct Case {
    const char* name;
    int alignment;
    int x;
    int y;
    int outline;
    OverlayFont font;
  };
  const OverlayFont small{"Arial", -21, true, false, false, false, 0xFFFFFF};
  const OverlayFont large{"Arial", -90, false, true, true, false, 0x00FFEE};
  const std::vector<Case> cases = {
      {"lower right", 2, 900, 900, 0, small},
      {"at the top edge, outlined", 0, 100, 0, 2, small},
      {"at the bottom edge, outlined", 3, 500, 1000, 3, small},
      {"large italic underlined, centred", 1, 500, 500, 1, large},
      {"large, at the bottom edge", 2, 1000, 1000, 0, large},
  };
  const auto dated = DvFrame(At(2005, 6, 12, 14, 5, 33), Timecode{0, 54, 32, 10});
  const auto picture = GradientPicture(kWidth, kHeight);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Index 0 holds the whole-picture run and index 1 the rows-only run.
    std::vector<std::uint8_t> delivered[2];
    for (const bool rowsOnly : {false, true}) {
      Rig rig;
      // Letters reaching below the baseline (j, g, q, y) and a wide W push the ink to the text's
      // lowest rows and widest columns, which the kept rows must still cover.
      rig.Templates("jgqy %D1 %T", "%D2 Wjg");
      rig.superposer->SetKeepsOnlyTextRows(rowsOnly);
      rig.superposer->SetFont(c.font);
      rig.superposer->SetAlignment(c.alignment);
      rig.superposer->SetX(c.x);
      rig.superposer->SetY(c.y);
      rig.superposer->SetOutlineSize(c.outline);
      rig.Start();
      // With the flag up, no snapshot is taken during this push.
      FrameReadyFlag = true;
      ASSERT_EQ(rig.Push(picture, &dated), S_OK);
      delivered[rowsOnly] = rig.delivered;
      QImage target(kWidth, kHeight, QImage::Format_BGR888);
      // Only the text's rows of the picture went through the superimposer's own.
      EXPECT_EQ(rig.superposer->PaintCurrentDeinterlaced(target), !rowsOnly);
    }
    // Text must have been drawn, so the equality below compares two drawn pictures.
    ASSERT_NE(delivered[0], picture);
    EXPECT_TRUE(delivered[0] == delivered[1]);
  }

  // A snapshot asked for is taken from a whole picture.
  Rig rig(360, 288);
  rig.superposer->SetKeepsOnlyTextRows(true);
  rig.Start();
  // Even when only the text rows are kept, a snapshot asked for holds the whole picture.
  FrameReadyFlag = false;
  ASSERT_EQ(rig.Push(PlainPicture(360, 288, {0, 0, 255})), S_OK);  // red
  EXPECT_TRUE(FrameReadyFlag.load());
  QImage target(180, 144, QImage::Format_RGB32);
  ASSERT_TRUE(rig.superposer->PaintSnapshot(target));
  EXPECT_EQ(target.pixelColor(90, 72), QColor(255, 0, 0));
}

TEST(SuperposerStreaming, SnapshotHoldsTheTextAndTheDeinterlacedPicture) {
  Rig rig;
  rig.Templates("%D1", "%D2");
  rig.superposer->SetX(200);
  rig.Start();
  const auto dated = DvFrame(At(2005, 6, 12, 14, 5, 33), std::nullopt);
  FrameReadyFlag = false;
  ASSERT_EQ(rig.Push(CombedPicture(), &dated), S_OK);
  // Deinterlacing is off for delivery, yet the snapshot must equal the delivered, text-bearing
  // picture deinterlaced, pixel for pixel.
  std::vector<std::uint8_t> expected(rig.delivered.size());
  ASSERT_TRUE(DeinterlaceFrame(BottomUpPicture(std::span<const std::uint8_t>(rig.delivered), kWidth, kHeight),
                               BottomUpPicture(std::span<std::uint8_t>(expected), kWidth, kHeight)));
  QImage target(kWidth, kHeight, QImage::Format_BGR888);
  ASSERT_TRUE(rig.superposer->PaintSnapshot(target));
  int differing = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const Bgr want = PixelAt(expected, kWidth, kHeight, x, y);
      const QColor got = target.pixelColor(x, y);
      // Each snapshot pixel is compared exactly with the expected picture's red, green and blue.
      differing += got != QColor(want.r, want.g, want.b);
    }
  EXPECT_EQ(differing, 0);
}

TEST(SuperposerStreaming, SettingsChangedWhilePicturesFlowAreTakenWithoutHarm) {
  Rig rig(180, 144);
  rig.Templates("%D1 %T", "%D2");
  rig.Start();
  std::atomic<bool> done{false};
  // Changes the anchor, alignment, outline, mode, font and line-1 template in a loop while the
  // main thread pushes and paints. Every push must succeed and all 60 pictures must reach the
  // sink.
  std::thread writer([&] {
    for (int i = 0; !done.load(); ++i) {
      rig.superposer->SetX(i % 1000);
      rig.superposer->SetAlignment(i % 4);
      rig.superposer->SetOutlineSize(i % 3);
      rig.superposer->SetWhen(i % 4);
      rig.superposer->SetFont({"Arial", -(10 + i % 10), i % 2 == 0, false, false, false, 0xFFFFFF});
      rig.settings.SetIncrustLine1Template(i % 2 ? "%T" : "%D1");
    }
  });
  const auto picture = PlainPicture(180, 144, {0, 0, 0});
  for (int frame = 0; frame < 60; ++frame) {
    // Seconds advance every 25 frames, from 30 to 32.
    const auto dv = DvFrame(At(2005, 6, 12, 14, 5, 30 + frame / 25), FrameTimecode(frame));
    EXPECT_EQ(rig.Push(picture, &dv), S_OK);
    QImage target(90, 72, QImage::Format_RGB32);
    // The painted result is not checked; the call only runs alongside streaming and the writer.
    rig.superposer->PaintCurrentDeinterlaced(target);
  }
  done = true;
  writer.join();
  EXPECT_EQ(rig.deliveredCount, 60);
}

// ---- Real footage ----

struct FootageRun {
  std::vector<std::string> line1PerPicture;
  std::vector<std::vector<std::uint8_t>> pictures;
};

FootageRun PlayFootage(const std::filesystem::path& avi, bool visible) {
  FootageRun run;
  OverlaySettings settings;
  settings.SetIncrustLine1Template("%T");
  settings.SetIncrustLine2Template("%D1 %D2");
  FilterGraph graph;
  // The graph runs without a reference clock.
  graph.SetUseReferenceClock(false);
  auto source = std::make_shared<FileSourceFilter>();
  auto splitter = std::make_shared<AviSplitter>();
  auto detector = std::make_shared<Tdv_sceneDetect>();
  auto decoder = std::make_shared<DvVideoDecoder>();
  auto superposer = std::make_shared<Tdv_Superposer>(*detector, settings);
  // Invisible runs give the same pictures without text, for comparison.
  superposer->SetVisible(visible);
  superposer->SetOutlineSize(2);
  // Captures run and superposer by reference; the graph is stopped and cleared before either goes
  // out of scope.
  auto sink = std::make_shared<CallbackRenderer>("sink", [&](const MediaType&, MediaSample& sample) {
    run.line1PerPicture.push_back(superposer->Line1Text());
    run.pictures.emplace_back(sample.data().begin(), sample.data().end());
    return S_OK;
  });
  graph.AddFilter(source, "source");
  graph.AddFilter(splitter, "splitter");
  graph.AddFilter(detector, "detector");
  graph.AddFilter(decoder, "decoder");
  graph.AddFilter(superposer, "superposer");
  graph.AddFilter(sink, "sink");
  EXPECT_EQ(source->Load(avi.string()), S_OK);
  EXPECT_EQ(graph.ConnectDirect(*source->outputPin(0), *splitter->inputPin(0)), S_OK);
  // The DV stream passes through the detector on its way to the decoder, so each frame's datecode
  // is seen before the decoded picture reaches the superimposer.
  EXPECT_EQ(graph.ConnectDirect(*splitter->outputPin(0), detector->input()), S_OK);
  EXPECT_EQ(graph.ConnectDirect(detector->output(), decoder->input()), S_OK);
  EXPECT_EQ(graph.ConnectDirect(decoder->output(), superposer->input()), S_OK);
  EXPECT_EQ(graph.ConnectDirect(superposer->output(), sink->input()), S_OK);
  // The sound output is left unconnected.
  EXPECT_EQ(graph.Run(), S_OK);
  EXPECT_TRUE(graph.WaitForCompletion(60000));
  graph.Stop();
  graph.Clear();
  return run;
}

TEST(SuperposerFootage, CamcorderFramesGetTheirOwnTimecodeAndDateInTheLowerRight) {
  KELVANE_REQUIRE_SAMPLE(avi, "containers/sony_good_quality_type2_dvgrab-001.avi");
  const FootageRun drawn = PlayFootage(avi, true);
  // Two plays of the same file, with and without text, so the pixels that differ between them are
  // the drawn text.
  const FootageRun plain = PlayFootage(avi, false);
  ASSERT_EQ(drawn.pictures.size(), 5u);
  ASSERT_EQ(plain.pictures.size(), 5u);
  // Published: timecode 00:00:02;17 to 00:00:02;21 on the five frames; each picture carries its own.
  EXPECT_EQ(drawn.line1PerPicture,
            (std::vector<std::string>{"0:00:02:17", "0:00:02:18", "0:00:02:19", "0:00:02:20", "0:00:02:21"}));

  // 720 × 480 pictures, so the default anchor is X = 648 and Y = 432.
  constexpr int width = 720, height = 480;
  const QFontMetrics metrics(FontAsDrawn(21, true));
  const TDateTime recorded = At(2024, 7, 8, 19, 55, 58);
  const std::string line2 = FormatDateTime("ddddd", recorded, *UserRegionalSettings()) + " " +
                            FormatDateTime("tt", recorded, *UserRegionalSettings());
  const int width1 = metrics.horizontalAdvance("0:00:02:17");
  const int width2 = metrics.horizontalAdvance(QString::fromStdString(line2));
  const int anchorX = width * 900 / 1000, anchorY = height * 900 / 1000;
  const int tolerance = 4;
  const Box textBlock{std::min(anchorX + width2 / 2 - width1, anchorX - width2 / 2) - tolerance,
                      anchorY - 42 - tolerance, anchorX + width2 / 2 + tolerance,
                      anchorY - 21 + metrics.height() + tolerance};
  for (std::size_t i = 0; i < 5; ++i) {
    ASSERT_EQ(drawn.pictures[i].size(), static_cast<std::size_t>(width * height * 3));
    const ChangedPixels changed = Differences(plain.pictures[i], drawn.pictures[i], width, height);
    // More than 500 changed pixels on each picture show that text was drawn on every one.
    EXPECT_GT(changed.points.size(), 500u) << i;
    for (const auto& [x, y] : changed.points)
      ASSERT_TRUE(textBlock.contains(x, y)) << "picture " << i << " changed at " << x << "," << y;
  }
}

}  // namespace
}  // namespace kelvane::dshow
