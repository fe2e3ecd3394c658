// Fuzzes the media probe (file source, AVI splitter, DV splitter and datecode detector in a paused graph) on files of arbitrary bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "dshow/graphs/media_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/kelvane_fuzz_" + std::to_string(getpid()) + ".avi";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  (void)kelvane::dshow::TdmList::Shared().ProbeFileAndCopy(path);
  return 0;
}
