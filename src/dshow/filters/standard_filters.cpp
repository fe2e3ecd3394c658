// The filters intelligent connection may insert, with their merits (splitters before decoders before converters).
#include "dshow/filters/standard_filters.h"

#include "dshow/filters/avi_splitter.h"
#include "dshow/filters/colour_space_converter.h"
#include "dshow/filters/dv_splitter.h"
#include "dshow/filters/dv_video_decoder.h"
#include "dshow/filters/generic_audio_decoder.h"
#include "dshow/filters/generic_video_decoder.h"
#include "dshow/graph/filter_registry.h"

namespace kelvane::dshow {

// The process-wide registry is defined here, beside the filters it starts with, so that the graph
// machinery knows no filter by name.
FilterRegistry& FilterRegistry::Instance() {
  static FilterRegistry* registry = [] {
    auto* created = new FilterRegistry;
    RegisterStandardFilters(*created);
    return created;
  }();
  return *registry;
}

void RegisterStandardFilters(FilterRegistry& registry) {
  registry.add({"AVI Splitter", 800, [] { return std::make_shared<AviSplitter>(); }});
  registry.add({"DV Splitter", 700, [] { return std::make_shared<DvSplitter>(); }});
  registry.add({"DV Video Decoder", 600, [] { return std::make_shared<DvVideoDecoder>(); }});
  registry.add({"Video Decompressor", 500, [] { return std::make_shared<GenericVideoDecoder>(); }});
  registry.add({"Audio Decompressor", 500, [] { return std::make_shared<GenericAudioDecoder>(); }});
  registry.add({"Color Space Converter", 400, [] { return std::make_shared<ColourSpaceConverter>(); }});
}

}  // namespace kelvane::dshow
