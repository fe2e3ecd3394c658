// The AVI Splitter's account of the chunk list it read, for whoever looks into a file that reads wrong.
#include "dshow/filters/avi_index_log.h"

namespace kelvane::dshow {
namespace {

// Gives each index source the phrase used in the summary line. The switch has no default, so a
// value outside the enumerators falls through to the "?" return.
const char* IndexSourceName(AviIndexSource source) {
  switch (source) {
    case AviIndexSource::None: return "nothing read";
    case AviIndexSource::OpenDml: return "the OpenDML indexes";
    case AviIndexSource::Idx1: return "the idx1 index";
    case AviIndexSource::MoviWalk: return "a walk of the movi lists";
  }
  return "?";
}

}  // namespace

// Returns at once unless debug output is on for the channel, so none of the text is built
// otherwise. An index that failed to read logs only its error. Otherwise it logs one summary line,
// then a line per stream with its chunk count, then a line per damaged stretch.
void LogAviIndex(const std::string& filterName, const AviFileIndex& index) {
  if (!AviLog().isDebugEnabled()) return;
  const char* filter = filterName.c_str();
  if (!index.ok()) {
    qCDebug(AviLog, "%s: the file cannot be read: %s", filter, index.error.c_str());
    return;
  }
  qCDebug(AviLog, "%s: %zu streams, chunks from %s%s%s%s%s; %d extension forms, %zu damaged stretches", filter,
          index.streams.size(), IndexSourceName(index.indexSource), index.tailWalked ? ", the tail walked" : "",
          index.openDmlIndexRejected ? ", the OpenDML indexes rejected" : "",
          index.idx1Rejected ? ", the idx1 index rejected" : "", index.truncated ? ", the file is truncated" : "",
          index.extensionForms, index.damage.size());
  // Bounded by both lists, so a chunk table shorter than the stream table is never read past its
  // end.
  for (std::size_t stream = 0; stream < index.streams.size() && stream < index.chunks.size(); ++stream)
    qCDebug(AviLog, "%s: stream %zu (%s %s): %zu chunks", filter, stream,
            FourCCToPrintable(index.streams[stream].type).c_str(),
            FourCCToPrintable(index.streams[stream].handler).c_str(), index.chunks[stream].size());
  // Offsets and lengths are cast to unsigned long long to match %llu whatever the fields' own
  // widths are.
  for (const AviDamage& damage : index.damage)
    qCDebug(AviLog, "%s: damage at byte %llu, %llu bytes, %u frames lost", filter,
            static_cast<unsigned long long>(damage.offset), static_cast<unsigned long long>(damage.length),
            damage.framesLost);
}

}  // namespace kelvane::dshow
