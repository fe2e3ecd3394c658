// The switch that makes every conversion run its portable loops instead of the vector ones.
#pragma once

namespace kelvane {

// True when KELVANE_PORTABLE_LOOPS is set to anything but "" or "0" (the environment is read once,
// at the first call), or while a PortableLoopsForTests says so. It lets the portable loops run on a
// processor that has the vector ones, so that both are tested and their results compared.
bool PortableLoopsForced();

// What KELVANE_PORTABLE_LOOPS set to `value` (null when unset) asks for.
bool PortableLoopsAskedBy(const char* value);

// For the tests that compare both loops in one process: forces the portable loops, or lets the
// vector ones run, until destroyed, then gives back what was in force. One at a time, with no
// conversion running on another thread.
class PortableLoopsForTests {
 public:
  explicit PortableLoopsForTests(bool forced);
  ~PortableLoopsForTests();
  PortableLoopsForTests(const PortableLoopsForTests&) = delete;
  PortableLoopsForTests& operator=(const PortableLoopsForTests&) = delete;

 private:
  bool previous_;
};

}  // namespace kelvane
