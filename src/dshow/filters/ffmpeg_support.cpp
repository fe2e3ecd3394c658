// FFmpeg helpers.
#include "dshow/filters/ffmpeg_support.h"

#include <thread>

extern "C" {
#include <libavutil/error.h>
}

namespace kelvane::dshow {

// av_strerror writes into the zeroed, fixed-size buffer, and the text is returned as a
// std::string.
std::string FfmpegErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

int CodecThreadCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency gives 0 when it cannot tell; that case uses one thread, and 32 cores are
  // capped to 16.
  return cores == 0 ? 1 : static_cast<int>(std::min(cores, 16u));
}

}  // namespace kelvane::dshow
