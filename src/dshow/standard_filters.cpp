// The filters intelligent connection may insert, with their merits (splitters before decoders before converters).
#include "dshow/standard_filters.h"

#include "dshow/avi_splitter.h"
#include "dshow/colour_space_converter.h"
#include "dshow/dv_splitter.h"
#include "dshow/dv_video_decoder.h"
#include "dshow/filter_registry.h"
#include "dshow/generic_audio_decoder.h"
#include "dshow/generic_video_decoder.h"

namespace kelvane::dshow {

// Each registration pairs a display name and a merit with a factory lambda, so every call of the
// factory makes a new filter object.
void RegisterStandardFilters(FilterRegistry& registry) {
  registry.add({"AVI Splitter", 800, [] { return std::make_shared<AviSplitter>(); }});
  registry.add({"DV Splitter", 700, [] { return std::make_shared<DvSplitter>(); }});
  registry.add({"DV Video Decoder", 600, [] { return std::make_shared<DvVideoDecoder>(); }});
  // The video and audio decompressors share merit 500, below the DV decoder's 600 and above the
  // colour space converter's 400.
  registry.add({"Video Decompressor", 500, [] { return std::make_shared<GenericVideoDecoder>(); }});
  registry.add({"Audio Decompressor", 500, [] { return std::make_shared<GenericAudioDecoder>(); }});
  registry.add({"Color Space Converter", 400, [] { return std::make_shared<ColourSpaceConverter>(); }});
}

}  // namespace kelvane::dshow
