// FFmpeg loaded when first used: every FFmpeg function the program calls is defined here and forwards to the library opened then.
//
// Linked directly, FFmpeg's libraries and the hundred libraries they need are mapped and relocated at
// every start of the program, which costs more than opening a folder of videos. Only conversions, sound
// and non-DV sources use them; so the program is not linked with them, and these definitions open
// the library on their first call. They are hidden (this file is built with hidden visibility), so the
// libraries' own calls between one another never land here.
#include <dlfcn.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

enum Library { Avutil, Avcodec, Avformat, Swscale, Swresample, LibraryCount };

// The libraries of the FFmpeg version the program was built with.
constexpr std::array<const char*, LibraryCount> kLibraryNames = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
};

// Where a test has the libraries looked for instead of the system's usual places, to see how a
// missing or broken library is told (the program itself never sets it).
constexpr const char* kTestLibraryFolderVariable = "KELVANE_TEST_FFMPEG_FOLDER";

// A library that cannot be opened, or lacks a function, fails the operation that needed it with a
// message naming it; the program goes on (or kelvane-cli ends with an error status), never aborts.
[[noreturn]] void MissingFfmpeg(const std::string& what, const char* detail) {
  throw std::runtime_error("Impossible de charger la bibliothèque " + what + " : " +
                           (detail ? detail : "erreur inconnue"));
}

// The library's handle, opened on the first call; nullptr with the loader's reason when it cannot be.
// A failure is not remembered: every later use tries again and tells it again.
void* OpenLibrary(Library library, std::string& failure) {
  static std::mutex mutex;
  static std::array<void*, LibraryCount> handles{};
  std::lock_guard lock(mutex);
  if (!handles[library]) {
    std::string path = kLibraryNames[library];
    if (const char* folder = std::getenv(kTestLibraryFolderVariable); folder && *folder)
      path = std::string(folder) + "/" + path;
    handles[library] = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handles[library]) {
      const char* reason = dlerror();
      failure = reason ? reason : "erreur inconnue";
    }
  }
  return handles[library];
}

void* LibraryHandle(Library library) {
  std::string failure;
  void* handle = OpenLibrary(library, failure);
  if (!handle) MissingFfmpeg(kLibraryNames[library], failure.c_str());
  return handle;
}

void* Resolve(Library library, const char* name) {
  void* symbol = dlsym(LibraryHandle(library), name);
  if (!symbol) MissingFfmpeg(std::string(kLibraryNames[library]) + " (" + name + ")", dlerror());
  return symbol;
}

// For the functions that free what the library made: nullptr when the library cannot be opened, for
// then it has made nothing to free (and destructors must not throw).
void* ResolveForRelease(Library library, const char* name) {
  std::string failure;
  return OpenLibrary(library, failure) ? Resolve(library, name) : nullptr;
}

}  // namespace

// Defines FFmpeg's function `name` to call the library's own, looked up once.
#define KELVANE_FFMPEG_FORWARD(library, result, name, parameters, arguments)                         \
  extern "C" result name parameters {                                                                  \
    static const auto real = reinterpret_cast<decltype(&::name)>(Resolve(library, #name)); \
    return real arguments;                                                                             \
  }

// The same for a function that frees what the library made: nothing to do when it cannot be opened.
#define KELVANE_FFMPEG_FORWARD_RELEASE(library, name, parameters, arguments)                            \
  extern "C" void name parameters {                                                                    \
    static const auto real = reinterpret_cast<decltype(&::name)>(ResolveForRelease(library, #name)); \
    if (real) real arguments;                                                                          \
  }

KELVANE_FFMPEG_FORWARD(Avutil, AVBufferRef*, av_buffer_create,
                       (uint8_t * data, size_t size, void (*release)(void* opaque, uint8_t* data), void* opaque,
                        int flags),
                       (data, size, release, opaque, flags))
KELVANE_FFMPEG_FORWARD(Avutil, AVBufferRef*, av_buffer_pool_get, (AVBufferPool * pool), (pool))
KELVANE_FFMPEG_FORWARD(Avutil, AVBufferPool*, av_buffer_pool_init, (size_t size, AVBufferRef* (*alloc)(size_t)),
                       (size, alloc))
KELVANE_FFMPEG_FORWARD_RELEASE(Avutil, av_buffer_pool_uninit, (AVBufferPool * *pool), (pool))
KELVANE_FFMPEG_FORWARD(Avutil, int, av_channel_layout_compare, (const AVChannelLayout* a, const AVChannelLayout* b),
                       (a, b))
KELVANE_FFMPEG_FORWARD(Avutil, int, av_channel_layout_copy, (AVChannelLayout * to, const AVChannelLayout* from),
                       (to, from))
KELVANE_FFMPEG_FORWARD(Avutil, void, av_channel_layout_default, (AVChannelLayout * layout, int channels),
                       (layout, channels))
KELVANE_FFMPEG_FORWARD_RELEASE(Avutil, av_channel_layout_uninit, (AVChannelLayout * layout), (layout))
KELVANE_FFMPEG_FORWARD(Avutil, AVFrame*, av_frame_alloc, (void), ())
KELVANE_FFMPEG_FORWARD_RELEASE(Avutil, av_frame_free, (AVFrame * *frame), (frame))
KELVANE_FFMPEG_FORWARD(Avutil, int, av_frame_get_buffer, (AVFrame * frame, int align), (frame, align))
KELVANE_FFMPEG_FORWARD(Avutil, int, av_frame_make_writable, (AVFrame * frame), (frame))
KELVANE_FFMPEG_FORWARD(Avutil, void, av_frame_move_ref, (AVFrame * to, AVFrame* from), (to, from))
KELVANE_FFMPEG_FORWARD_RELEASE(Avutil, av_frame_unref, (AVFrame * frame), (frame))
KELVANE_FFMPEG_FORWARD(Avutil, void*, av_mallocz, (size_t size), (size))
KELVANE_FFMPEG_FORWARD(Avutil, const AVPixFmtDescriptor*, av_pix_fmt_desc_get, (enum AVPixelFormat format), (format))
KELVANE_FFMPEG_FORWARD(Avutil, int, av_opt_set_int, (void* object, const char* name, int64_t value, int flags),
                       (object, name, value, flags))
KELVANE_FFMPEG_FORWARD(Avutil, int64_t, av_rescale, (int64_t a, int64_t b, int64_t c), (a, b, c))
KELVANE_FFMPEG_FORWARD(Avutil, int, av_strerror, (int error, char* text, size_t size), (error, text, size))

KELVANE_FFMPEG_FORWARD(Avcodec, AVPacket*, av_packet_alloc, (void), ())
KELVANE_FFMPEG_FORWARD_RELEASE(Avcodec, av_packet_free, (AVPacket * *packet), (packet))
KELVANE_FFMPEG_FORWARD_RELEASE(Avcodec, av_packet_unref, (AVPacket * packet), (packet))
KELVANE_FFMPEG_FORWARD_RELEASE(Avcodec, av_parser_close, (AVCodecParserContext * parser), (parser))
KELVANE_FFMPEG_FORWARD(Avcodec, AVCodecParserContext*, av_parser_init, (int codec), (codec))
KELVANE_FFMPEG_FORWARD(Avcodec, int, av_parser_parse2,
                       (AVCodecParserContext * parser, AVCodecContext* context, uint8_t** out, int* outSize,
                        const uint8_t* in, int inSize, int64_t pts, int64_t dts, int64_t position),
                       (parser, context, out, outSize, in, inSize, pts, dts, position))
KELVANE_FFMPEG_FORWARD(Avcodec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
KELVANE_FFMPEG_FORWARD(Avcodec, int, avcodec_default_get_encode_buffer,
                       (AVCodecContext * context, AVPacket* packet, int flags), (context, packet, flags))
KELVANE_FFMPEG_FORWARD(Avcodec, const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id))
KELVANE_FFMPEG_FORWARD(Avcodec, const AVCodec*, avcodec_find_encoder, (enum AVCodecID id), (id))
KELVANE_FFMPEG_FORWARD(Avcodec, void, avcodec_flush_buffers, (AVCodecContext * context), (context))
KELVANE_FFMPEG_FORWARD_RELEASE(Avcodec, avcodec_free_context, (AVCodecContext * *context), (context))
KELVANE_FFMPEG_FORWARD(Avcodec, enum AVMediaType, avcodec_get_type, (enum AVCodecID id), (id))
KELVANE_FFMPEG_FORWARD(Avcodec, int, avcodec_open2,
                       (AVCodecContext * context, const AVCodec* codec, AVDictionary** options),
                       (context, codec, options))
KELVANE_FFMPEG_FORWARD(Avcodec, int, avcodec_receive_frame, (AVCodecContext * context, AVFrame* frame),
                       (context, frame))
KELVANE_FFMPEG_FORWARD(Avcodec, int, avcodec_receive_packet, (AVCodecContext * context, AVPacket* packet),
                       (context, packet))
KELVANE_FFMPEG_FORWARD(Avcodec, int, avcodec_send_frame, (AVCodecContext * context, const AVFrame* frame),
                       (context, frame))
KELVANE_FFMPEG_FORWARD(Avcodec, int, avcodec_send_packet, (AVCodecContext * context, const AVPacket* packet),
                       (context, packet))

KELVANE_FFMPEG_FORWARD(Avformat, enum AVCodecID, av_codec_get_id, (const struct AVCodecTag* const* tags, unsigned int tag),
                       (tags, tag))
KELVANE_FFMPEG_FORWARD(Avformat, const struct AVCodecTag*, avformat_get_riff_audio_tags, (void), ())
KELVANE_FFMPEG_FORWARD(Avformat, const struct AVCodecTag*, avformat_get_riff_video_tags, (void), ())

KELVANE_FFMPEG_FORWARD(Swresample, int, swr_alloc_set_opts2,
                       (struct SwrContext * *context, AVChannelLayout* outLayout, enum AVSampleFormat outFormat,
                        int outRate, AVChannelLayout* inLayout, enum AVSampleFormat inFormat, int inRate,
                        int logOffset, void* logContext),
                       (context, outLayout, outFormat, outRate, inLayout, inFormat, inRate, logOffset, logContext))
KELVANE_FFMPEG_FORWARD(Swresample, int, swr_convert,
                       (struct SwrContext * context, uint8_t** out, int outCount, const uint8_t** in, int inCount),
                       (context, out, outCount, in, inCount))
KELVANE_FFMPEG_FORWARD_RELEASE(Swresample, swr_free, (struct SwrContext * *context), (context))
KELVANE_FFMPEG_FORWARD(Swresample, int, swr_get_out_samples, (struct SwrContext * context, int inSamples),
                       (context, inSamples))
KELVANE_FFMPEG_FORWARD(Swresample, int, swr_init, (struct SwrContext * context), (context))
KELVANE_FFMPEG_FORWARD(Swresample, int, swr_set_matrix, (struct SwrContext * context, const double* matrix, int stride),
                       (context, matrix, stride))

KELVANE_FFMPEG_FORWARD(Swscale, struct SwsContext*, sws_alloc_context, (void), ())
KELVANE_FFMPEG_FORWARD_RELEASE(Swscale, sws_freeContext, (struct SwsContext * context), (context))
KELVANE_FFMPEG_FORWARD(Swscale, struct SwsContext*, sws_getCachedContext,
                       (struct SwsContext * context, int sourceWidth, int sourceHeight, enum AVPixelFormat sourceFormat,
                        int width, int height, enum AVPixelFormat format, int flags, SwsFilter* sourceFilter,
                        SwsFilter* filter, const double* parameters),
                       (context, sourceWidth, sourceHeight, sourceFormat, width, height, format, flags, sourceFilter,
                        filter, parameters))
KELVANE_FFMPEG_FORWARD(Swscale, const int*, sws_getCoefficients, (int colourSpace), (colourSpace))
KELVANE_FFMPEG_FORWARD(Swscale, struct SwsContext*, sws_getContext,
                       (int sourceWidth, int sourceHeight, enum AVPixelFormat sourceFormat, int width, int height,
                        enum AVPixelFormat format, int flags, SwsFilter* sourceFilter, SwsFilter* filter,
                        const double* parameters),
                       (sourceWidth, sourceHeight, sourceFormat, width, height, format, flags, sourceFilter, filter,
                        parameters))
KELVANE_FFMPEG_FORWARD(Swscale, int, sws_init_context,
                       (struct SwsContext * context, SwsFilter* sourceFilter, SwsFilter* filter),
                       (context, sourceFilter, filter))
KELVANE_FFMPEG_FORWARD(Swscale, int, sws_scale_frame, (struct SwsContext * context, AVFrame* destination,
                                                       const AVFrame* source),
                       (context, destination, source))
KELVANE_FFMPEG_FORWARD(Swscale, int, sws_scale,
                       (struct SwsContext * context, const uint8_t* const sourceSlices[], const int sourceStrides[],
                        int sliceY, int sliceHeight, uint8_t* const destination[], const int strides[]),
                       (context, sourceSlices, sourceStrides, sliceY, sliceHeight, destination, strides))
KELVANE_FFMPEG_FORWARD(Swscale, int, sws_setColorspaceDetails,
                       (struct SwsContext * context, const int inverseTable[4], int sourceRange, const int table[4],
                        int range, int brightness, int contrast, int saturation),
                       (context, inverseTable, sourceRange, table, range, brightness, contrast, saturation))
