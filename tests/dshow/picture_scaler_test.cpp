// The threaded scaler gives the bytes of libswscale's single thread, for every conversion the DV
// decoder and encoder make: bottom-up RGB rows, one field of a picture at a time, both systems.
#include "dshow/filters/picture_scaler.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace kelvane::dshow {
namespace {

// A picture in the planes of `format`, with random bytes (padding included).
FramePtr RandomPicture(AVPixelFormat format, int width, int height, std::mt19937& random) {
  FramePtr frame(av_frame_alloc());
  frame->format = format;
  frame->width = width;
  frame->height = height;
  EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
  for (int plane = 0; plane < 4 && frame->buf[plane]; ++plane)
    for (std::size_t i = 0; i < frame->buf[plane]->size; ++i) frame->buf[plane]->data[i] = static_cast<std::uint8_t>(random());
  return frame;
}

// The visible bytes of every plane, row after row.
std::vector<std::uint8_t> VisibleBytes(const AVFrame& frame) {
  const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  std::vector<std::uint8_t> bytes;
  for (int plane = 0; plane < 4 && frame.data[plane]; ++plane) {
    const bool chroma = plane == 1 || plane == 2;
    const int rows = chroma ? AV_CEIL_RSHIFT(frame.height, described->log2_chroma_h) : frame.height;
    const int width = chroma ? AV_CEIL_RSHIFT(frame.width, described->log2_chroma_w) : frame.width;
    const int rowBytes = described->nb_components == 3 && !(described->flags & AV_PIX_FMT_FLAG_PLANAR) ? width * 3 : width;
    for (int y = 0; y < rows; ++y)
      bytes.insert(bytes.end(), frame.data[plane] + y * frame.linesize[plane],
                   frame.data[plane] + y * frame.linesize[plane] + rowBytes);
  }
  return bytes;
}

TEST(PictureScaler, GivesTheBytesOfASingleThread) {
  std::mt19937 random(5);
  const struct {
    AVPixelFormat from;
    int fromHeight;
    AVPixelFormat to;
    int toHeight;
    bool byField;  // one field at a time, as the encoder scales to the other system
    int flags;
  } cases[] = {
      {AV_PIX_FMT_YUV420P, 576, AV_PIX_FMT_BGR24, 576, false, SWS_BILINEAR},  // PAL decoding
      {AV_PIX_FMT_YUV411P, 480, AV_PIX_FMT_BGR24, 480, false, SWS_BILINEAR},  // NTSC decoding
      {AV_PIX_FMT_BGR24, 480, AV_PIX_FMT_YUV411P, 480, false, SWS_BILINEAR},  // NTSC encoding
      {AV_PIX_FMT_BGR24, 576, AV_PIX_FMT_YUV420P, 576, false, SWS_BILINEAR},  // PAL encoding
      {AV_PIX_FMT_BGR24, 576, AV_PIX_FMT_YUV411P, 480, true, SWS_BICUBIC},    // PAL to NTSC
      {AV_PIX_FMT_BGR24, 480, AV_PIX_FMT_YUV420P, 576, true, SWS_BICUBIC},    // NTSC to PAL
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.from << ", " << c.fromHeight << " rows to format " << c.to << ", "
                                    << c.toHeight << " rows");
    const FramePtr source = RandomPicture(c.from, 720, c.fromHeight, random);
    const FramePtr expected = RandomPicture(c.to, 720, c.toHeight, random);
    const FramePtr threaded = RandomPicture(c.to, 720, c.toHeight, random);
    const int fields = c.byField ? 2 : 1;
    const bool rgbSource = c.from == AV_PIX_FMT_BGR24;
    const bool rgbDestination = c.to == AV_PIX_FMT_BGR24;
    const ScaleContextPtr single(sws_getContext(720, c.fromHeight / fields, c.from, 720, c.toHeight / fields, c.to,
                                                c.flags, nullptr, nullptr, nullptr));
    ASSERT_TRUE(single);
    PictureScaler scaler;
    ASSERT_TRUE(scaler.Prepare({720, c.fromHeight / fields, c.from}, {720, c.toHeight / fields, c.to}, c.flags));
    for (int field = 0; field < fields; ++field) {
      // RGB pictures are walked bottom-up, as the filters hold them.
      const std::uint8_t* from[4] = {};
      int fromStrides[4] = {};
      for (int plane = 0; plane < 4 && source->data[plane]; ++plane) {
        const int stride = source->linesize[plane];
        from[plane] = rgbSource ? source->data[plane] + stride * (c.fromHeight - 1 - field) : source->data[plane] + stride * field;
        fromStrides[plane] = (rgbSource ? -stride : stride) * fields;
      }
      for (AVFrame* into : {expected.get(), threaded.get()}) {
        std::uint8_t* to[4] = {};
        int toStrides[4] = {};
        for (int plane = 0; plane < 4 && into->data[plane]; ++plane) {
          const int stride = into->linesize[plane];
          to[plane] = rgbDestination ? into->data[plane] + stride * (c.toHeight - 1 - field) : into->data[plane] + stride * field;
          toStrides[plane] = (rgbDestination ? -stride : stride) * fields;
        }
        if (into == expected.get())
          ASSERT_EQ(sws_scale(single.get(), from, fromStrides, 0, c.fromHeight / fields, to, toStrides), c.toHeight / fields);
        else
          ASSERT_TRUE(scaler.Scale(from, fromStrides, to, toStrides));
      }
    }
    EXPECT_EQ(VisibleBytes(*threaded), VisibleBytes(*expected));
  }
}

}  // namespace
}  // namespace kelvane::dshow
