// AVI Mux: output listed first, then inputs that multiply as they are connected; writes an OpenDML AVI
// (type 1 or type 2 DV, other video, PCM sound) through the downstream file writer.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dshow/filters/file_writer.h"
#include "dshow/graph/base_filter.h"
#include "dshow/graph/media_seeking.h"
#include "dshow/graph/upstream_seeking.h"
#include "formats/avi_write_layout.h"

namespace kelvane::dshow {

// Inputs: Interleaved/dvsd (DVINFO) becomes an 'iavs' stream (a type 1 file), Video (VIDEOINFOHEADER)
// a 'vids' stream, PCM Audio (WAVEFORMATEX) an 'auds' stream; streams are numbered in input order
// (input 1 is stream 0). Output: major Stream, subtype Avi, each sample stamped with the byte
// offset where the file writer puts it.
//
// The file always has the OpenDML layout: every stream list holds a super index, each RIFF form
// (the first 'AVI ', then 'AVIX' forms of about 1 GB) ends its movi list with one standard index
// per stream, and the first form also has an idx1. Chunks are written in the order they arrive;
// the headers, whose values are only known at the end, are written last at offset 0. Memory
// holds only the index entries of the first form (idx1) and of the form being written.
class AviMux final : public BaseFilter {
 public:
  static constexpr std::uint64_t kDefaultRiffSizeLimit = 1ull << 30;

  AviMux();
  ~AviMux() override;

  OutputPin& output() const { return *outputPin(0); }

  // Property bag: a key "INFO/XXXX" (four characters) becomes a chunk XXXX of the file's LIST
  // INFO holding the text, zero-terminated, in the order the keys were first set; an empty text
  // removes the key. Only while stopped (VFW_E_NOT_STOPPED); other keys give E_INVALIDARG.
  HRESULT SetProperty(const std::string& key, const std::string& text);
  std::optional<std::string> property(const std::string& key) const;

  // Largest size of a RIFF form before the next 'AVIX' form starts (1 GiB; lowered by tests to
  // make small multi-form files). Only while stopped.
  HRESULT SetRiffSizeLimit(std::uint64_t bytes);

  // Why the last run failed (empty when it did not).
  std::string lastError() const override;

  // Duration and position of the stream source feeding the mux (found by walking upstream from
  // its connected inputs); null when no such source is connected.
  MediaSeeking* seeking() override;

  HRESULT Pause() override;
  HRESULT Run() override;
  HRESULT Stop() override;

  HRESULT CheckMediaType(Pin& pin, const MediaType& type) override;
  HRESULT GetMediaType(Pin& pin, int position, MediaType& type) override;
  HRESULT CompleteConnect(Pin& pin, Pin& peer) override;
  HRESULT Receive(InputPin& pin, MediaSample& sample) override;
  HRESULT EndOfStream(InputPin& pin) override;
  // The output is a byte stream: media-time segments mean nothing to the file writer.
  void NewSegment(InputPin&, std::int64_t, std::int64_t) override {}

 private:
  enum class StreamKind { InterleavedDv, Video, Audio };

  struct Stream {
    InputPin* pin = nullptr;
    int number = 0;
    StreamKind kind = StreamKind::Video;
    MediaType type;  // as connected when the run started
    FourCC chunkId = 0;
    FourCC handler = 0;
    std::vector<std::uint8_t> format;  // strf body; its size is fixed when the run starts
    bool dvInfoFromFirstFrame = false;  // the last 32 bytes of `format` come from the first frame
    bool sawFirstSample = false;
    bool ended = false;
    std::int64_t framePeriod = 0;  // 100 ns units (video and interleaved DV)
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t blockAlign = 0;  // sound
    std::uint32_t bytesPerSecond = 0;
    std::uint64_t chunks = 0;
    std::uint64_t bytes = 0;
    std::uint32_t largestChunk = 0;
    std::uint32_t firstRiffChunks = 0;
    // The RIFF form being written.
    std::vector<AviStandardIndexEntry> riffEntries;
    std::uint64_t riffBytes = 0;
    std::vector<AviSuperIndexEntry> superIndex;
  };

  Stream* streamFor(const InputPin& pin);
  std::size_t freeInputCount() const;

  // All below: called with mutex_ held, while streaming.
  std::optional<Stream> MakeStream(InputPin& pin, int number);
  bool CanHoldTypeChange(const Stream& stream, const MediaType& changed) const;
  // A sound stream with nothing written yet takes the format its first sample brings.
  bool TakeFormatBeforeFirstChunk(Stream& stream, const MediaType& changed);
  void TakeFirstSample(Stream& stream, const MediaSample& sample);
  HRESULT WriteChunk(Stream& stream, const MediaSample& sample);
  HRESULT CloseRiff();
  HRESULT OpenExtensionRiff();
  HRESULT WriteHeaders();
  HRESULT DeliverAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // The file a writer downstream is producing during a run, written to directly; null otherwise.
  WriterStream* DownstreamFile();
  HRESULT Fail(HRESULT result, const std::string& reason);
  std::size_t HeaderAreaSize();
  AviHeaderArea DescribeHeaders(std::vector<AviWriteStream>& described);
  const Stream* mainStream() const;

  UpstreamSeeking upstreamSeeking_{*this};
  std::vector<std::pair<FourCC, std::string>> properties_;
  std::uint64_t riffSizeLimit_ = kDefaultRiffSizeLimit;
  int nextInputNumber_ = 1;

  mutable std::mutex mutex_;
  std::string lastError_;
  bool failed_ = false;
  bool finished_ = false;
  std::vector<Stream> streams_;
  std::vector<AviInfoText> infoTexts_;
  std::size_t moviListOffset_ = 0;  // of the first RIFF's movi list
  std::uint64_t position_ = 0;      // where the next chunk goes
  bool firstRiff_ = true;
  std::uint64_t riffStart_ = 0;
  std::uint64_t moviListStart_ = 0;   // LIST header of the current form's movi list; base of its ix## offsets
  bool riffHasChunks_ = false;
  std::uint64_t pendingIndexBytes_ = 0;  // ix## chunks the current form will end with
  std::uint32_t firstRiffLength_ = 0;
  std::vector<AviOldIndexEntry> oldIndex_;
  MediaSample outSample_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace kelvane::dshow
