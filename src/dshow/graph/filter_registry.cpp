// The process-wide registry of filters that intelligent connection may insert.
#include "dshow/graph/filter_registry.h"

#include <algorithm>

namespace kelvane::dshow {

// Replaces any factory with the same typeName, then re-sorts by decreasing merit. The stable sort
// keeps factories of equal merit in insertion order, so a replaced factory moves behind the others
// of its merit.
void FilterRegistry::add(FilterFactory factory) {
  std::lock_guard lock(mutex_);
  std::erase_if(factories_, [&](const FilterFactory& existing) { return existing.typeName == factory.typeName; });
  factories_.push_back(std::move(factory));
  std::stable_sort(factories_.begin(), factories_.end(),
                   [](const FilterFactory& a, const FilterFactory& b) { return a.merit > b.merit; });
}

std::vector<FilterFactory> FilterRegistry::factories() const {
  std::lock_guard lock(mutex_);
  return factories_;
}

}  // namespace kelvane::dshow
