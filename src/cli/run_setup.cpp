// Process settings for runs that open many files one after the other.
#include "cli/run_setup.h"

#include <malloc.h>
#include <sched.h>

namespace kelvane::cli {

void ConfigureAllocatorForManyFiles() {
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 32 << 20);
}

void KeepThreadsOnOneProcessor() {
  const int processor = sched_getcpu();
  if (processor < 0 || processor >= CPU_SETSIZE) return;
  cpu_set_t processors;
  CPU_ZERO(&processors);
  CPU_SET(processor, &processors);
  sched_setaffinity(0, sizeof processors, &processors);  // a refusal leaves the threads free: only slower
}

}  // namespace kelvane::cli
