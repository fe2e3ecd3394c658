// The graph layer on small test filters: connection, streaming order, pause cueing, seeking, completion and errors.
#include "dshow/graph/filter_graph.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <numeric>

#include "dshow/filters/infinite_tee.h"
#include "dshow/graph/transform_filter.h"
#include "support/test_filters.h"

namespace kelvane::dshow {
namespace {

using test::CollectingRenderer;
using test::CountingSource;

// Every wait for completion or for the paused state is bounded by this, so a run that never ends
// fails its ASSERT_TRUE instead of hanging the test.
constexpr int kWait = 10000;

// Gives the half-open range [first, end): Range(40, 45) is 40, 41, 42, 43, 44. The end must be at
// least first, since the size is an unsigned difference.
std::vector<std::uint32_t> Range(std::uint32_t first, std::uint32_t end) {
  std::vector<std::uint32_t> numbers(end - first);
  std::iota(numbers.begin(), numbers.end(), first);
  return numbers;
}

// Adds 1000 to the number of every sample, in place; records the order of the contract calls.
class AddThousand final : public InPlaceTransformFilter {
 public:
  AddThousand() : InPlaceTransformFilter("Add Thousand") {}
  HRESULT CheckInputType(const MediaType& type) override {
    return type.major == MajorType::Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Reads the little-endian 32-bit number at byte 0 and writes it back plus 1000 in the same
  // buffer, so sample 7 leaves as 1007 and no copy is made.
  HRESULT Transform(MediaSample& sample) override {
    WriteLE32(sample.data(), 0, ReadLE32(sample.data(), 0) + 1000);
    return S_OK;
  }
  // The log lets the contract test require exactly one start and one stop for a single run, in
  // that order.
  HRESULT StartStreaming() override {
    calls.push_back("start");
    return S_OK;
  }
  HRESULT StopStreaming() override {
    calls.push_back("stop");
    return S_OK;
  }
  std::vector<std::string> calls;
};

// A copy transform that doubles the sample length and drops odd numbers (S_FALSE).
class DoubleEven final : public TransformFilter {
 public:
  DoubleEven() : TransformFilter("Double Even") {}
  HRESULT CheckInputType(const MediaType& type) override {
    return type.major == MajorType::Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Only the output subtype is judged; any input already passed CheckInputType.
  HRESULT CheckTransform(const MediaType&, const MediaType& out) override {
    return out.subtype == MakeFourCC("DBLE") ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Offers exactly one type, at position 0. A negative position is E_INVALIDARG and any later one
  // VFW_S_NO_MORE_ITEMS. Before the input is connected the pin answers VFW_E_NOT_CONNECTED without
  // reaching this offer, as the test checks.
  HRESULT GetOutputMediaType(int position, MediaType& type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    type = MakeVideoType(MakeFourCC("DBLE"), 4, 4, 8, 32, 400000);
    return S_OK;
  }
  // The sink's first sample is 32 bytes long, twice the input length, so the doubled sample fills
  // this buffer exactly.
  HRESULT DecideBufferSize(std::size_t& size) override {
    size = 32;
    return S_OK;
  }
  // An odd number returns S_FALSE and nothing goes on; an even one is copied with twice the input
  // length. After AddThousand, 1003 is dropped and 1004 passes, so numbers 0 to 9 reach the sink
  // as 1000, 1002, 1004, 1006, 1008.
  HRESULT Transform(MediaSample& in, MediaSample& out) override {
    const std::uint32_t number = ReadLE32(in.data(), 0);
    if (number % 2) return S_FALSE;
    out.setActualLength(in.actualLength() * 2);
    WriteLE32(out.data(), 0, number);
    return S_OK;
  }
};

// Passes video samples on; at the end of the stream, at start or on the first sample it misbehaves
// as asked, giving `reason` as its lastError.
class Misbehaving final : public InPlaceTransformFilter {
 public:
  // Forward passes the end of stream on. Fail returns E_FAIL without passing it. Swallow returns
  // S_OK without passing it, so no one downstream ever hears of the end.
  enum class AtEnd { Forward, Fail, Swallow };
  Misbehaving(AtEnd atEnd, std::string reason) : InPlaceTransformFilter("Misbehaving"), atEnd_(atEnd), reason_(std::move(reason)) {}
  // Makes Pause fail, so the graph's Run fails at this filter.
  bool refusesToStart = false;
  // When positive, this many frames are reported once per run through notifySkipped, on the first
  // sample.
  std::int64_t framesSkippedOnFirstSample = 0;
  // Replaces the reason at Stop, so lastError differs before and after the filter stops.
  std::string reasonOnceStopped;  // as a writer says it discarded its file

  HRESULT CheckInputType(const MediaType& type) override {
    return type.major == MajorType::Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT Transform(MediaSample&) override {
    // skipped_ latches the report so later samples of the same run add nothing.
    if (framesSkippedOnFirstSample > 0 && !skipped_) {
      skipped_ = true;
      notifySkipped("skipped before sample 0", framesSkippedOnFirstSample);
    }
    return S_OK;
  }
  HRESULT Pause() override {
    // The latch is reset only when coming from Stopped, so a pause within a run does not report
    // the skip a second time.
    if (state() == FilterState::Stopped) skipped_ = false;
    return refusesToStart ? E_FAIL : InPlaceTransformFilter::Pause();
  }
  HRESULT Stop() override {
    // The reason is swapped before the base Stop, so it is already in place once the filter has
    // stopped.
    if (!reasonOnceStopped.empty()) reason_ = reasonOnceStopped;
    return InPlaceTransformFilter::Stop();
  }
  HRESULT EndOfStream(InputPin& pin) override {
    switch (atEnd_) {
      case AtEnd::Forward: return InPlaceTransformFilter::EndOfStream(pin);
      // The end of stream is not forwarded, and the failure goes back to whoever delivered it.
      case AtEnd::Fail: return E_FAIL;  // what it held could not go: the end does not go either
      case AtEnd::Swallow: return S_OK;
    }
    return S_OK;
  }
  std::string lastError() const override { return reason_; }
  // Any reason carries ENOSPC as its system error, which the graph copies into
  // FilterFailure::systemError.
  int lastSystemError() const override { return reason_.empty() ? 0 : ENOSPC; }

 private:
  AtEnd atEnd_;
  std::string reason_;
  bool skipped_ = false;
};

// A counting source feeding a video renderer on output 0 and, if asked, an audio renderer on
// output 1. The reference clock is off, so samples are not paced.
struct Chain {
  FilterGraph graph;
  std::shared_ptr<CountingSource> source;
  std::shared_ptr<CollectingRenderer> video;
  std::shared_ptr<CollectingRenderer> audio;

  Chain(std::int64_t frames, bool withAudio) {
    graph.SetUseReferenceClock(false);
    source = std::make_shared<CountingSource>(frames, withAudio);
    video = std::make_shared<CollectingRenderer>(MajorType::Video);
    graph.AddFilter(source, "source");
    graph.AddFilter(video, "video");
    EXPECT_EQ(graph.ConnectDirect(*source->outputPin(0), *video->inputPin(0)), S_OK);
    if (withAudio) {
      audio = std::make_shared<CollectingRenderer>(MajorType::Audio);
      graph.AddFilter(audio, "audio");
      EXPECT_EQ(graph.ConnectDirect(*source->outputPin(1), *audio->inputPin(0)), S_OK);
    }
  }
  // Stop is called even when the wait timed out, so the next run starts from Stopped. The result
  // tells whether completion came within kWait.
  bool runToCompletion(GraphEvent* event = nullptr, HRESULT* result = nullptr) {
    EXPECT_EQ(graph.Run(), S_OK);
    const bool done = graph.WaitForCompletion(kWait, event, result);
    graph.Stop();
    return done;
  }
};

// A second "sink" is still added, with VFW_S_DUPLICATE_NAME and a new name of its own. Lookup by
// "sink" keeps finding the first until it is removed, and removing it twice gives VFW_E_NOT_FOUND.
TEST(FilterGraph, NamesAreUniqueAndFiltersFoundByName) {
  FilterGraph graph;
  auto first = std::make_shared<NullRenderer>();
  auto second = std::make_shared<NullRenderer>();
  EXPECT_EQ(graph.AddFilter(first, "sink"), S_OK);
  EXPECT_EQ(graph.AddFilter(second, "sink"), VFW_S_DUPLICATE_NAME);
  EXPECT_EQ(graph.FindFilterByName("sink"), first);
  EXPECT_EQ(graph.FindFilterByName(second->name()), second);
  EXPECT_NE(second->name(), "sink");
  EXPECT_EQ(graph.RemoveFilter(*first), S_OK);
  EXPECT_EQ(graph.FindFilterByName("sink"), nullptr);
  EXPECT_EQ(graph.RemoveFilter(*first), VFW_E_NOT_FOUND);
  // A filter removed from one graph can join another (the probe keeps its detector).
  FilterGraph other;
  EXPECT_EQ(other.AddFilter(first, "again"), S_OK);
  EXPECT_EQ(first->graph(), &other);
}

// Output 0 is video and output 1 is audio at 48000 samples a second. The failed video attempt must
// leave the pin unconnected so the pin can still be used.
TEST(FilterGraph, DirectConnectionNegotiatesTypes) {
  FilterGraph graph;
  auto source = std::make_shared<CountingSource>(1, true);
  auto audioOnly = std::make_shared<CollectingRenderer>(MajorType::Audio);
  graph.AddFilter(source, "source");
  graph.AddFilter(audioOnly, "audio");
  EXPECT_TRUE(Failed(graph.ConnectDirect(*source->outputPin(0), *audioOnly->inputPin(0))));
  EXPECT_FALSE(source->outputPin(0)->isConnected());
  EXPECT_EQ(graph.ConnectDirect(*source->outputPin(1), *audioOnly->inputPin(0)), S_OK);
  EXPECT_EQ(audioOnly->inputPin(0)->connectionMediaType().major, MajorType::Audio);
  EXPECT_EQ(audioOnly->inputPin(0)->connectionMediaType().samplesPerSecond(), 48000u);
  // A connected pin is refused with VFW_E_ALREADY_CONNECTED rather than being reconnected.
  EXPECT_EQ(graph.ConnectDirect(*source->outputPin(1), *audioOnly->inputPin(0)), VFW_E_ALREADY_CONNECTED);
  // A partial type that excludes what the pin offers fails.
  graph.Disconnect(*source->outputPin(1));
  MediaType videoOnly;
  videoOnly.major = MajorType::Video;
  // A type that names video excludes the audio the pin offers, so the connection fails.
  EXPECT_TRUE(Failed(graph.ConnectDirect(*source->outputPin(1), *audioOnly->inputPin(0), &videoOnly)));
}

// The first sample of a run is marked as a discontinuity and later ones are not. Start times grow
// by 400000 a frame, so frame 7 starts at 2800000.
TEST(FilterGraph, EverySampleArrivesInOrderThenCompletion) {
  Chain chain(50, true);
  GraphEvent event{};
  HRESULT result = E_FAIL;
  ASSERT_TRUE(chain.runToCompletion(&event, &result));
  EXPECT_EQ(event, GraphEvent::Complete);
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(chain.video->numbers(), Range(0, 50));
  EXPECT_EQ(chain.audio->received().size(), 50u);
  EXPECT_EQ(chain.video->endOfStreamCount(), 1);
  EXPECT_EQ(chain.audio->endOfStreamCount(), 1);
  EXPECT_TRUE(chain.video->received().front().discontinuity);
  EXPECT_FALSE(chain.video->received()[1].discontinuity);
  EXPECT_EQ(chain.video->received()[7].start, 7 * 400000);
  // A second run starts again from the start position.
  ASSERT_TRUE(chain.runToCompletion());
  // The renderer keeps what it received across runs: 50 from the first run plus 50 from the
  // second.
  EXPECT_EQ(chain.video->received().size(), 100u);
}

TEST(FilterGraph, PauseDeliversFirstSamplesAndHolds) {
  Chain chain(50, true);
  ASSERT_EQ(chain.graph.Pause(), S_OK);
  // Pausing cues one sample on each stream, number 0 on video, and then holds.
  ASSERT_TRUE(chain.graph.WaitForPaused(kWait));
  EXPECT_EQ(chain.video->numbers(), std::vector<std::uint32_t>{0});
  EXPECT_EQ(chain.audio->received().size(), 1u);
  ASSERT_EQ(chain.graph.Run(), S_OK);
  ASSERT_TRUE(chain.graph.WaitForCompletion(kWait));
  chain.graph.Stop();
  EXPECT_EQ(chain.video->numbers(), Range(0, 50));
  // Holding is told by the renderers themselves: each saw its cue sample while paused and every
  // later one only once the graph ran (renderers run before the source is released).
  for (const CollectingRenderer* renderer : {chain.video.get(), chain.audio.get()}) {
    const std::vector<CollectingRenderer::Received> received = renderer->received();
    ASSERT_EQ(received.size(), 50u);
    EXPECT_EQ(received.front().stateOnArrival, FilterState::Paused);
    for (std::size_t i = 1; i < received.size(); ++i)
      EXPECT_EQ(received[i].stateOnArrival, FilterState::Running) << "sample " << i;
  }
}

// The duration is 100 × 400000 in media time and 100 in frames. SetPositions(40, 45) delivers
// frames 40 to 44, and the current position then is the last frame delivered, 44.
TEST(FilterGraph, SeekingInFramesAndMediaTime) {
  Chain chain(100, true);
  MediaSeeking* seeking = chain.graph.Seeking();
  ASSERT_NE(seeking, nullptr);
  EXPECT_EQ(seeking->GetDuration(), 100 * 400000);
  ASSERT_EQ(seeking->SetTimeFormat(TimeFormat::Frame), S_OK);
  EXPECT_EQ(seeking->GetDuration(), 100);
  ASSERT_EQ(seeking->SetPositions(40, 45), S_OK);
  ASSERT_TRUE(chain.runToCompletion());
  EXPECT_EQ(chain.video->numbers(), Range(40, 45));
  EXPECT_EQ(chain.audio->received().size(), 5u);  // audio after the stop position is not delivered
  EXPECT_EQ(seeking->GetCurrentPosition(), 44);

  // Media time, while paused: the first frame delivered after the seek is the one asked for.
  ASSERT_EQ(seeking->SetTimeFormat(TimeFormat::MediaTime), S_OK);
  ASSERT_EQ(seeking->SetPositions(0, 100 * 400000), S_OK);
  ASSERT_EQ(chain.graph.Pause(), S_OK);
  ASSERT_TRUE(chain.graph.WaitForPaused(kWait));
  const std::size_t before = chain.video->received().size();
  // A seek while paused cues exactly one new sample: frame 77, flagged as a discontinuity, with
  // the position at 77 × 400000.
  ASSERT_EQ(seeking->SetPositions(77 * 400000, std::nullopt), S_OK);
  ASSERT_TRUE(chain.graph.WaitForPaused(kWait));
  const auto received = chain.video->received();
  ASSERT_EQ(received.size(), before + 1);
  EXPECT_EQ(received.back().number, 77u);
  EXPECT_TRUE(received.back().discontinuity);
  EXPECT_EQ(seeking->GetCurrentPosition(), 77 * 400000);
  chain.graph.Stop();
  // Out-of-range positions are clamped.
  ASSERT_EQ(seeking->SetTimeFormat(TimeFormat::Frame), S_OK);
  // -5 is clamped up to 0 and 1000 down to the 100 frames there are.
  ASSERT_EQ(seeking->SetPositions(-5, 1000), S_OK);
  EXPECT_EQ(seeking->GetCurrentPosition(), 0);
  EXPECT_EQ(seeking->GetStopPosition(), 100);
}

TEST(FilterGraph, ReceiveFailureAbortsAndFalseEndsTheStream) {
  {
    Chain chain(50, false);
    // The renderer refuses sample 10 with E_FAIL. It has still recorded 11 samples (0 to 10), and
    // the run ends as ErrorAbort carrying that E_FAIL.
    chain.video->answerFrom(10, E_FAIL);
    GraphEvent event{};
    HRESULT result = S_OK;
    ASSERT_TRUE(chain.runToCompletion(&event, &result));
    EXPECT_EQ(event, GraphEvent::ErrorAbort);
    EXPECT_EQ(result, E_FAIL);
    EXPECT_EQ(chain.video->received().size(), 11u);
  }
  {
    Chain chain(50, false);
    // S_FALSE from sample 5 ends the stream without an error: 6 samples are recorded and the run
    // completes normally.
    chain.video->answerFrom(5, S_FALSE);
    GraphEvent event{};
    ASSERT_TRUE(chain.runToCompletion(&event));
    EXPECT_EQ(event, GraphEvent::Complete);
    EXPECT_EQ(chain.video->received().size(), 6u);
  }
}

// Source -> first -> second -> renderer.
struct MisbehavingChain {
  FilterGraph graph;
  std::shared_ptr<CountingSource> source = std::make_shared<CountingSource>(20, false);
  std::shared_ptr<Misbehaving> first;
  std::shared_ptr<Misbehaving> second;
  std::shared_ptr<CollectingRenderer> renderer = std::make_shared<CollectingRenderer>(MajorType::Video);

  // An empty reason means that filter reports no failure.
  MisbehavingChain(Misbehaving::AtEnd firstAtEnd, Misbehaving::AtEnd secondAtEnd, std::string firstReason = {},
                   std::string secondReason = {})
      : first(std::make_shared<Misbehaving>(firstAtEnd, std::move(firstReason))),
        second(std::make_shared<Misbehaving>(secondAtEnd, std::move(secondReason))) {
    graph.SetUseReferenceClock(false);
    graph.AddFilter(source, "source");
    graph.AddFilter(first, "first");
    graph.AddFilter(second, "second");
    graph.AddFilter(renderer, "renderer");
    EXPECT_EQ(graph.ConnectDirect(*source->outputPin(0), *first->inputPin(0)), S_OK);
    EXPECT_EQ(graph.ConnectDirect(*first->outputPin(0), *second->inputPin(0)), S_OK);
    EXPECT_EQ(graph.ConnectDirect(*second->outputPin(0), *renderer->inputPin(0)), S_OK);
  }
};

// The second filter either fails the end of stream or drops it. Either way the renderer gets all
// 20 samples but no end of stream, and the graph must still end the run with an error.
TEST(FilterGraph, AnEndOfStreamLostOnTheWayEndsTheRunOnAnError) {
  // Each run once waited for ever: the end of the stream never reached the renderer and no
  // filter said so (a flush that failed in a muxer downstream of a decoder, for one).
  struct Case {
    const char* name;
    Misbehaving::AtEnd second;
    HRESULT result;
    std::vector<std::string> reasons;
  };
  // With Fail, the filter's E_FAIL and its reason are what the run reports. With Swallow, the run
  // reports E_UNEXPECTED, and the graph's own text follows the filter's reason.
  const Case cases[] = {
      {"a filter fails with the end of the stream", Misbehaving::AtEnd::Fail, E_FAIL, {"cannot flush"}},
      {"a filter drops the end of the stream", Misbehaving::AtEnd::Swallow, E_UNEXPECTED,
       {"cannot flush", "the streams ended without reaching the end of the graph"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MisbehavingChain chain(Misbehaving::AtEnd::Forward, c.second, {}, "cannot flush");
    ASSERT_EQ(chain.graph.Run(), S_OK);
    GraphEvent event{};
    HRESULT result = S_OK;
    ASSERT_TRUE(chain.graph.WaitForCompletion(kWait, &event, &result));
    EXPECT_EQ(event, GraphEvent::ErrorAbort);
    EXPECT_EQ(result, c.result);
    std::vector<std::string> reasons;
    for (const FilterFailure& failure : chain.graph.Failures()) reasons.push_back(failure.text);
    EXPECT_EQ(reasons, c.reasons);
    chain.graph.Stop();
    EXPECT_EQ(chain.renderer->received().size(), 20u);
    EXPECT_EQ(chain.renderer->endOfStreamCount(), 0);
  }
}

// Failures is read without running the graph. "second" is the filter nearer the renderer, so its
// reason comes before the one from "first".
TEST(FilterGraph, FailuresComeNearestTheOutputFirst) {
  MisbehavingChain chain(Misbehaving::AtEnd::Forward, Misbehaving::AtEnd::Forward, "upstream reason", "downstream reason");
  const std::vector<FilterFailure> failures = chain.graph.Failures();
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].filter, "second");
  EXPECT_EQ(failures[0].text, "downstream reason");
  EXPECT_EQ(failures[0].systemError, ENOSPC);
  EXPECT_EQ(failures[1].text, "upstream reason");
}

// Only the refusal is listed. The second filter's new reason, set when the failed Run stops it, is
// not among the failures, though its lastError shows it.
TEST(FilterGraph, ARefusedStartGivesTheRefusal) {
  // The first filter refuses; the second, started before it, gives its own words only once stopped.
  MisbehavingChain chain(Misbehaving::AtEnd::Forward, Misbehaving::AtEnd::Forward, "refused");
  chain.first->refusesToStart = true;
  chain.second->reasonOnceStopped = "stopped before the end";
  EXPECT_TRUE(Failed(chain.graph.Run()));
  const std::vector<FilterFailure> failures = chain.graph.Failures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].filter, "first");
  EXPECT_EQ(failures[0].text, "refused");
  EXPECT_EQ(chain.second->lastError(), "stopped before the end");
}

// Each run reports 3 + 2 = 5 frames and two texts. The second run gives 5 again rather than 10, so
// the totals are gathered afresh for each run.
TEST(FilterGraph, SkippedDataIsGatheredForEachRun) {
  MisbehavingChain chain(Misbehaving::AtEnd::Forward, Misbehaving::AtEnd::Forward);
  chain.first->framesSkippedOnFirstSample = 3;
  chain.second->framesSkippedOnFirstSample = 2;
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(chain.graph.Run(), S_OK);
    GraphEvent event{};
    ASSERT_TRUE(chain.graph.WaitForCompletion(kWait, &event));
    EXPECT_EQ(event, GraphEvent::Complete);
    const SkippedData skipped = chain.graph.Skipped();
    EXPECT_EQ(skipped.frames, 5);
    EXPECT_EQ(skipped.texts, (std::vector<std::string>{"skipped before sample 0", "skipped before sample 0"}));
    chain.graph.Stop();
  }
}

// Two runs give two calls, so the callback neither fires twice in one run nor stays silent after a
// Stop.
TEST(FilterGraph, CompletionCallbackFiresOncePerRun) {
  Chain chain(5, true);
  std::atomic<int> calls{0};
  chain.graph.SetCompletionCallback([&](GraphEvent event, HRESULT) {
    EXPECT_EQ(event, GraphEvent::Complete);
    ++calls;
  });
  ASSERT_TRUE(chain.runToCompletion());
  ASSERT_TRUE(chain.runToCompletion());
  EXPECT_EQ(calls.load(), 2);
}

// With pacing on, 100 units of waiting end before the last frame. Stop must then cut the run short
// and leave the graph Stopped.
TEST(FilterGraph, StopInTheMiddleOfAPacedRun) {
  Chain chain(250, false);  // ten seconds of material at real time
  chain.graph.SetUseReferenceClock(true);
  ASSERT_EQ(chain.graph.Run(), S_OK);
  EXPECT_FALSE(chain.graph.WaitForCompletion(100));
  chain.graph.Stop();
  EXPECT_LT(chain.video->received().size(), 250u);
  EXPECT_EQ(chain.graph.state(), FilterState::Stopped);
}

// Numbers 0 to 9 become 1000 to 1009 in place, then the copy transform drops the odd ones: 1000,
// 1002, 1004, 1006, 1008. The in-place filter's output type equals its input type.
TEST(FilterGraph, TransformsFollowTheirContract) {
  FilterGraph graph;
  graph.SetUseReferenceClock(false);
  auto source = std::make_shared<CountingSource>(10, false);
  auto inPlace = std::make_shared<AddThousand>();
  auto copy = std::make_shared<DoubleEven>();
  auto sink = std::make_shared<CollectingRenderer>();
  for (auto [filter, name] : {std::pair<std::shared_ptr<BaseFilter>, const char*>{source, "s"}, {inPlace, "i"},
                              {copy, "c"}, {sink, "r"}})
    graph.AddFilter(filter, name);
  // The copy transform offers nothing before its input is connected.
  MediaType offered;
  EXPECT_EQ(copy->outputPin(0)->GetMediaType(0, offered), VFW_E_NOT_CONNECTED);
  ASSERT_EQ(graph.ConnectDirect(*source->outputPin(0), *inPlace->inputPin(0)), S_OK);
  ASSERT_EQ(graph.ConnectDirect(*inPlace->outputPin(0), *copy->inputPin(0)), S_OK);
  ASSERT_EQ(graph.ConnectDirect(*copy->outputPin(0), *sink->inputPin(0)), S_OK);
  EXPECT_EQ(inPlace->outputPin(0)->connectionMediaType(), inPlace->inputPin(0)->connectionMediaType());
  EXPECT_EQ(sink->inputPin(0)->connectionMediaType().subtype, MakeFourCC("DBLE"));
  EXPECT_EQ(copy->outputPin(0)->GetMediaType(-1, offered), E_INVALIDARG);
  EXPECT_EQ(copy->outputPin(0)->GetMediaType(1, offered), VFW_S_NO_MORE_ITEMS);
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(graph.WaitForCompletion(kWait));
  graph.Stop();
  EXPECT_EQ(sink->numbers(), (std::vector<std::uint32_t>{1000, 1002, 1004, 1006, 1008}));
  EXPECT_EQ(sink->received().front().length, 32u);
  EXPECT_EQ(inPlace->calls, (std::vector<std::string>{"start", "stop"}));
}

// The tee grows a free output each time one is connected, so pin 2 exists after two connections.
// The changer edits its sample in place, yet the plain branch still sees 0 to 19, so the tee's
// outputs do not share one buffer.
TEST(FilterGraph, TeeGivesEveryOutputItsOwnCopy) {
  FilterGraph graph;
  graph.SetUseReferenceClock(false);
  auto source = std::make_shared<CountingSource>(20, false);
  auto tee = std::make_shared<InfiniteTee>();
  auto changer = std::make_shared<AddThousand>();
  auto changed = std::make_shared<CollectingRenderer>();
  auto plain = std::make_shared<CollectingRenderer>();
  graph.AddFilter(source, "s");
  graph.AddFilter(tee, "tee");
  graph.AddFilter(changer, "changer");
  graph.AddFilter(changed, "changed");
  graph.AddFilter(plain, "plain");
  ASSERT_EQ(graph.ConnectDirect(*source->outputPin(0), *tee->inputPin(0)), S_OK);
  ASSERT_EQ(graph.ConnectDirect(*tee->outputPin(0), *changer->inputPin(0)), S_OK);
  ASSERT_EQ(graph.ConnectDirect(*changer->outputPin(0), *changed->inputPin(0)), S_OK);
  ASSERT_NE(tee->outputPin(1), nullptr);  // a new free output appeared
  ASSERT_EQ(graph.ConnectDirect(*tee->outputPin(1), *plain->inputPin(0)), S_OK);
  ASSERT_NE(tee->outputPin(2), nullptr);
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(graph.WaitForCompletion(kWait));
  graph.Stop();
  EXPECT_EQ(plain->numbers(), Range(0, 20));
  EXPECT_EQ(changed->numbers(), Range(1000, 1020));
}

// Asked for audio, RenderStream connects output 1 to the sink and leaves video output 0 free. That
// video pin cannot be rendered as audio. Render then adds one filter to take it, for three in all.
TEST(FilterGraph, RenderStreamPicksAPinOfTheMajorTypeAndRendersTheRest) {
  FilterGraph graph;
  graph.SetUseReferenceClock(false);
  auto source = std::make_shared<CountingSource>(3, true);
  auto sink = std::make_shared<CollectingRenderer>();
  graph.AddFilter(source, "s");
  graph.AddFilter(sink, "sink");
  ASSERT_EQ(graph.RenderStream(*source, MajorType::Audio, nullptr, sink.get()), S_OK);
  EXPECT_TRUE(source->outputPin(1)->isConnected());
  EXPECT_FALSE(source->outputPin(0)->isConnected());
  EXPECT_EQ(graph.RenderStream(*source->outputPin(0), MajorType::Audio, nullptr, nullptr), VFW_E_CANNOT_RENDER);
  ASSERT_EQ(graph.Render(*source->outputPin(0)), S_OK);  // to a Null Renderer
  EXPECT_EQ(graph.filters().size(), 3u);
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(graph.WaitForCompletion(kWait));  // both renderers must finish
  graph.Stop();
  EXPECT_EQ(sink->received().size(), 3u);
}

// Clear works on a running graph: it stops it, and removes and disconnects every filter, so the
// source is left with no graph.
TEST(FilterGraph, ClearStopsAndEmpties) {
  Chain chain(1000, false);
  ASSERT_EQ(chain.graph.Run(), S_OK);
  chain.graph.Clear();
  EXPECT_TRUE(chain.graph.filters().empty());
  EXPECT_EQ(chain.source->graph(), nullptr);
  EXPECT_FALSE(chain.source->outputPin(0)->isConnected());
}

}  // namespace
}  // namespace kelvane::dshow
