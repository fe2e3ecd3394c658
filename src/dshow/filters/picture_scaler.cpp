// Colour conversion and scaling with libswscale's slice threads, on pictures the caller owns.
#include "dshow/filters/picture_scaler.h"

#include <algorithm>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace kelvane::dshow {
namespace {

void KeepCallersBytes(void*, std::uint8_t*) {}

// libswscale cuts a picture into bands of rows for its threads. Into a format with fewer chroma rows
// than luma rows (4:2:0), the chroma rows at the cut come out wrong (a seam across the picture), so
// such conversions keep one thread; the others give the single thread's bytes. `cap` 0: no cap.
int ThreadsFor(AVPixelFormat destination, int cap = 0) {
  const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(destination);
  if (!described || described->log2_chroma_h != 0) return 1;
  return cap > 0 ? std::min(cap, CodecThreadCount()) : CodecThreadCount();
}

// Shows the caller's planes as a frame. The frame must hold a buffer reference, or libswscale would
// copy the picture before converting it: this one refers to the caller's bytes and never frees them.
bool WrapPlanes(AVFrame& frame, const PictureScaler::Layout& layout, const std::uint8_t* const planes[4],
                const int strides[4]) {
  av_frame_unref(&frame);
  frame.format = layout.format;
  frame.width = layout.width;
  frame.height = layout.height;
  frame.buf[0] = av_buffer_create(const_cast<std::uint8_t*>(planes[0]), 1, &KeepCallersBytes, nullptr, 0);
  if (!frame.buf[0]) return false;
  for (int plane = 0; plane < 4; ++plane) {
    frame.data[plane] = const_cast<std::uint8_t*>(planes[plane]);
    frame.linesize[plane] = strides[plane];
  }
  return true;
}

}  // namespace

bool PictureScaler::Prepare(const Layout& source, const Layout& destination, int flags, int threads) {
  if (context_ && source == source_ && destination == destination_ && flags == flags_ && threads == threads_)
    return true;
  Reset();
  ScaleContextPtr context(sws_alloc_context());
  if (!context) return false;
  SwsContext* made = context.get();
  if (av_opt_set_int(made, "srcw", source.width, 0) < 0 || av_opt_set_int(made, "srch", source.height, 0) < 0 ||
      av_opt_set_int(made, "src_format", source.format, 0) < 0 ||
      av_opt_set_int(made, "dstw", destination.width, 0) < 0 ||
      av_opt_set_int(made, "dsth", destination.height, 0) < 0 ||
      av_opt_set_int(made, "dst_format", destination.format, 0) < 0 ||
      av_opt_set_int(made, "sws_flags", flags, 0) < 0 ||
      av_opt_set_int(made, "threads", ThreadsFor(destination.format, threads), 0) < 0)
    return false;
  if (sws_init_context(made, nullptr, nullptr) < 0) return false;
  sourceFrame_.reset(av_frame_alloc());
  destinationFrame_.reset(av_frame_alloc());
  if (!sourceFrame_ || !destinationFrame_) return false;
  context_ = std::move(context);
  source_ = source;
  destination_ = destination;
  flags_ = flags;
  threads_ = threads;
  return true;
}

bool PictureScaler::Scale(const std::uint8_t* const source[4], const int sourceStrides[4],
                          std::uint8_t* const destination[4], const int destinationStrides[4]) {
  if (!context_) return false;
  const bool wrapped = WrapPlanes(*sourceFrame_, source_, source, sourceStrides) &&
                       WrapPlanes(*destinationFrame_, destination_, destination, destinationStrides);
  const bool scaled = wrapped && sws_scale_frame(context_.get(), destinationFrame_.get(), sourceFrame_.get()) >= 0;
  av_frame_unref(sourceFrame_.get());
  av_frame_unref(destinationFrame_.get());
  return scaled;
}

bool PictureScaler::SplitsBetweenThreads(AVPixelFormat destination) { return ThreadsFor(destination) > 1; }

void PictureScaler::Reset() {
  context_.reset();
  sourceFrame_.reset();
  destinationFrame_.reset();
  source_ = {};
  destination_ = {};
  flags_ = 0;
}

}  // namespace kelvane::dshow
