// Times the media probe in-process: mean milliseconds per probe of each file given (warm cache).
#include <chrono>
#include <cstdio>
#include <string>

#include "dshow/graphs/media_probe.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kelvane_probe_bench [-n repeats] FILE...\n");
    return 2;
  }
  int first = 1;
  int repeats = 50;
  if (std::string(argv[1]) == "-n" && argc > 3) {
    repeats = std::stoi(argv[2]);
    first = 3;
  }
  auto& module = kelvane::dshow::TdmList::Shared();
  for (int i = first; i < argc; ++i) {
    module.ProbeFileAndCopy(argv[i]);  // warm the cache
    const auto start = std::chrono::steady_clock::now();
    bool ran = false;
    for (int r = 0; r < repeats; ++r) module.ProbeFileAndCopy(argv[i], &ran);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / repeats;
    std::printf("%-70s %8.3f ms per probe%s\n", argv[i], ms, ran ? "" : " (probe failed)");
  }
  return 0;
}
