// Reads once whether the portable loops are forced by the environment; the tests may say otherwise.
#include "formats/portable_loops.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace kelvane {
namespace {

std::atomic<bool>& Forced() {
  static std::atomic<bool> forced{PortableLoopsAskedBy(std::getenv("KELVANE_PORTABLE_LOOPS"))};
  return forced;
}

}  // namespace

bool PortableLoopsAskedBy(const char* value) { return value && value[0] != '\0' && std::strcmp(value, "0") != 0; }

bool PortableLoopsForced() { return Forced().load(std::memory_order_relaxed); }

PortableLoopsForTests::PortableLoopsForTests(bool forced) : previous_(Forced().exchange(forced)) {}

PortableLoopsForTests::~PortableLoopsForTests() { Forced().store(previous_); }

}  // namespace kelvane
