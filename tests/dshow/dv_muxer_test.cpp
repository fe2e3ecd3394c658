// DV Muxer: pins and accepted types, sound written byte-exact into the frames, late, early and missing sound, rate changes, graphs from AVI files.
#include "dshow/filters/dv_muxer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dshow/filters/avi_splitter.h"
#include "dshow/filters/dv_splitter.h"
#include "dshow/filters/file_source.h"
#include "dshow/graph/filter_graph.h"
#include "dshow/graph/renderer_filter.h"
#include "dshow/graph/source_filter.h"
#include "formats/dv_audio.h"
#include "formats/dv_audio_encode.h"
#include "formats/dv_header_rewrite.h"
#include "formats/dv_packs.h"
#include "formats/le_bytes.h"
#include "support/dv_frame_builder.h"
#include "support/dv_pack_reader.h"
#include "support/ffmpeg_fixtures.h"
#include "support/test_paths.h"

namespace kelvane::dshow {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::int16_t>;

// Frame period in the time units that SoundEntries uses, 10,000,000 to the second, so 400000 is 40
// ms: at 48 kHz that is 48000 × 0.04 = 1920 sample frames a frame, and at 32 kHz it is 1280, the
// counts the tests below build their chunks from.
constexpr std::int64_t kPalPeriod = 400000;

// ---------------------------------------------------------------------------------------------
// Test filters

// Pushes a fixed script of samples, in order, on its outputs; output 0 is the main stream.
class ScriptedSource final : public StreamingSourceFilter {
 public:
  // One scripted step. Its fields go onto the delivered sample as given, so leaving time or type
  // empty makes an untimed or untyped sample. An endOfStream entry carries no bytes and only ends
  // its output's stream.
  struct Entry {
    std::size_t output = 0;
    Bytes bytes;
    std::optional<MediaSample::Times> time;
    std::optional<MediaType> type;
    bool endOfStream = false;  // this output's stream ends here (nothing delivered)
  };

  // Makes one output pin per type, named Out0, Out1 and so on, in the order of `types`; output i
  // offers and accepts only types[i]. With `peekable` false the pins show no first sample, so
  // anything read before streaming must come from the types alone.
  ScriptedSource(std::vector<MediaType> types, std::int64_t period, bool peekable = true)
      : StreamingSourceFilter("Scripted Source"), types_(std::move(types)), period_(period), peekable_(peekable) {
    // Pin order must match `types_`, because indexOf maps a pin back to its type by this position.
    for (std::size_t i = 0; i < types_.size(); ++i) addOutputPin("Out" + std::to_string(i));
  }
  // Stops streaming in the derived destructor, while script, headers and sample_ still exist:
  // ReadNext uses all three, and members are destroyed before the base destructor runs.
  ~ScriptedSource() override { Stop(); }

  // Filled by the test before the run and read front to back by ReadNext; an entry's index here is
  // also its key in `headers`.
  std::vector<Entry> script;
  // What a detector upstream would attach to the entries of these script positions.
  std::map<std::size_t, std::shared_ptr<const SourceHeaderBlocks>> headers;
  // Entries read so far (while entry i is being delivered: i + 1).
  std::size_t position() const { return cursor_; }

  // Only an exact match with the pin's own type is accepted, so a test chooses what a downstream
  // input must take by the type it gives the source.
  HRESULT CheckMediaType(Pin& pin, const MediaType& type) override {
    return type == types_[indexOf(pin)] ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Offers a single type, at position 0: negative positions are invalid and any position above 0
  // reports that there are no more.
  HRESULT GetMediaType(Pin& pin, int position, MediaType& type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    type = types_[indexOf(pin)];
    return S_OK;
  }
  // Returns a copy of the bytes of the first script entry for this pin, whatever comes before it.
  // It returns nullptr when peeking is off or the pin has no entries.
  FirstSample PeekFirstSample(OutputPin& pin) override {
    if (!peekable_) return nullptr;
    for (const Entry& entry : script)
      if (entry.output == indexOf(pin)) return std::make_shared<SampleBytes>(entry.bytes.begin(), entry.bytes.end());
    return nullptr;
  }

 protected:
  // The length of the main stream: the number of entries on output 0, counted over the whole
  // script.
  std::int64_t frameCount() const override {
    return std::count_if(script.begin(), script.end(), [](const Entry& e) { return e.output == 0; });
  }
  std::int64_t framePeriod() const override { return period_; }
  // Any start position is ignored: every segment replays the script from its first entry and
  // numbers main frames from 0 again.
  HRESULT StartSegment(std::int64_t) override {
    cursor_ = 0;
    mainFrame_ = 0;
    return S_OK;
  }
  // Takes the next entry as a sample on its pin, after first delivering end of stream for each
  // endOfStream entry at the cursor. When the script is used up it reports EndOfStream. The one
  // sample_ object is rewritten on every call, so a delivered sample's contents last only until
  // the next read.
  ReadStatus ReadNext(NextSample& next, HRESULT&) override {
    while (cursor_ < script.size() && script[cursor_].endOfStream) outputPin(script[cursor_++].output)->DeliverEndOfStream();
    if (cursor_ >= script.size()) return ReadStatus::EndOfStream;
    const Entry& entry = script[cursor_++];
    // The same sample object carries every entry, so its bytes are replaced and its properties
    // reset before this entry's time, type and header are set. An absent time or type is passed on
    // as absent.
    sample_.assign(entry.bytes);
    sample_.resetProperties();
    sample_.setTime(entry.time);
    sample_.setMediaType(entry.type);
    // The cursor has already moved past this entry, so cursor_ - 1 is its index, the same key
    // tests use when they store a header at script.size() just before pushing the frame.
    const auto header = headers.find(cursor_ - 1);
    sample_.setSourceHeaderBlocks(header == headers.end() ? nullptr : header->second);
    // Samples on output 0 are numbered 0, 1, 2 … in main-stream order; samples on other outputs
    // get -1.
    next = {outputPin(entry.output), &sample_, entry.output == 0 ? mainFrame_++ : -1};
    return ReadStatus::Sample;
  }

 private:
  // Finds a pin's index by a linear search over the outputs; a pin that is not found is treated as
  // output 0.
  std::size_t indexOf(const Pin& pin) const {
    for (std::size_t i = 0; i < types_.size(); ++i)
      if (outputPin(i) == &pin) return i;
    return 0;
  }
  std::vector<MediaType> types_;
  std::int64_t period_;
  bool peekable_;
  std::size_t cursor_ = 0;
  std::int64_t mainFrame_ = 0;
  MediaSample sample_;
};

// Keeps the bytes, times and attached type of every sample, and counts the ends of stream.
class KeepingRenderer final : public RendererFilter {
 public:
  // One rendered sample: a copy of its bytes, its times, any type attached to it, and the reading
  // of `clock` when it arrived.
  struct Kept {
    Bytes bytes;
    std::optional<MediaSample::Times> time;
    std::optional<MediaType> type;
    std::size_t sourcePosition = 0;  // what `clock` said when the sample came
  };
  KeepingRenderer() : RendererFilter("Keeping Renderer") {}
  std::vector<Kept> kept;
  int ends = 0;
  // Optional. When it is set (ScriptedGraph points it at the source's read position), each kept
  // sample records how far the source had read, which lets tests bound how long the muxer held a
  // frame.
  std::function<std::size_t()> clock;

 protected:
  // Copies the data at render time and records the clock; an unset clock gives position 0.
  HRESULT RenderSample(MediaSample& sample) override {
    kept.push_back({Bytes(sample.data().begin(), sample.data().end()), sample.time(), sample.mediaType(),
                    clock ? clock() : 0});
    return S_OK;
  }
  // Counts the call, then leaves the handling to the base class, so the graph's completion still
  // follows from this end of stream.
  HRESULT EndOfStream(InputPin& pin) override {
    ++ends;
    return RendererFilter::EndOfStream(pin);
  }
};

// ---------------------------------------------------------------------------------------------
// Helpers

MediaType PalDvVideoType() {
  // A 625/50 DV video type: 720×576 at 24 bits, a sample size of one whole 625/50 frame, and
  // kPalPeriod per frame.
  return MakeVideoType(Subtype::Dvsd, 720, 576, 24, static_cast<std::uint32_t>(kFrameSize625_50), kPalPeriod);
}

// Deterministic for a seed, so a failing case reproduces; each byte is the low byte of one mt19937
// draw.
Bytes RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
  return bytes;
}

// Interleaved left/right values drawn from [-32767, 32767], leaving out -32768, which DV cannot
// carry, so 16-bit round trips can be compared exactly. The result holds 2 × sampleFrames values.
Samples RandomStereo(std::size_t sampleFrames, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> value(-32767, 32767);
  Samples samples(sampleFrames * 2);
  for (auto& s : samples) s = static_cast<std::int16_t>(value(generator));
  return samples;
}

// `first` and `count` count int16 values, not sample frames, so callers pass twice the frame index
// and count. Each value is written as two little-endian bytes.
Bytes LittleEndianBytes(const Samples& samples, std::size_t first, std::size_t count) {
  Bytes bytes(count * 2);
  for (std::size_t i = 0; i < count; ++i) WriteLE16(bytes, 2 * i, static_cast<std::uint16_t>(samples[first + i]));
  return bytes;
}

// Within each DIF sequence the audio blocks are block 6 and every 16th block after it (6, 22, 38
// …, the same rule DatedFrame uses), and bytes 3 onward of a block lie past its ID. For example,
// byte 5 of block 22 gives (22 - 6) % 16 == 0 and 5 >= 3, so it is payload, while any byte of
// block 7 is not.
bool IsAudioPayloadByte(std::size_t offset) {
  const std::size_t inSequence = offset % kDifSequenceSize;
  const std::size_t block = inSequence / kDifBlockSize;
  return block >= 6 && (block - 6) % 16 == 0 && inSequence % kDifBlockSize >= 3;
}

// The first byte (or none) where the frames differ outside the audio blocks' packs and samples.
std::optional<std::size_t> FirstNonAudioDifference(const Bytes& a, const Bytes& b) {
  // Frames of different lengths report offset 0, so a truncated or lengthened frame always fails;
  // frames of the same length are compared byte by byte, skipping audio payload bytes.
  if (a.size() != b.size()) return 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && !IsAudioPayloadByte(i)) return i;
  return std::nullopt;
}

// One frame's decoded sound: its sample rate and the interleaved stereo samples of its first pair.
struct DecodedSound {
  int rate = 0;
  Samples samples;
};

// The frame's sound through our decoder (nothing when it has no readable sound).
std::optional<DecodedSound> SoundOf(const Bytes& frame) {
  // The frame's length has to match a known system to give the number of DIF sequences; any other
  // length yields nothing.
  const std::optional<int> sequences = SequencesForFrameLength(frame.size());
  if (!sequences) return std::nullopt;
  const std::optional<DvAudioFrameLayout> layout = ReadDvAudioFrameLayout(frame, *sequences);
  // Only 16-bit sound is decoded here. Frames carrying 12-bit sound give nothing, which is why the
  // 12-bit tests decode each pair through ReadDvAudioPairLayout themselves.
  if (!layout || layout->quantisationBits != 16) return std::nullopt;
  // Sized for the frame's own sample count, times two for the interleaved channels; pair 0 is
  // decoded into it, and a decode of zero samples counts as no sound.
  DecodedSound sound{layout->sampleRate, Samples(2 * static_cast<std::size_t>(layout->samplesInFrame))};
  if (DecodeDvAudioPair(frame, *sequences, *layout, 0, sound.samples) == 0) return std::nullopt;
  return sound;
}

// Joins the decoded sound of the frames in order. A frame without readable sound records a test
// failure and adds nothing, so a missing frame shows up both as a failure and as a shorter result.
Samples ConcatenatedSound(const std::vector<KeepingRenderer::Kept>& frames) {
  Samples all;
  for (const auto& frame : frames) {
    const std::optional<DecodedSound> sound = SoundOf(frame.bytes);
    EXPECT_TRUE(sound.has_value());
    if (sound) all.insert(all.end(), sound->samples.begin(), sound->samples.end());
  }
  return all;
}

// Where each frame's samples start in the stream: the running sum of the per-frame counts.
std::vector<std::size_t> FrameStarts(std::size_t frames, int rate, int sequences) {
  // Returns frames + 1 entries: starts[k] is where frame k's samples begin, starts[k + 1] -
  // starts[k] is its count, and back() is the total. At 1920 samples a frame, as at 48 kHz 625/50,
  // this gives 0, 1920, 3840 ….
  std::vector<std::size_t> starts{0};
  for (std::size_t k = 0; k < frames; ++k)
    starts.push_back(starts.back() + static_cast<std::size_t>(DvAudioSamplesInFrame(static_cast<std::int64_t>(k), rate, sequences)));
  return starts;
}

// True for an empty vector as well as for all-zero samples.
bool IsSilent(const Samples& samples) {
  return std::all_of(samples.begin(), samples.end(), [](std::int16_t s) { return s == 0; });
}

// The stereo samples [first, first + count) of `source`, silence past its end.
Samples Slice(const Samples& source, std::size_t first, std::size_t count) {
  // `first` and `count` are in sample frames, and the slice is always 2 × count values. Positions
  // past the end of `source` stay 0, so a frame that runs beyond the source is expected to be
  // padded with silence.
  Samples slice(2 * count, 0);
  for (std::size_t i = 0; i < 2 * count && 2 * first + i < source.size(); ++i) slice[i] = source[2 * first + i];
  return slice;
}

// A source, a DV Muxer and a keeping renderer in one graph. The renderer's clock reads the
// source's position, so tests can check how soon frames left.
struct ScriptedGraph {
  FilterGraph graph;
  std::shared_ptr<ScriptedSource> source;
  std::shared_ptr<DvMuxer> muxer = std::make_shared<DvMuxer>();
  std::shared_ptr<KeepingRenderer> renderer = std::make_shared<KeepingRenderer>();

  // Output 0 of the source feeds the video input, the others the sound inputs in order.
  explicit ScriptedGraph(std::vector<MediaType> types, bool peekable = true, std::int64_t period = kPalPeriod)
      : source(std::make_shared<ScriptedSource>(std::move(types), period, peekable)) {
    graph.SetUseReferenceClock(false);
    graph.AddFilter(source, "source");
    graph.AddFilter(muxer, "muxer");
    graph.AddFilter(renderer, "renderer");
    // Captures a raw pointer, not a shared one: the ScriptedGraph owns the source for as long as
    // the renderer can call the clock.
    renderer->clock = [source = source.get()] { return source->position(); };
  }
  // Connects the video input first, because the muxer only adds a sound input once video is
  // connected. Each further source output i then goes to soundInput(i - 1), which exists because
  // every sound connection adds a new free input. The output is connected last.
  void connect() {
    EXPECT_EQ(graph.ConnectDirect(*source->outputPin(0), muxer->videoInput()), S_OK);
    for (std::size_t i = 1; i < source->outputPinCount(); ++i)
      EXPECT_EQ(graph.ConnectDirect(*source->outputPin(i), *muxer->soundInput(i - 1)), S_OK);
    EXPECT_EQ(graph.ConnectDirect(muxer->output(), renderer->input()), S_OK);
  }
  // Runs the graph, waits up to 60 s for completion, stops it, and returns the completion event.
  // UserAbort remains the result only when the wait sets no event, and tests tell Complete apart
  // from ErrorAbort by this value.
  GraphEvent run() {
    GraphEvent event = GraphEvent::UserAbort;
    EXPECT_EQ(graph.Run(), S_OK);
    EXPECT_TRUE(graph.WaitForCompletion(60000, &event));
    graph.Stop();
    return event;
  }
};

// Frames of random bytes (the muxer reads only their length) with their times.
std::vector<Bytes> RandomFrames(std::size_t count, unsigned seed) {
  // Frame k uses seed + k, so the frames differ from one another and the same seed gives the same
  // frames.
  std::vector<Bytes> frames;
  for (std::size_t k = 0; k < count; ++k) frames.push_back(RandomBytes(kFrameSize625_50, seed + static_cast<unsigned>(k)));
  return frames;
}

// Frame k is stamped [k × kPalPeriod, (k + 1) × kPalPeriod) and carries no type.
ScriptedSource::Entry VideoEntry(const std::vector<Bytes>& frames, std::size_t k) {
  const auto start = static_cast<std::int64_t>(k) * kPalPeriod;
  return {0, frames[k], MediaSample::Times{start, start + kPalPeriod}, std::nullopt};
}

// Sound chunks of `chunkFrames` sample frames from `source` [first, last), time-stamped from
// `firstTime` on, for output `output`.
std::vector<ScriptedSource::Entry> SoundEntries(const Samples& source, std::size_t first, std::size_t last,
                                                std::size_t chunkFrames, int rate, std::int64_t firstTime,
                                                std::size_t output = 1) {
  // `first`, `last` and `chunkFrames` are in sample frames, and the last chunk may be shorter.
  // Each start is computed from the chunk's offset from `first`, not by adding durations, so
  // rounding cannot drift. For example, 1001 frames at 48 kHz gives a start of 1001 × 10,000,000 /
  // 48000 = 208541 for the second chunk (208541.67 truncated), while 1920 frames gives exactly
  // 400000, one PAL frame.
  std::vector<ScriptedSource::Entry> entries;
  for (std::size_t at = first; at < last; at += chunkFrames) {
    const std::size_t count = std::min(chunkFrames, last - at);
    const std::int64_t start = firstTime + static_cast<std::int64_t>((at - first) * 10000000 / static_cast<std::size_t>(rate));
    // The indices are doubled because LittleEndianBytes counts int16 values, two to a stereo
    // sample frame.
    entries.push_back({output, LittleEndianBytes(source, 2 * at, 2 * count),
                       MediaSample::Times{start, start + static_cast<std::int64_t>(count * 10000000 / static_cast<std::size_t>(rate))},
                       std::nullopt});
  }
  return entries;
}

// ---------------------------------------------------------------------------------------------
// Pins and types

TEST(DvMuxerPins, VideoFirstFreeSoundInputOutputLast) {
  // A video output and two sound outputs, enough to fill two sound inputs and watch a third, free
  // one appear.
  ScriptedGraph g({PalDvVideoType(), MakePcmAudioType(2, 48000, 16), MakePcmAudioType(2, 48000, 16)});
  // Pin names in the muxer's pin order, with "<" marking an input and ">" an output.
  auto names = [&] {
    std::vector<std::string> list;
    for (const auto& pin : g.muxer->pins())
      list.push_back(pin->name() + (pin->direction() == PinDirection::Input ? "<" : ">"));
    return list;
  };
  using Names = std::vector<std::string>;
  // The first sound input appears once the video input is connected.
  EXPECT_EQ(names(), (Names{"Video Input<", "Output>"}));
  ASSERT_EQ(g.graph.ConnectDirect(*g.source->outputPin(0), g.muxer->videoInput()), S_OK);
  EXPECT_EQ(names(), (Names{"Video Input<", "Audio Input 1<", "Output>"}));

  // The output is connected before the sound: it stays connected while pins are added in front of it.
  ASSERT_EQ(g.graph.ConnectDirect(g.muxer->output(), g.renderer->input()), S_OK);
  ASSERT_EQ(g.graph.ConnectDirect(*g.source->outputPin(1), *g.muxer->soundInput(0)), S_OK);
  EXPECT_EQ(names(), (Names{"Video Input<", "Audio Input 1<", "Audio Input 2<", "Output>"}));
  // The pin before the output is always the free sound input.
  auto* free = static_cast<InputPin*>(g.muxer->pin(g.muxer->pinCount() - 2));
  EXPECT_FALSE(free->isConnected());
  ASSERT_EQ(g.graph.ConnectDirect(*g.source->outputPin(2), *free), S_OK);
  EXPECT_EQ(names(), (Names{"Video Input<", "Audio Input 1<", "Audio Input 2<", "Audio Input 3<", "Output>"}));

  // Adding inputs in front of the output kept the connection in both directions and left the
  // output the last pin.
  EXPECT_EQ(g.muxer->output().connectedTo(), &g.renderer->input());
  EXPECT_EQ(g.renderer->input().connectedTo(), &g.muxer->output());
  EXPECT_EQ(g.muxer->pin(g.muxer->pinCount() - 1), &g.muxer->output());

  // Frames reach the renderer through the output, which stayed the same pin.
  const std::vector<Bytes> frames = RandomFrames(3, 1);
  // Only video entries: the two connected sound inputs get no samples at all, and the run must
  // still complete with all three frames.
  for (std::size_t k = 0; k < frames.size(); ++k) g.source->script.push_back(VideoEntry(frames, k));
  EXPECT_EQ(g.run(), GraphEvent::Complete);
  EXPECT_EQ(g.renderer->kept.size(), 3u);

  // Disconnecting a sound input leaves the pins in place (a builder may hold on to them).
  ASSERT_EQ(g.graph.Disconnect(*g.muxer->soundInput(0)), S_OK);
  // Video input, three sound inputs and the output: disconnecting removed no pin.
  EXPECT_EQ(g.muxer->pinCount(), 5u);
}

TEST(DvMuxerPins, AcceptedTypes) {
  auto pcm = [](std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) { return MakePcmAudioType(channels, rate, bits); };
  MediaType floatSound = pcm(2, 48000, 32);
  // The tag is rewritten to make a float format with otherwise PCM-looking fields, so rejection
  // must come from the tag itself.
  WriteLE16(floatSound.format, WaveFormatField::FormatTag, 3);
  MediaType badAlign = pcm(2, 48000, 16);
  // Two 16-bit channels would need a block align of 4; 3 must be refused even though everything
  // else is valid.
  WriteLE16(badAlign.format, WaveFormatField::BlockAlign, 3);
  struct Case {
    const char* what;
    MediaType type;
    bool video;
    bool accepted;
  };
  // The accepted sound is 48, 44.1 or 32 kHz, mono or stereo, 8 or 16 bits; other rates, 24 bits,
  // six channels, float, a wrong block align and video types are refused on a sound input. The
  // video input takes DV of either system but not RGB or sound.
  const Case cases[] = {
      {"48 kHz stereo 16-bit", pcm(2, 48000, 16), false, true},
      {"44.1 kHz stereo 16-bit", pcm(2, 44100, 16), false, true},
      {"32 kHz stereo 16-bit", pcm(2, 32000, 16), false, true},
      {"32 kHz mono 8-bit", pcm(1, 32000, 8), false, true},
      {"48 kHz mono 16-bit", pcm(1, 48000, 16), false, true},
      {"22.05 kHz", pcm(2, 22050, 16), false, false},
      {"96 kHz", pcm(2, 96000, 16), false, false},
      {"8 kHz", pcm(1, 8000, 8), false, false},
      {"24-bit", pcm(2, 48000, 24), false, false},
      {"six channels", pcm(6, 48000, 16), false, false},
      {"float samples", floatSound, false, false},
      {"block align not channels x bytes", badAlign, false, false},
      {"DV video on a sound input", PalDvVideoType(), false, false},
      {"DV video", PalDvVideoType(), true, true},
      {"NTSC DV video", MakeVideoType(Subtype::Dvsd, 720, 480, 24, 120000, 333667), true, true},
      {"RGB video", MakeRgb24VideoType(720, 576, kPalPeriod), true, false},
      {"sound on the video input", pcm(2, 48000, 16), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A video case needs only the video input, in a fresh graph.
    if (c.video) {
      ScriptedGraph g({c.type});
      EXPECT_EQ(Succeeded(g.graph.ConnectDirect(*g.source->outputPin(0), g.muxer->videoInput())), c.accepted);
      continue;
    }
    // Sound inputs exist once the video input is connected.
    ScriptedGraph g({PalDvVideoType(), c.type});
    ASSERT_EQ(g.graph.ConnectDirect(*g.source->outputPin(0), g.muxer->videoInput()), S_OK);
    ASSERT_NE(g.muxer->soundInput(0), nullptr);
    EXPECT_EQ(Succeeded(g.graph.ConnectDirect(*g.source->outputPin(1), *g.muxer->soundInput(0))), c.accepted);
  }
}

TEST(DvMuxerPins, OutputNeedsTheVideoInputAndOffersInterleavedDv) {
  // Before the video input is connected the output offers no type and cannot connect; afterwards
  // it offers interleaved DV with a DVINFO block of kDvInfoSize bytes.
  ScriptedGraph g({PalDvVideoType()});
  MediaType offered;
  EXPECT_EQ(g.muxer->output().GetMediaType(0, offered), VFW_S_NO_MORE_ITEMS);
  EXPECT_TRUE(Failed(g.graph.ConnectDirect(g.muxer->output(), g.renderer->input())));
  ASSERT_EQ(g.graph.ConnectDirect(*g.source->outputPin(0), g.muxer->videoInput()), S_OK);
  ASSERT_EQ(g.muxer->output().GetMediaType(0, offered), S_OK);
  EXPECT_EQ(offered.major, MajorType::Interleaved);
  EXPECT_EQ(offered.subtype, Subtype::Dvsd);
  EXPECT_EQ(offered.formatType, FormatType::DvInfo);
  EXPECT_EQ(offered.format.size(), kDvInfoSize);
}

// Without a frame to read, the DVINFO says what the types say: the system and the sound rate.
TEST(DvMuxerPins, DvInfoFromTheTypesWhenNoFrameCanBeRead) {
  struct Case {
    MediaType video;
    int rate;
    std::uint8_t systemBit;
    std::uint8_t rateCode;
  };
  const Case cases[] = {
      {PalDvVideoType(), 48000, 0x20, 0},
      {PalDvVideoType(), 32000, 0x20, 2},
      {MakeVideoType(Subtype::Dvsd, 720, 480, 24, 120000, 333667), 44100, 0x00, 1},
  };
  for (const Case& c : cases) {
    // Peeking is off, so the muxer cannot read a frame and must build the DVINFO from the video
    // and sound types.
    ScriptedGraph g({c.video, MakePcmAudioType(2, static_cast<std::uint32_t>(c.rate), 16)}, false);
    g.connect();
    // The DVINFO reaches the test as the format of the renderer's connection type.
    const Bytes& dvInfo = g.renderer->input().connectionMediaType().format;
    ASSERT_EQ(dvInfo.size(), kDvInfoSize);
    EXPECT_EQ(dvInfo[16 + 2] & 0x20, c.systemBit);  // VAUX source PC3: 50/60
    EXPECT_EQ(dvInfo[0 + 2] & 0x20, c.systemBit);   // AAUX source PC3: 50/60
    EXPECT_EQ((dvInfo[0 + 3] >> 3) & 0x07, c.rateCode);
    EXPECT_EQ(dvInfo[0 + 3] & 0x07, 0);  // 16-bit
    EXPECT_EQ(dvInfo[8 + 1] & 0x0F, 1);  // second half: the right channel
  }
  // Two sound streams at 32 kHz will go into the frames as both pairs of 12-bit sound, and a DV
  // Splitter after the muxer must offer both: the DVINFO says 12-bit, two channels a block.
  struct TwoStreams {
    int secondRate;
    std::uint8_t quantisation;
  };
  // Both streams at 32 kHz mark both halves 12-bit; with the second at 48 kHz both stay 16-bit, so
  // only two 32 kHz streams are carried as both pairs.
  for (const TwoStreams c : {TwoStreams{32000, 1}, TwoStreams{48000, 0}}) {
    SCOPED_TRACE(c.secondRate);
    ScriptedGraph g({PalDvVideoType(), MakePcmAudioType(2, 32000, 16),
                     MakePcmAudioType(2, static_cast<std::uint32_t>(c.secondRate), 16)},
                    false);
    g.connect();
    const Bytes& dvInfo = g.renderer->input().connectionMediaType().format;
    ASSERT_EQ(dvInfo.size(), kDvInfoSize);
    EXPECT_EQ(dvInfo[0 + 3] & 0x07, c.quantisation);
    EXPECT_EQ(dvInfo[8 + 3] & 0x07, c.quantisation);
  }
}

// ---------------------------------------------------------------------------------------------
// Frames that carry their own sound, patterns, both pairs and the frame's date

constexpr std::int64_t kNtscPeriod = 333667;

MediaType NtscDvVideoType() {
  // The 525/60 counterpart of PalDvVideoType: 720×480, a sample size of one whole 525/60 frame,
  // and kNtscPeriod per frame.
  return MakeVideoType(Subtype::Dvsd, 720, 480, 24, static_cast<std::uint32_t>(kFrameSize525_60), kNtscPeriod);
}

// A frame of random picture bytes, block IDs and a recording date and time in its subcode and VAUX.
Bytes DatedFrame(int sequences, unsigned seed) {
  // Starts from random bytes of a whole frame, then lays the builder's blocks over it, so that
  // only the video blocks' contents stay random.
  Bytes frame = RandomBytes(static_cast<std::size_t>(sequences) * kDifSequenceSize, seed);
  const Bytes packs = test::DvFrameBuilder(sequences, 0xFF)
                          .subcode(0, 1, 0, test::DatePack(5, 6, 12))
                          .subcode(0, 1, 1, test::TimePack(14, 5, 33))
                          .vaux(0, 5, 11, test::DatePack(5, 6, 12))
                          .vaux(0, 5, 12, test::TimePack(14, 5, 33))
                          .build();
  // Header, subcode, VAUX and audio blocks from the builder (no sound), video blocks random but
  // for their IDs.
  for (std::size_t block = 0; block * kDifBlockSize < frame.size(); ++block) {
    // A block index within its sequence; the video blocks are every block from 6 on except each
    // 16th, the audio ones.
    const std::size_t inSequence = block % 150;
    const bool video = inSequence >= 6 && (inSequence - 6) % 16 != 0;
    // Video blocks take only their 3 ID bytes from the builder and keep their random picture
    // bytes; all other blocks are copied whole, with no sound in them.
    std::copy_n(packs.begin() + static_cast<std::ptrdiff_t>(block * kDifBlockSize), video ? 3 : kDifBlockSize,
                frame.begin() + static_cast<std::ptrdiff_t>(block * kDifBlockSize));
  }
  return frame;
}

ScriptedSource::Entry TimedVideoEntry(const Bytes& frame, std::size_t k, std::int64_t period) {
  // Frame k stamped [k × period, (k + 1) × period), for either system.
  const auto start = static_cast<std::int64_t>(k) * period;
  return {0, frame, MediaSample::Times{start, start + period}, std::nullopt};
}

// Encoder options with locked set to false, so frames can carry per-frame counts that follow no
// locked pattern, as a camcorder's do.
DvAudioEncodeOptions Unlocked() {
  DvAudioEncodeOptions options;
  options.locked = false;
  return options;
}

// Frames whose sound blocks already hold the sound of the streams leave byte for byte as they
// came, at the counts they announce (not the muxer's pattern), both pairs and all packs kept.
TEST(DvMuxerOwnSound, FramesCarryingTheStreamsSoundLeaveUnchanged) {
  struct Case {
    const char* what;
    int sequences;
    int rate;
    bool twelveBit;
    int streams;  // sound inputs connected: 1 or 2
    std::vector<int> counts;
  };
  const Case cases[] = {
      {"NTSC 48 kHz, unlocked counts", kSequences525_60, 48000, false, 1, {1601, 1602, 1600, 1603, 1602, 1601}},
      {"NTSC 32 kHz 12-bit, both pairs", kSequences525_60, 32000, true, 2, {1068, 1068, 1067, 1068, 1068}},
      {"NTSC 32 kHz 12-bit, first pair only", kSequences525_60, 32000, true, 1, {1068, 1068, 1067, 1068, 1068}},
      {"PAL 32 kHz 12-bit, both pairs", kSequences625_50, 32000, true, 2, {1280, 1281, 1279, 1280}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The period follows the system, so frame times match the frames' own system.
    const std::int64_t period = c.sequences == kSequences625_50 ? kPalPeriod : kNtscPeriod;
    std::vector<Bytes> frames;
    Samples pairs[2];
    // Each frame gets its own random sound of that frame's count, encoded into the frame itself.
    for (std::size_t k = 0; k < c.counts.size(); ++k) {
      Bytes frame = DatedFrame(c.sequences, static_cast<unsigned>(40 + k));
      const Samples first = RandomStereo(static_cast<std::size_t>(c.counts[k]), static_cast<unsigned>(60 + k));
      const Samples second = RandomStereo(static_cast<std::size_t>(c.counts[k]), static_cast<unsigned>(80 + k));
      if (c.twelveBit)
        ASSERT_TRUE(EncodeDvAudioFrame12Bit(frame, c.sequences, first, second, Unlocked()));
      else
        ASSERT_TRUE(EncodeDvAudioFrame(frame, c.sequences, c.rate, first, Unlocked()));
      // The streams fed to the muxer are the samples decoded back from the frames, not the random
      // input, so for 12-bit frames the values the frames already hold and the stream's values are
      // identical.
      for (int pair = 0; pair < (c.twelveBit ? 2 : 1); ++pair) {
        const auto layout = ReadDvAudioPairLayout(frame, c.sequences, pair);
        Samples decoded(2 * static_cast<std::size_t>(c.counts[k]));
        ASSERT_EQ(DecodeDvAudioPair(frame, c.sequences, *layout, pair, decoded), static_cast<std::size_t>(c.counts[k]));
        pairs[pair].insert(pairs[pair].end(), decoded.begin(), decoded.end());
      }
      frames.push_back(std::move(frame));
    }
    std::vector<MediaType> types{c.sequences == kSequences625_50 ? PalDvVideoType() : NtscDvVideoType()};
    for (int stream = 0; stream < c.streams; ++stream) types.push_back(MakePcmAudioType(2, static_cast<std::uint32_t>(c.rate), 16));
    ScriptedGraph g(types, true, period);
    // Each stream's running position in sample frames; it turns into the chunk's time stamp, so
    // the timed sound lines up with the frame it came from.
    std::size_t at[2] = {0, 0};
    for (std::size_t k = 0; k < frames.size(); ++k) {
      g.source->script.push_back(TimedVideoEntry(frames[k], k, period));
      for (int stream = 0; stream < c.streams; ++stream) {
        const std::size_t count = static_cast<std::size_t>(c.counts[k]);
        // One chunk per frame, exactly that frame's count long, placed right after the frame in
        // the script.
        auto chunk = SoundEntries(pairs[stream], at[stream], at[stream] + count, count, c.rate,
                                  static_cast<std::int64_t>(at[stream]) * 10000000 / c.rate, static_cast<std::size_t>(stream + 1));
        g.source->script.insert(g.source->script.end(), chunk.begin(), chunk.end());
        at[stream] += count;
      }
    }
    g.connect();
    ASSERT_EQ(g.run(), GraphEvent::Complete);
    ASSERT_EQ(g.renderer->kept.size(), frames.size());
    // The whole frame must come out unchanged: picture, packs, both pairs and the unlocked counts.
    for (std::size_t k = 0; k < frames.size(); ++k) EXPECT_TRUE(g.renderer->kept[k].bytes == frames[k]) << "frame " << k;
  }
}

// Frames without sound of their own take the counts of a pattern their system allows, flagged
// locked only where the pattern is locked, and the sound blocks say the frame's recording date.
TEST(DvMuxerOwnSound, FramesWithoutSoundTakeAValidPatternAndTheFramesDate) {
  struct Case {
    const char* what;
    int sequences;
    int rate;
    std::vector<int> counts;
    bool locked;
  };
  const Case cases[] = {
      {"NTSC 48 kHz", kSequences525_60, 48000, {1600, 1602, 1602, 1602, 1602, 1600, 1602}, true},
      {"NTSC 32 kHz", kSequences525_60, 32000, {1067, 1068, 1068, 1067, 1068, 1068, 1068}, false},
      {"PAL 44.1 kHz", kSequences625_50, 44100, {1764, 1764, 1764}, false},
      {"PAL 32 kHz", kSequences625_50, 32000, {1280, 1280, 1280}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int64_t period = c.sequences == kSequences625_50 ? kPalPeriod : kNtscPeriod;
    std::size_t total = 0;
    for (int count : c.counts) total += static_cast<std::size_t>(count);
    // Random sound of exactly the pattern's total, so the frames must take all of it and no more.
    const Samples sound = RandomStereo(total, 5);
    ScriptedGraph g({c.sequences == kSequences625_50 ? PalDvVideoType() : NtscDvVideoType(),
                     MakePcmAudioType(2, static_cast<std::uint32_t>(c.rate), 16)},
                    true, period);
    for (std::size_t k = 0; k < c.counts.size(); ++k)
      g.source->script.push_back(TimedVideoEntry(DatedFrame(c.sequences, static_cast<unsigned>(k)), k, period));
    // All sound comes after all frames in 1000-sample chunks, so each frame waits for its sound;
    // seven frames stay well below the 2 s of frames the timing tests let wait.
    auto chunks = SoundEntries(sound, 0, total, 1000, c.rate, 0);
    g.source->script.insert(g.source->script.end(), chunks.begin(), chunks.end());
    g.connect();
    ASSERT_EQ(g.run(), GraphEvent::Complete);
    ASSERT_EQ(g.renderer->kept.size(), c.counts.size());
    Samples written;
    for (std::size_t k = 0; k < c.counts.size(); ++k) {
      SCOPED_TRACE("frame " + std::to_string(k));
      const test::DvFrameFacts facts = test::FactsOfFrame(g.renderer->kept[k].bytes);
      ASSERT_TRUE(facts.firstHalfSound.has_value());
      EXPECT_EQ(facts.firstHalfSound->samples, c.counts[k]);
      EXPECT_EQ(facts.firstHalfSound->locked, c.locked);
      EXPECT_EQ(facts.aauxDates, std::set<std::string>{"2005-06-12"});
      EXPECT_EQ(facts.aauxTimes, std::set<std::string>{"14:05:33"});
      EXPECT_EQ(facts.RecordingDate(), "2005-06-12 14:05:33");
      const std::optional<DecodedSound> decoded = SoundOf(g.renderer->kept[k].bytes);
      ASSERT_TRUE(decoded.has_value());
      written.insert(written.end(), decoded->samples.begin(), decoded->samples.end());
    }
    // The concatenated frames hold every sample of the stream in order, with nothing lost or
    // repeated.
    EXPECT_TRUE(written == sound);
  }
}

// Two sound inputs at 32 kHz into frames without sound: both pairs, as 12-bit samples.
TEST(DvMuxerOwnSound, TwoStreamsAt32kHzAreCarriedAsBothPairs) {
  const std::size_t frameCount = 6;
  // 1280 sample frames per frame: 32 kHz over 40 ms.
  const std::size_t total = 1280 * frameCount;
  const Samples first = RandomStereo(total, 1);
  const Samples second = RandomStereo(total, 2);
  ScriptedGraph g({PalDvVideoType(), MakePcmAudioType(2, 32000, 16), MakePcmAudioType(2, 32000, 16)});
  const auto firstSound = SoundEntries(first, 0, total, 1280, 32000, 0, 1);
  const auto secondSound = SoundEntries(second, 0, total, 1280, 32000, 0, 2);
  for (std::size_t k = 0; k < frameCount; ++k) {
    g.source->script.push_back(TimedVideoEntry(DatedFrame(kSequences625_50, static_cast<unsigned>(k)), k, kPalPeriod));
    // Within each frame the second stream comes before the first, so the pairs must be assigned by
    // input, not by arrival order.
    g.source->script.push_back(secondSound[k]);
    g.source->script.push_back(firstSound[k]);
  }
  g.connect();
  ASSERT_EQ(g.run(), GraphEvent::Complete);
  ASSERT_EQ(g.renderer->kept.size(), frameCount);
  Samples pairs[2];
  for (const auto& kept : g.renderer->kept) {
    const test::DvFrameFacts facts = test::FactsOfFrame(kept.bytes);
    ASSERT_TRUE(facts.firstHalfSound && facts.secondHalfSound);
    EXPECT_EQ(facts.firstHalfSound->quantisation, 12);
    EXPECT_EQ(facts.secondHalfSound->quantisation, 12);
    EXPECT_EQ(facts.RecordingDate(), "2005-06-12 14:05:33");
    for (int pair = 0; pair < 2; ++pair) {
      const auto layout = ReadDvAudioPairLayout(kept.bytes, kSequences625_50, pair);
      ASSERT_TRUE(layout.has_value());
      Samples decoded(2 * static_cast<std::size_t>(layout->samplesInFrame));
      // The decoded counts are not checked here; a wrong count shows up in the comparison of the
      // joined pairs.
      DecodeDvAudioPair(kept.bytes, kSequences625_50, *layout, pair, decoded);
      pairs[pair].insert(pairs[pair].end(), decoded.begin(), decoded.end());
    }
  }
  for (int pair = 0; pair < 2; ++pair) {
    Samples expected = pair == 0 ? first : second;
    // Each expected value goes through 12-bit compression and back, the precision the pairs can
    // actually carry.
    for (std::int16_t& sample : expected) sample = ExpandDvAudio12Bit(CompressDvAudio12Bit(sample));
    EXPECT_TRUE(pairs[pair] == expected) << "pair " << pair;
  }
}

// Frames made again from source frames of the same system (a superimposition) take the counts
// those frames carried, so that the stream's samples keep their frames.
TEST(DvMuxerOwnSound, FramesMadeFromSourceFramesTakeTheirCounts) {
  const std::vector<int> counts{1068, 1068, 1067, 1068, 1068};  // a camcorder's unlocked 32 kHz
  std::size_t total = 0;
  for (int count : counts) total += static_cast<std::size_t>(count);
  const Samples sound = RandomStereo(total, 9);
  ScriptedGraph g({NtscDvVideoType(), MakePcmAudioType(2, 32000, 16)}, true, kNtscPeriod);
  for (std::size_t k = 0; k < counts.size(); ++k) {
    auto entry = TimedVideoEntry(DatedFrame(kSequences525_60, static_cast<unsigned>(k)), k, kNtscPeriod);
    auto header = std::make_shared<SourceHeaderBlocks>();
    // The header is stored under the frame's script index, taken just before it is pushed, which
    // is the key ReadNext looks up.
    for (int i = 0; i < kSequences525_60; ++i) header->blocks[static_cast<std::size_t>(i)].sampleNumber = static_cast<std::int64_t>(k);
    // The counts the source frame carried; the muxer must use them instead of choosing its own
    // pattern.
    header->audioSamplesInFrame = counts[k];
    header->audioSampleRate = 32000;
    header->audioLocked = false;
    g.source->headers[g.source->script.size()] = header;
    g.source->script.push_back(entry);
  }
  // The sound comes after all frames in 1000-sample chunks, so its chunking does not line up with
  // the frames' counts.
  auto chunks = SoundEntries(sound, 0, total, 1000, 32000, 0);
  g.source->script.insert(g.source->script.end(), chunks.begin(), chunks.end());
  g.connect();
  ASSERT_EQ(g.run(), GraphEvent::Complete);
  ASSERT_EQ(g.renderer->kept.size(), counts.size());
  Samples written;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    const test::DvFrameFacts facts = test::FactsOfFrame(g.renderer->kept[k].bytes);
    ASSERT_TRUE(facts.firstHalfSound.has_value());
    EXPECT_EQ(facts.firstHalfSound->samples, counts[k]) << k;
    EXPECT_FALSE(facts.firstHalfSound->locked) << k;
    const std::optional<DecodedSound> decoded = SoundOf(g.renderer->kept[k].bytes);
    written.insert(written.end(), decoded->samples.begin(), decoded->samples.end());
  }
  EXPECT_TRUE(written == sound);  // every sample, the last one included
}

// ---------------------------------------------------------------------------------------------
// Sound timing with scripted streams (625/50, 48 kHz unless said)

// Each case builds a script of frames and sound, then checks which frames carry silence, which
// carry the source sound exactly (possibly shifted), and how soon each frame left: frame k must
// have gone out before the source read past `latest(k)`.
TEST(DvMuxerTiming, SoundLateEarlyMissingOrOffset) {
  constexpr int kRate = 48000;
  // Means no limit on how far the source may read before a frame arrives.
  constexpr std::size_t kNone = SIZE_MAX;
  using Script = std::vector<ScriptedSource::Entry>;
  using Starts = std::vector<std::size_t>;
  struct Case {
    const char* what;
    std::size_t frames;
    std::function<void(Script&, const std::vector<Bytes>&, const Samples&, const Starts&)> script;
    std::size_t silentBefore;  // frames [0, silentBefore) are silent
    std::size_t silentFrom;    // frames [silentFrom, end) are silent
    std::int64_t soundOffset;  // the other frames hold the source from their start + this many samples
    // The most entries the source may have read when frame k arrives (kNone: no limit), given
    // where each video frame sits in the script.
    std::function<std::size_t(std::size_t k, const std::vector<std::size_t>& videoAt)> latest;
  };
  const Case cases[] = {
      {"in step, odd chunk sizes", 50,
       [](Script& s, const auto& f, const Samples& pcm, const Starts& starts) {
         // 1001-sample chunks never align with 1920-sample frames. After each frame, every chunk
         // starting before that frame's end is added, and leftovers go at the end.
         auto sound = SoundEntries(pcm, 0, starts.back(), 1001, kRate, 0);
         std::size_t next = 0;
         for (std::size_t k = 0; k < f.size(); ++k) {
           s.push_back(VideoEntry(f, k));
           while (next < sound.size() && sound[next].time->start < static_cast<std::int64_t>(k + 1) * kPalPeriod)
             s.push_back(sound[next++]);
         }
         s.insert(s.end(), sound.begin() + static_cast<std::ptrdiff_t>(next), sound.end());
       },
       0, kNone, 0,
       // Each frame leaves as soon as its sound is there: before the next frame is read.
       [](std::size_t k, const auto& videoAt) { return k + 1 < videoAt.size() ? videoAt[k + 1] : kNone; }},
      {"sound one second behind the picture", 100,
       [](Script& s, const auto& f, const Samples& pcm, const Starts& starts) {
         // 1920-sample chunks are one frame each. Chunk k is only delivered after frame k + 25,
         // which is one second, 25 × 40 ms, late.
         auto sound = SoundEntries(pcm, 0, starts.back(), 1920, kRate, 0);
         for (std::size_t k = 0; k < f.size(); ++k) {
           s.push_back(VideoEntry(f, k));
           if (k >= 25) s.push_back(sound[k - 25]);
         }
         // The last 25 chunks have no frames left to follow, so they come at the end.
         s.insert(s.end(), sound.end() - 25, sound.end());
       },
       0, kNone, 0, [](std::size_t k, const auto& videoAt) { return k + 26 < videoAt.size() ? videoAt[k + 26] : kNone; }},
      {"all sound first (4 s, fits the queue)", 100,
       [](Script& s, const auto& f, const Samples& pcm, const Starts& starts) {
         // 100 frames hold 4 s of sound, 48 chunks of 4000 samples, all read before any frame.
         s = SoundEntries(pcm, 0, starts.back(), 4000, kRate, 0);
         for (std::size_t k = 0; k < f.size(); ++k) s.push_back(VideoEntry(f, k));
       },
       0, kNone, 0, [](std::size_t k, const auto& videoAt) { return videoAt[k] + 1; }},
      {"all sound first (8 s, more than the queue holds)", 200,
       [](Script& s, const auto& f, const Samples& pcm, const Starts& starts) {
         // 200 frames, 8 s of sound, all before the picture.
         s = SoundEntries(pcm, 0, starts.back(), 4000, kRate, 0);
         for (std::size_t k = 0; k < f.size(); ++k) s.push_back(VideoEntry(f, k));
       },
       // 8 s queued against a 5 s queue: the first 3 s of sound were lost, the rest stays in step.
       75, kNone, 0, [](std::size_t k, const auto& videoAt) { return videoAt[k] + 1; }},
      {"all picture first (4 s, longer than frames wait)", 100,
       [](Script& s, const auto& f, const Samples& pcm, const Starts& starts) {
         // All 100 frames are read before any sound.
         for (std::size_t k = 0; k < f.size(); ++k) s.push_back(VideoEntry(f, k));
         auto sound = SoundEntries(pcm, 0, starts.back(), 4000, kRate, 0);
         s.insert(s.end(), sound.begin(), sound.end());
       },
       // Frames leave with silence once 2 s of them wait; the late sound of those frames is dropped.
       50, kNone, 0, [](std::size_t k, const auto& videoAt) { return k < 50 ? videoAt[k + 50] + 1 : kNone; }},
      {"sound stream ends after 40 frames", 100,
       [](Script& s, const auto& f, const Samples& pcm, const Starts& starts) {
         // Sound covers only the first 40 frames, and its end of stream is scripted right after
         // its last chunk.
         auto sound = SoundEntries(pcm, 0, starts[40], 1920, kRate, 0);
         for (std::size_t k = 0; k < f.size(); ++k) {
           s.push_back(VideoEntry(f, k));
           if (k < sound.size()) s.push_back(sound[k]);
           if (k + 1 == sound.size()) s.push_back({1, {}, std::nullopt, std::nullopt, true});
         }
       },
       // After the end of the sound, frames go at once, silent.
       0, 40, 0, [](std::size_t k, const auto& videoAt) { return k >= 40 ? videoAt[k] + 1 : videoAt[k] + 2; }},
      {"sound runs out without ending", 100,
       [](Script& s, const auto& f, const Samples& pcm, const Starts& starts) {
         // The same 40 frames of sound, but the stream never ends.
         auto sound = SoundEntries(pcm, 0, starts[40], 1920, kRate, 0);
         for (std::size_t k = 0; k < f.size(); ++k) {
           s.push_back(VideoEntry(f, k));
           if (k < sound.size()) s.push_back(sound[k]);
         }
       },
       0, 40, 0, [](std::size_t k, const auto& videoAt) { return k >= 40 && k < 50 ? videoAt[k + 50] + 1 : kNone; }},
      {"sound starts 0.4 s after the picture", 50,
       [](Script& s, const auto& f, const Samples& pcm, const Starts& starts) {
         // The first sound is stamped at frame 10 (0.4 s) and delivered from frame 10 on.
         auto sound = SoundEntries(pcm, 0, starts.back(), 1920, kRate, 10 * kPalPeriod);
         for (std::size_t k = 0; k < f.size(); ++k) {
           s.push_back(VideoEntry(f, k));
           if (k >= 10) s.push_back(sound[k - 10]);
         }
       },
       10, kNone, -19200, nullptr},
      {"sound starts 0.1 s before the picture", 50,
       [](Script& s, const auto& f, const Samples& pcm, const Starts& starts) {
         // The first sound is stamped -1,000,000, 0.1 s before the picture. At 48 kHz that is 4800
         // samples, which fall before frame 0 and are dropped.
         auto sound = SoundEntries(pcm, 0, starts.back(), 1920, kRate, -1000000);
         for (std::size_t k = 0; k < f.size(); ++k) {
           s.push_back(VideoEntry(f, k));
           s.push_back(sound[k]);
         }
       },
       0, kNone, 4800, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The per-frame counts expected for every case, at 48 kHz and 625/50.
    const Starts starts = FrameStarts(c.frames, kRate, kSequences625_50);
    const Samples source = RandomStereo(starts.back(), 11);
    const std::vector<Bytes> frames = RandomFrames(c.frames, 20);
    ScriptedGraph g({PalDvVideoType(), MakePcmAudioType(2, kRate, 16)});
    c.script(g.source->script, frames, source, starts);
    // The script index of each video frame, so that `latest` can name bounds as read positions of
    // later frames.
    std::vector<std::size_t> videoAt;
    for (std::size_t i = 0; i < g.source->script.size(); ++i)
      if (g.source->script[i].output == 0) videoAt.push_back(i);
    g.connect();
    ASSERT_EQ(g.run(), GraphEvent::Complete);
    ASSERT_EQ(g.renderer->kept.size(), c.frames);
    // One end of stream from the muxer, whatever the sound streams did.
    EXPECT_EQ(g.renderer->ends, 1);

    for (std::size_t k = 0; k < c.frames; ++k) {
      SCOPED_TRACE("frame " + std::to_string(k));
      const auto& kept = g.renderer->kept[k];
      ASSERT_TRUE(kept.time.has_value());
      EXPECT_EQ(kept.time->start, static_cast<std::int64_t>(k) * kPalPeriod);
      // The muxer may change only the audio blocks' payload; picture, IDs and everything else stay
      // the random bytes.
      EXPECT_EQ(FirstNonAudioDifference(kept.bytes, frames[k]), std::nullopt);
      if (c.latest) {
        EXPECT_LE(kept.sourcePosition, c.latest(k, videoAt));
      }
      const std::optional<DecodedSound> sound = SoundOf(kept.bytes);
      ASSERT_TRUE(sound.has_value());
      ASSERT_EQ(sound->rate, kRate);
      // Each frame carries exactly its pattern count, silent or not.
      ASSERT_EQ(sound->samples.size(), 2 * (starts[k + 1] - starts[k]));
      if (k < c.silentBefore || k >= c.silentFrom) {
        EXPECT_TRUE(IsSilent(sound->samples));
      } else {
        // Where this frame's sound begins in the source; a negative start is expected to be all
        // silence.
        const std::int64_t first = static_cast<std::int64_t>(starts[k]) + c.soundOffset;
        const Samples expected = first >= 0 ? Slice(source, static_cast<std::size_t>(first), starts[k + 1] - starts[k])
                                            : Samples(sound->samples.size(), 0);
        EXPECT_TRUE(sound->samples == expected);
      }
    }
  }
}

TEST(DvMuxerTiming, SecondSoundInputIsTakenAndDropped) {
  const std::size_t frameCount = 20;
  const std::vector<std::size_t> starts = FrameStarts(frameCount, 48000, kSequences625_50);
  const Samples first = RandomStereo(starts.back(), 1);
  const Samples second = RandomStereo(starts.back(), 2);
  const std::vector<Bytes> frames = RandomFrames(frameCount, 3);
  // Two sound inputs with different random sound; only the first connected input's sound may end
  // up in the frames.
  ScriptedGraph g({PalDvVideoType(), MakePcmAudioType(2, 48000, 16), MakePcmAudioType(2, 48000, 16)});
  const auto firstSound = SoundEntries(first, 0, starts.back(), 1920, 48000, 0, 1);
  const auto secondSound = SoundEntries(second, 0, starts.back(), 1920, 48000, 0, 2);
  for (std::size_t k = 0; k < frameCount; ++k) {
    g.source->script.push_back(VideoEntry(frames, k));
    // The second stream's chunk comes first each time, so the choice cannot rest on arrival order.
    g.source->script.push_back(secondSound[k]);
    g.source->script.push_back(firstSound[k]);
  }
  g.connect();
  // Two connected sound inputs plus the free one.
  EXPECT_EQ(g.muxer->soundInputCount(), 3u);
  ASSERT_EQ(g.run(), GraphEvent::Complete);
  ASSERT_EQ(g.renderer->kept.size(), frameCount);
  EXPECT_TRUE(ConcatenatedSound(g.renderer->kept) == first);
}

TEST(DvMuxerTiming, MonoAndEightBitAreWidenedToStereo) {
  struct Case {
    std::uint16_t channels;
    std::uint16_t bits;
  };
  for (const Case& c : {Case{1, 8}, Case{2, 8}, Case{1, 16}}) {
    SCOPED_TRACE(std::to_string(c.channels) + " channel(s), " + std::to_string(c.bits) + " bits");
    const std::size_t frameCount = 10;
    const std::vector<std::size_t> starts = FrameStarts(frameCount, 32000, kSequences625_50);
    // Bytes per sample frame, e.g. 2 for 8-bit stereo or 16-bit mono.
    const std::size_t bytesPerFrame = c.channels * c.bits / 8u;
    const Bytes pcm = RandomBytes(starts.back() * bytesPerFrame, 9);
    const std::vector<Bytes> frames = RandomFrames(frameCount, 4);
    ScriptedGraph g({PalDvVideoType(), MakePcmAudioType(c.channels, 32000, c.bits)});
    for (std::size_t k = 0; k < frameCount; ++k) g.source->script.push_back(VideoEntry(frames, k));
    // Chunks of 999 bytes: sample frames split across chunks.
    for (std::size_t at = 0; at < pcm.size(); at += 999)
      g.source->script.push_back({1, Bytes(pcm.begin() + static_cast<std::ptrdiff_t>(at),
                                           pcm.begin() + static_cast<std::ptrdiff_t>(std::min(pcm.size(), at + 999))),
                                  std::nullopt, std::nullopt});
    g.connect();
    ASSERT_EQ(g.run(), GraphEvent::Complete);
    Samples expected;
    for (std::size_t t = 0; t < starts.back(); ++t) {
      auto value = [&](std::size_t channel) -> std::int16_t {
        const std::size_t at = t * bytesPerFrame + channel * c.bits / 8u;
        // 8-bit samples are unsigned around 128 and are scaled by 256: byte 0 gives -32768 (then
        // stored as -32767), and byte 255 gives 32512.
        return c.bits == 8 ? static_cast<std::int16_t>((pcm[at] - 128) * 256) : ReadLE16Signed(pcm, at);
      };
      const std::int16_t left = value(0);
      // Mono goes to both channels.
      const std::int16_t right = c.channels == 2 ? value(1) : left;
      // The encoder keeps -32768 off the dropout code.
      expected.push_back(left == INT16_MIN ? -32767 : left);
      expected.push_back(right == INT16_MIN ? -32767 : right);
    }
    EXPECT_TRUE(ConcatenatedSound(g.renderer->kept) == expected);
  }
}

TEST(DvMuxerTiming, WithoutSoundTheFramesPassUnchanged) {
  const std::vector<Bytes> frames = RandomFrames(12, 5);
  // No sound input is connected, so frames must pass byte for byte.
  ScriptedGraph g({PalDvVideoType()});
  for (std::size_t k = 0; k < frames.size(); ++k) g.source->script.push_back(VideoEntry(frames, k));
  // A video type change upstream is not a change of the interleaved output's type.
  g.source->script[3].type = MakeVideoType(Subtype::Dvsd, 720, 576, 24, 144000, kPalPeriod + 1);
  g.connect();
  ASSERT_EQ(g.run(), GraphEvent::Complete);
  ASSERT_EQ(g.renderer->kept.size(), frames.size());
  for (std::size_t k = 0; k < frames.size(); ++k) {
    EXPECT_TRUE(g.renderer->kept[k].bytes == frames[k]) << k;
    EXPECT_EQ(g.renderer->kept[k].time->start, static_cast<std::int64_t>(k) * kPalPeriod);
    // No kept sample carries a type, including frame 3.
    EXPECT_FALSE(g.renderer->kept[k].type.has_value()) << k;
  }
  EXPECT_EQ(g.renderer->input().connectionMediaType().major, MajorType::Interleaved);
  EXPECT_EQ(g.renderer->ends, 1);
}

// The sound of each frame comes right after the frame, as a DV Splitter delivers it, and changes
// from 48 kHz to 32 kHz at frame 10 (its first 32 kHz sample carries the new type).
TEST(DvMuxerTiming, RateChangeInMidStreamIsFollowed) {
  const std::vector<Bytes> frames = RandomFrames(20, 6);
  const std::vector<std::size_t> starts48 = FrameStarts(10, 48000, kSequences625_50);
  const std::vector<std::size_t> starts32 = FrameStarts(10, 32000, kSequences625_50);
  // The last 48 kHz chunk ends 7 samples past the frames' total; the expectations below put those
  // samples into no frame.
  const Samples sound48 = RandomStereo(starts48.back() + 7, 7);  // 7 samples more than the frames take
  const Samples sound32 = RandomStereo(starts32.back(), 8);
  ScriptedGraph g({PalDvVideoType(), MakePcmAudioType(2, 48000, 16)});
  auto& script = g.source->script;
  for (std::size_t k = 0; k < 20; ++k) {
    script.push_back(VideoEntry(frames, k));
    if (k < 10) {
      // Frame 9's chunk runs to the end of sound48, the 7 extra samples included.
      const std::size_t last = k == 9 ? starts48.back() + 7 : starts48[k + 1];
      script.push_back({1, LittleEndianBytes(sound48, 2 * starts48[k], 2 * (last - starts48[k])), std::nullopt, std::nullopt});
    } else {
      const std::size_t j = k - 10;
      ScriptedSource::Entry entry{1, LittleEndianBytes(sound32, 2 * starts32[j], 2 * (starts32[j + 1] - starts32[j])),
                                  std::nullopt, std::nullopt};
      // Only the first 32 kHz chunk carries the new type; later chunks carry none.
      if (j == 0) entry.type = MakePcmAudioType(2, 32000, 16);
      script.push_back(entry);
    }
  }
  g.connect();
  ASSERT_EQ(g.run(), GraphEvent::Complete);
  const auto& kept = g.renderer->kept;
  ASSERT_EQ(kept.size(), 20u);
  for (std::size_t k = 0; k < 20; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const std::optional<DecodedSound> sound = SoundOf(kept[k].bytes);
    ASSERT_TRUE(sound.has_value());
    if (k < 10) {
      EXPECT_EQ(sound->rate, 48000);
      EXPECT_TRUE(sound->samples == Slice(sound48, starts48[k], starts48[k + 1] - starts48[k]));
    } else {
      const std::size_t j = k - 10;
      EXPECT_EQ(sound->rate, 32000);
      // Frame 10 starts at the first 32 kHz sample, so nothing of the 48 kHz leftovers came
      // through.
      EXPECT_TRUE(sound->samples == Slice(sound32, starts32[j], starts32[j + 1] - starts32[j]));
    }
    // The output type follows: the first 32 kHz frame carries a DVINFO that says 32 kHz.
    if (k == 10) {
      ASSERT_TRUE(kept[k].type.has_value());
      // A rate code of 2 in the audio source pack, the value the DVINFO test expects for 32 kHz.
      EXPECT_EQ((kept[k].type->format[3] >> 3) & 0x07, 2);
    } else if (k > 0) {
      EXPECT_FALSE(kept[k].type.has_value());
    }
  }
}

TEST(DvMuxerTiming, UnusableRateInMidStreamAbortsTheRun) {
  const std::vector<Bytes> frames = RandomFrames(4, 6);
  ScriptedGraph g({PalDvVideoType(), MakePcmAudioType(2, 48000, 16)});
  g.source->script.push_back(VideoEntry(frames, 0));
  // 7680 bytes is 1920 stereo 16-bit sample frames, one frame's worth at 48 kHz.
  g.source->script.push_back({1, Bytes(7680, 0), std::nullopt, std::nullopt});
  g.source->script.push_back(VideoEntry(frames, 1));
  // 22.05 kHz, a rate the sound inputs refuse at connection; arriving as a type change in
  // mid-stream, it must end the run with an error.
  g.source->script.push_back({1, Bytes(7680, 0), std::nullopt, MakePcmAudioType(2, 22050, 16)});
  g.source->script.push_back(VideoEntry(frames, 2));
  g.connect();
  EXPECT_EQ(g.run(), GraphEvent::ErrorAbort);
}

// ---------------------------------------------------------------------------------------------
// Graphs from AVI files: AVI Splitter -> DV Muxer (video and first sound) -> sink

struct AviMuxGraph {
  FilterGraph graph;
  std::shared_ptr<FileSourceFilter> file = std::make_shared<FileSourceFilter>();
  std::shared_ptr<AviSplitter> splitter = std::make_shared<AviSplitter>();
  std::shared_ptr<DvMuxer> muxer = std::make_shared<DvMuxer>();

  // Loads the file, then connects source → splitter → muxer video, and the splitter's second
  // output to the first sound input. Tests add whatever follows the muxer's output.
  explicit AviMuxGraph(const std::filesystem::path& path) {
    graph.SetUseReferenceClock(false);
    graph.AddFilter(file, "source");
    graph.AddFilter(splitter, "splitter");
    graph.AddFilter(muxer, "muxer");
    EXPECT_EQ(file->Load(path.string()), S_OK);
    EXPECT_EQ(graph.ConnectDirect(*file->outputPin(0), *splitter->inputPin(0)), S_OK);
    EXPECT_EQ(graph.ConnectDirect(*splitter->outputPin(0), muxer->videoInput()), S_OK);
    EXPECT_EQ(graph.ConnectDirect(*splitter->outputPin(1), *muxer->soundInput(0)), S_OK);
  }
  // Runs to completion and requires the Complete event, unlike ScriptedGraph, whose run returns
  // the event.
  void run() {
    ASSERT_EQ(graph.Run(), S_OK);
    GraphEvent event = GraphEvent::UserAbort;
    ASSERT_TRUE(graph.WaitForCompletion(60000, &event));
    EXPECT_EQ(event, GraphEvent::Complete);
    graph.Stop();
  }
};

// Cuts a raw DV stream into frames of frameSize; trailing bytes shorter than a frame are dropped.
std::vector<Bytes> SplitFrames(const Bytes& raw, std::size_t frameSize) {
  std::vector<Bytes> frames;
  for (std::size_t at = 0; at + frameSize <= raw.size(); at += frameSize)
    frames.emplace_back(raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + frameSize));
  return frames;
}

struct FixtureCase {
  const char* what;
  test::DvFixtureSystem system;
  int rate;
};
// Both systems at 48 kHz, plus 625/50 at 32 kHz.
constexpr FixtureCase kFixtureCases[] = {
    {"625/50 48 kHz", test::DvFixtureSystem::Pal, 48000},
    {"525/60 48 kHz", test::DvFixtureSystem::Ntsc, 48000},
    {"625/50 32 kHz", test::DvFixtureSystem::Pal, 32000},
};

// The per-frame counts of the source and ours may differ by a sample here and there; the sound
// itself must be the source's, in order, over the length both have.
void ExpectSameSound(const Samples& ours, const Samples& source, std::size_t framesOfSlack) {
  // A silent source would let silent output pass, so the source must hold sound.
  ASSERT_FALSE(IsSilent(source));
  const std::size_t common = std::min(ours.size(), source.size());
  // The lengths may differ by at most 2 × 2 × framesOfSlack values: 12 values, 6 stereo sample
  // frames, for a slack of 3.
  EXPECT_LE(std::max(ours.size(), source.size()) - common, 2 * 2 * framesOfSlack);
  EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(common), source.begin()));
  // Anything ours has beyond the common length must be silence, not stray sound.
  EXPECT_TRUE(std::all_of(ours.begin() + static_cast<std::ptrdiff_t>(common), ours.end(), [](auto s) { return s == 0; }));
}

TEST(DvMuxerGraph, AviSoundWrittenIntoTheFramesOfTheVideoStream) {
  KELVANE_REQUIRE_FFMPEG();
  for (const FixtureCase& c : kFixtureCases) {
    SCOPED_TRACE(c.what);
    test::ScratchFolder scratch;
    test::DvFixtureOptions options;
    options.system = c.system;
    options.audioRate = c.rate;
    options.creationTime = "2005-06-12T14:05:33Z";
    options.timecode = c.system == test::DvFixtureSystem::Pal ? "01:02:03:04" : "01:02:03;04";
    const std::filesystem::path raw = test::MakeDvFixture(options);
    test::CopyIntoAvi(raw, scratch / "in.avi");
    const std::size_t frameSize = c.system == test::DvFixtureSystem::Pal ? kFrameSize625_50 : kFrameSize525_60;
    // The frames as the raw fixture holds them, the reference for everything outside the audio
    // payload.
    const std::vector<Bytes> sourceFrames = SplitFrames(test::ReadWholeFile(raw), frameSize);
    // The sound as ffmpeg reads it from the AVI, the reference for the muxed sound.
    const Samples sourceSound = test::FfmpegDecodeAudio(scratch / "in.avi", 0);

    AviMuxGraph g(scratch / "in.avi");
    auto renderer = std::make_shared<KeepingRenderer>();
    g.graph.AddFilter(renderer, "renderer");
    ASSERT_EQ(g.graph.ConnectDirect(g.muxer->output(), renderer->input()), S_OK);
    // The frame period the splitter announced, so frame times can be checked for either system.
    const std::int64_t period = g.splitter->outputPin(0)->connectionMediaType().avgTimePerFrame();
    g.run();

    const auto& kept = renderer->kept;
    ASSERT_EQ(kept.size(), sourceFrames.size());
    EXPECT_EQ(renderer->ends, 1);
    for (std::size_t k = 0; k < kept.size(); ++k) {
      ASSERT_EQ(FirstNonAudioDifference(kept[k].bytes, sourceFrames[k]), std::nullopt) << "frame " << k;
      ASSERT_TRUE(kept[k].time.has_value());
      EXPECT_EQ(kept[k].time->start, static_cast<std::int64_t>(k) * period) << "frame " << k;
      const std::optional<AudioSource> format = ReadAudioSource(kept[k].bytes, static_cast<int>(frameSize / kDifSequenceSize));
      ASSERT_TRUE(format.has_value());
      // Every frame says it carries 16-bit stereo at the fixture's rate.
      EXPECT_EQ(*format, (AudioSource{c.rate, 16, 2}));
    }
    // Dates, timecode and picture travel untouched; the sound is the AVI's.
    const Samples ours = ConcatenatedSound(kept);
    ExpectSameSound(ours, sourceSound, 3);

    // The DVINFO announced at connection describes the frames that came.
    const Bytes& dvInfo = renderer->input().connectionMediaType().format;
    ASSERT_EQ(dvInfo.size(), kDvInfoSize);
    // Block 6 + 3 × 16 = 54 of sequence 0, past its 3 ID bytes; the next line takes block 70, the
    // following audio block.
    const std::size_t aauxSource = 6 * kDifBlockSize + 3 * 16 * kDifBlockSize + 3;  // sequence 0, audio block 3
    const std::size_t aauxControl = aauxSource + 16 * kDifBlockSize;
    // Each 4-byte DVINFO part equals the pack's bytes after its first byte.
    EXPECT_TRUE(std::equal(dvInfo.begin(), dvInfo.begin() + 4, kept[0].bytes.begin() + aauxSource + 1));
    EXPECT_TRUE(std::equal(dvInfo.begin() + 4, dvInfo.begin() + 8, kept[0].bytes.begin() + aauxControl + 1));
    const std::optional<DvPack> vauxSource = FindPack(kept[0].bytes, 0x60, static_cast<int>(frameSize / kDifSequenceSize));
    ASSERT_TRUE(vauxSource.has_value());
    EXPECT_TRUE(std::equal(dvInfo.begin() + 16, dvInfo.begin() + 20, vauxSource->begin() + 1));
    // A frame whose sound is unchanged keeps the camera's own audio packs, which may differ from
    // the ones announced at connection: the first frame then corrects the type, and it must
    // describe that frame; no later frame changes it again.
    if (kept[0].type.has_value()) {
      const Bytes& corrected = kept[0].type->format;
      ASSERT_EQ(corrected.size(), kDvInfoSize);
      EXPECT_TRUE(std::equal(corrected.begin(), corrected.begin() + 4, kept[0].bytes.begin() + aauxSource + 1));
      EXPECT_TRUE(std::equal(corrected.begin() + 4, corrected.begin() + 8, kept[0].bytes.begin() + aauxControl + 1));
    }
    for (std::size_t k = 1; k < kept.size(); ++k) EXPECT_FALSE(kept[k].type.has_value()) << "frame " << k;

    // ffmpeg reads the same sound from a raw DV file of our frames.
    Bytes stream;
    // Our frames back to back form a raw DV stream for ffmpeg.
    for (const auto& frame : kept) stream.insert(stream.end(), frame.bytes.begin(), frame.bytes.end());
    test::WriteWholeFile(scratch / "ours.dv", stream);
    // ffmpeg must decode exactly what our own decoder read from the frames.
    EXPECT_TRUE(test::FfmpegDecodeAudio(scratch / "ours.dv", 0) == ours);
  }
}

TEST(DvMuxerGraph, DvSplitterDownstreamGivesBackTheSound) {
  KELVANE_REQUIRE_FFMPEG();
  for (const FixtureCase& c : kFixtureCases) {
    SCOPED_TRACE(c.what);
    test::ScratchFolder scratch;
    test::DvFixtureOptions options;
    options.system = c.system;
    options.audioRate = c.rate;
    options.sound = test::DvFixtureSound::Noise;
    test::CopyIntoAvi(test::MakeDvFixture(options), scratch / "in.avi");
    Samples sourceSound = test::FfmpegDecodeAudio(scratch / "in.avi", 0);
    // Full-scale noise may hold -32768, which DV cannot carry (its code marks a lost sample).
    std::replace(sourceSound.begin(), sourceSound.end(), std::int16_t{INT16_MIN}, std::int16_t{-32767});

    AviMuxGraph g(scratch / "in.avi");
    auto dvSplitter = std::make_shared<DvSplitter>();
    auto video = std::make_shared<KeepingRenderer>();
    auto sound = std::make_shared<KeepingRenderer>();
    g.graph.AddFilter(dvSplitter, "dv splitter");
    g.graph.AddFilter(video, "video");
    g.graph.AddFilter(sound, "sound");
    ASSERT_EQ(g.graph.ConnectDirect(g.muxer->output(), *dvSplitter->inputPin(0)), S_OK);
    // The DV Splitter made its outputs from what the muxer announced.
    EXPECT_EQ(dvSplitter->audioLayout().sampleRate, c.rate);
    ASSERT_EQ(g.graph.ConnectDirect(*dvSplitter->outputPin(0), video->input()), S_OK);
    ASSERT_EQ(g.graph.ConnectDirect(*dvSplitter->outputPin(1), sound->input()), S_OK);
    g.run();

    Samples ours;
    for (const auto& chunk : sound->kept)
      for (std::size_t i = 0; i + 1 < chunk.bytes.size(); i += 2) ours.push_back(ReadLE16Signed(chunk.bytes, i));
    ExpectSameSound(ours, sourceSound, 3);
    // One sound chunk for each video frame.
    EXPECT_EQ(video->kept.size(), sound->kept.size());
  }
}

TEST(DvMuxerGraph, SecondAviSoundStreamIsDropped) {
  KELVANE_REQUIRE_FFMPEG();
  test::ScratchFolder scratch;
  test::DvFixtureOptions options;
  // 0.6 s at 25 frames a second is 15 frames.
  options.seconds = 0.6;
  // The same audio stream is mapped twice, so the AVI has video and two sound streams.
  test::CopyIntoAvi(test::MakeDvFixture(options), scratch / "in.avi", "-map 0:v -map 0:a -map 0:a");
  AviMuxGraph g(scratch / "in.avi");
  ASSERT_EQ(g.splitter->outputPinCount(), 3u);
  // soundInput(1) is the free input that appeared after the first sound connection.
  ASSERT_EQ(g.graph.ConnectDirect(*g.splitter->outputPin(2), *g.muxer->soundInput(1)), S_OK);
  EXPECT_EQ(g.muxer->soundInputCount(), 3u);
  auto renderer = std::make_shared<KeepingRenderer>();
  g.graph.AddFilter(renderer, "renderer");
  ASSERT_EQ(g.graph.ConnectDirect(g.muxer->output(), renderer->input()), S_OK);
  g.run();
  EXPECT_EQ(renderer->kept.size(), 15u);
  EXPECT_EQ(renderer->ends, 1);
  // Only the first sound stream is compared.
  ExpectSameSound(ConcatenatedSound(renderer->kept), test::FfmpegDecodeAudio(scratch / "in.avi", 0), 3);
}

// A run that starts in mid-file (as a cut does) puts the sound of that moment into the first frame.
TEST(DvMuxerGraph, StartingInMidFileKeepsSoundAndPictureInStep) {
  KELVANE_REQUIRE_FFMPEG();
  test::ScratchFolder scratch;
  test::DvFixtureOptions options;
  options.sound = test::DvFixtureSound::Noise;
  options.seconds = 1.0;
  // Sound chunks of 1000 samples: the chunk playing at the start begins 400 samples before it.
  const test::CommandResult made = test::RunCommand(
      "ffmpeg -nostdin -v error -y -i " + test::ShellQuote(test::MakeDvFixture(options).string()) +
      " -c:v copy -c:a pcm_s16le -af asetnsamples=n=1000:p=0 " + test::ShellQuote((scratch / "in.avi").string()));
  ASSERT_EQ(made.exitStatus, 0) << made.standardError;
  Samples sourceSound = test::FfmpegDecodeAudio(scratch / "in.avi", 0);
  std::replace(sourceSound.begin(), sourceSound.end(), std::int16_t{INT16_MIN}, std::int16_t{-32767});

  AviMuxGraph g(scratch / "in.avi");
  auto renderer = std::make_shared<KeepingRenderer>();
  g.graph.AddFilter(renderer, "renderer");
  ASSERT_EQ(g.graph.ConnectDirect(g.muxer->output(), renderer->input()), S_OK);
  ASSERT_NE(g.graph.Seeking(), nullptr);
  // From frame 7 up to frame 20: 13 frames, the first one stamped 7 × kPalPeriod.
  ASSERT_EQ(g.graph.Seeking()->SetPositions(7 * kPalPeriod, 20 * kPalPeriod), S_OK);
  g.run();
  ASSERT_EQ(renderer->kept.size(), 13u);
  EXPECT_EQ(renderer->kept[0].time->start, 7 * kPalPeriod);
  const Samples ours = ConcatenatedSound(renderer->kept);
  // 13 frames of 1920 stereo samples: the first frame's sound must be complete, not padded or cut.
  ASSERT_EQ(ours.size(), 2u * 13 * 1920);
  // The source sound from sample frame 7 × 1920 on, which is 2 × 7 × 1920 values, lines up with
  // the first kept frame.
  EXPECT_TRUE(std::equal(ours.begin(), ours.end(), sourceSound.begin() + 2 * 7 * 1920));
}

}  // namespace
}  // namespace kelvane::dshow
