// Times the date superimposer on 720x576 pictures: two lines with and without an outline, and a plain copy.
#include <QGuiApplication>
#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dshow/filters/dv_scenedetect_filter.h"
#include "dshow/filters/dv_superposer.h"
#include "dshow/graph/null_renderer.h"
#include "dshow/graph/renderer_filter.h"
#include "formats/dv_packs.h"

namespace {

using namespace kelvane;
using namespace kelvane::dshow;

constexpr int kWidth = 720;
constexpr int kHeight = 576;

// Offers one 24-bit picture type and delivers what it is handed.
class PictureSource final : public BaseFilter {
 public:
  PictureSource() : BaseFilter("Picture Source") { addOutputPin("Out"); }
  // Only a type equal to Type() is accepted; any other type is refused with
  // VFW_E_TYPE_NOT_ACCEPTED.
  HRESULT CheckMediaType(Pin&, const MediaType& type) override {
    return type == Type() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Lists exactly one type: position 0 gives Type(), a negative position is an error, and any
  // position above 0 ends the list.
  HRESULT GetMediaType(Pin&, int position, MediaType& type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    type = Type();
    return S_OK;
  }
  // Returns what Deliver returns, which the timing loop checks on every picture.
  HRESULT Push(MediaSample& sample) { return outputPin(0)->Deliver(sample); }
  static MediaType Type() { return MakeRgb24VideoType(kWidth, kHeight, 400000); }
};

// One timed case: the two line templates, the size given to SetOutlineSize and the flag given to
// SetDeinterlace.
struct Scenario {
  const char* name;
  const char* line1;
  const char* line2;
  int outline;
  bool deinterlace;
};

// Reads the whole file in 64 KiB pieces; a file that cannot be opened gives an empty vector, which
// is shorter than both frame sizes tried below.
std::vector<std::uint8_t> ReadFile(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (FILE* file = std::fopen(path, "rb")) {
    std::uint8_t buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(file);
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  // Uses the offscreen platform when none is set, so the benchmark needs no display.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication application(argc, argv);
  int frames = 500;
  const char* dvFile = nullptr;
  const char* savePath = nullptr;
  // -n and --save take the next argument; any other argument, including a last -n with no value
  // after it, is taken as the DV file, and the last such argument wins.
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "-n" && i + 1 < argc)
      frames = std::atoi(argv[++i]);
    else if (argument == "--save" && i + 1 < argc)
      savePath = argv[++i];
    else
      dvFile = argv[i];
  }
  // -n 0, a negative count or a non-number (atoi gives 0) all end here.
  if (frames <= 0) {
    std::fprintf(stderr, "usage: kelvane_superposer_bench [-n frames] [--save picture.png] [raw.dv]\n");
    return 2;
  }

  // The detector gives the superimposer its date and timecode: from the first frame of a raw DV file
  // when one is given, otherwise the lines are fixed texts of the same length.
  auto detector = std::make_shared<Tdv_sceneDetect>();
  bool dated = false;
  if (dvFile) {
    const std::vector<std::uint8_t> raw = ReadFile(dvFile);
    // 625/50 is tried before 525/60, and the first size that the file covers, that has a sequence
    // count and whose first frame the detector processes ends the search; dated then takes that
    // frame's datecodeValid.
    for (std::size_t size : {kFrameSize625_50, kFrameSize525_60})
      if (raw.size() >= size && SequencesForFrameLength(size) &&
          detector->detector().ProcessSample({raw.data(), size})) {
        dated = detector->CurrentFrameInfo().datecodeValid;
        break;
      }
  }

  // The last case has empty templates, so it measures only passing the picture through the filter.
  const Scenario scenarios[] = {
      {"two lines, outline 2", "%D1", "%D2 %T", 2, false},
      {"two lines, outline 2, deinterlaced", "%D1", "%D2 %T", 2, true},
      {"two lines, no outline", "%D1", "%D2 %T", 0, false},
      {"no text (copy in and out)", "", "", 0, false},
  };
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(kWidth) * kHeight * 3);
  // The first byte follows x and the second follows y; for example, x = 360 gives 360*255/720 =
  // 127. The third byte is always 128.
  for (int y = 0; y < kHeight; ++y)  // a smooth gradient, as pictures mostly are
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* pixel = &picture[(static_cast<std::size_t>(y) * kWidth + x) * 3];
      pixel[0] = static_cast<std::uint8_t>(x * 255 / kWidth);
      pixel[1] = static_cast<std::uint8_t>(y * 255 / kHeight);
      pixel[2] = 128;
    }
  // The same sample is pushed for every picture of every case.
  MediaSample sample;
  sample.assign(picture);

  std::printf("%d pictures of %dx%d, %s\n", frames, kWidth, kHeight,
              dated ? "date and timecode from the DV file" : "fixed texts");
  for (const Scenario& scenario : scenarios) {
    OverlaySettings settings;
    const bool withText = scenario.line1[0] != 0;
    // Without a dated DV file, the text cases use fixed strings of the same shape as the
    // templates; the empty case keeps its empty templates.
    settings.SetIncrustLine1Template(dated || !withText ? scenario.line1 : "12/06/2005");
    settings.SetIncrustLine2Template(dated || !withText ? scenario.line2 : "14:05:33 0:54:32:10");
    auto source = std::make_shared<PictureSource>();
    // Each case builds fresh filters, but all of them share the one detector and its date.
    auto superposer = std::make_shared<Tdv_Superposer>(*detector, settings);
    auto sink = std::make_shared<NullRenderer>();
    superposer->SetOutlineSize(scenario.outline);
    superposer->SetDeinterlace(scenario.deinterlace);
    // Each call must return exactly S_OK, not just any success, and both filters are paused before
    // any picture is pushed.
    if (ConnectPins(*source->outputPin(0), superposer->input(), nullptr) != S_OK ||
        ConnectPins(superposer->output(), sink->input(), nullptr) != S_OK || sink->Pause() != S_OK ||
        superposer->Pause() != S_OK) {
      std::fprintf(stderr, "cannot set up the filters\n");
      return 1;
    }
    // These ten pushes fall outside the timed span, and their results are not checked.
    for (int i = 0; i < 10; ++i) source->Push(sample);  // warm the glyph cache
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
      if (Failed(source->Push(sample))) {
        std::fprintf(stderr, "a picture failed\n");
        return 1;
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // For example, 2 s over 500 pictures prints 4.000 ms per picture and 250.0 pictures/s.
    std::printf("%-40s %8.3f ms per picture  %8.1f pictures/s   [%s | %s]\n", scenario.name, seconds * 1000 / frames,
                frames / seconds, superposer->Line1Text().c_str(), superposer->Line2Text().c_str());
    // Only the case with outline 2 and no deinterlacing is saved, after one more push outside the
    // timing.
    if (savePath && scenario.outline == 2 && !scenario.deinterlace) {
      QImage shot(kWidth, kHeight, QImage::Format_RGB32);
      FrameReadyFlag = false;
      source->Push(sample);
      superposer->PaintSnapshot(shot);
      shot.save(savePath);
    }
    // Stopped in the reverse of the pause order before the next case builds its own filters.
    superposer->Stop();
    sink->Stop();
  }
  return 0;
}
