// Registration of the standard filters that the graph may insert when it renders a stream.
#pragma once

namespace kelvane::dshow {

class FilterRegistry;

void RegisterStandardFilters(FilterRegistry& registry);

}  // namespace kelvane::dshow
