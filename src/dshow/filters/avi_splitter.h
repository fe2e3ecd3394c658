// AVI Splitter: one output per stream (listed first, input last), samples read in file order, seeking by frame.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "dshow/graph/source_filter.h"
#include "formats/avi_index.h"
#include "formats/byte_source.h"

namespace kelvane::dshow {

class AviSplitter final : public StreamingSourceFilter {
 public:
  AviSplitter();
  ~AviSplitter() override;

  HRESULT CheckMediaType(Pin& pin, const MediaType& type) override;
  HRESULT GetMediaType(Pin& pin, int position, MediaType& type) override;
  HRESULT CompleteConnect(Pin& pin, Pin& peer) override;
  void BreakConnect(Pin& pin) override;
  FirstSample PeekFirstSample(OutputPin& pin) override;
  // The first `maximumBytes` of the stream's first sample (all of it when it is shorter or was
  // already read whole), read without keeping them; and the whole sample's length.
  FirstSample PeekFirstSampleHead(OutputPin& pin, std::size_t maximumBytes);
  std::optional<std::size_t> FirstSampleLength(OutputPin& pin);

  // In media time: the main stream's length, or, when only other streams are connected, the
  // longest of those (a sound stream lasts as long as its bytes).
  std::int64_t GetDuration() const override;

  // What the input's connection found (empty before).
  const AviFileIndex* fileIndex() const { return index_.get(); }

  // The media type a stream of the file is offered with (empty major type for streams it cannot offer).
  static MediaType StreamMediaType(const AviStreamDescription& stream);

 protected:
  std::int64_t frameCount() const override;
  std::int64_t framePeriod() const override;
  HRESULT StartSegment(std::int64_t frame) override;
  ReadStatus ReadNext(NextSample& next, HRESULT& error) override;
  // Refuses to stream frames labelled DV that are not DV to a filter that reads them.
  HRESULT PrepareToStream() override;

 private:
  struct StreamOutput {
    int stream = -1;
    OutputPin* pin = nullptr;
    MediaType type;
    std::vector<std::int64_t> startTimes;  // media time of each chunk (audio: from the bytes before it)
    std::uint64_t soundBytes = 0;          // audio: the bytes of all its chunks
    std::int64_t firstToDeliver = 0;       // chunk sequence number the segment starts at
    MediaSample sample;
    // The first chunk once peeked: the probe and a downstream DV splitter both look at it.
    FirstSample firstSample;
  };

  InputPin& input() const;
  std::int64_t StreamDuration(const StreamOutput& output) const;
  const AviChunkLocation* FirstChunk(const StreamOutput& output) const;
  // The first chunk's bytes, at most `maximumBytes` of them; empty when they cannot be read.
  FirstSample ReadFirstSample(const StreamOutput& output, std::size_t maximumBytes) const;
  StreamOutput* outputFor(const OutputPin& pin);
  StreamOutput* outputForStream(int stream);
  void BuildOutputs();
  void ComputeStartTimes(StreamOutput& output) const;
  HRESULT ReadChunk(const AviChunkLocation& chunk, int stream, MediaSample& sample);
  // True when a stream offered as DV holds DV frames (its first frames tell).
  bool HoldsDvFrames(const StreamOutput& output) const;
  // Tells the graph of the damaged stretches read past on the way to `offset`, when the sample
  // there belongs to the segment.
  void ReportDamageBefore(std::uint64_t offset);

  std::shared_ptr<ByteSource> source_;
  std::unique_ptr<AviFileIndex> index_;
  std::vector<StreamOutput> outputs_;
  int mainStream_ = -1;
  std::vector<AviInterleavedEntry> fileOrder_;
  std::vector<int> fileOrderStreams_;
  std::size_t cursor_ = 0;
  std::size_t nextDamage_ = 0;  // the first damaged stretch of the index not yet passed in this segment
};

}  // namespace kelvane::dshow
