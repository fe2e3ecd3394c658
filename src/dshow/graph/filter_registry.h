// The filters the graph may insert on its own when it renders a stream (decoders, splitters, converters).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kelvane::dshow {

class BaseFilter;

struct FilterFactory {
  std::string typeName;
  int merit = 0;  // higher first
  std::function<std::shared_ptr<BaseFilter>()> create;
};

class FilterRegistry {
 public:
  // The process-wide registry, filled once with the standard filters.
  static FilterRegistry& Instance();

  void add(FilterFactory factory);
  // The factories by decreasing merit.
  std::vector<FilterFactory> factories() const;

 private:
  mutable std::mutex mutex_;
  std::vector<FilterFactory> factories_;
};

}  // namespace kelvane::dshow
