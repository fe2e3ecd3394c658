// Media types: major type, subtype and the format block with the real VIDEOINFOHEADER, WAVEFORMATEX or DVINFO bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/le_bytes.h"

namespace kelvane::dshow {

enum class MajorType { Any, Video, Audio, Interleaved, Stream };

// Subtypes are four-character codes ("dvsd", "MJPG"); a few have names of their own.
namespace Subtype {
inline constexpr FourCC Any = 0;
inline constexpr FourCC Dvsd = MakeFourCC("dvsd");
inline constexpr FourCC Rgb24 = MakeFourCC("RGB3");  // uncompressed 24-bit, bottom-up rows of blue, green, red
inline constexpr FourCC Rgb32 = MakeFourCC("RGB4");  // uncompressed 32-bit, bottom-up rows of blue, green, red, unused
inline constexpr FourCC Yuy2 = MakeFourCC("YUY2");
inline constexpr FourCC Uyvy = MakeFourCC("UYVY");
inline constexpr FourCC I420 = MakeFourCC("I420");
inline constexpr FourCC Pcm = MakeFourCC("PCM ");    // WAVE_FORMAT_PCM
inline constexpr FourCC Wave = MakeFourCC("WAVE");   // a stream holding a whole WAVE file
inline constexpr FourCC Avi = MakeFourCC("AVI ");    // a stream holding a whole AVI file
}  // namespace Subtype

enum class FormatType { None, VideoInfo, WaveFormatEx, DvInfo };

// Field offsets of the structures the format blocks hold.
namespace VideoInfoField {
inline constexpr std::size_t SourceRect = 0;
inline constexpr std::size_t TargetRect = 16;
inline constexpr std::size_t BitRate = 32;
inline constexpr std::size_t BitErrorRate = 36;
inline constexpr std::size_t AvgTimePerFrame = 40;
inline constexpr std::size_t BitmapInfoHeader = 48;
inline constexpr std::size_t Width = 52;
inline constexpr std::size_t Height = 56;
inline constexpr std::size_t BitCount = 62;
inline constexpr std::size_t Compression = 64;
inline constexpr std::size_t SizeImage = 68;
}  // namespace VideoInfoField
inline constexpr std::size_t kVideoInfoHeaderSize = 88;

namespace WaveFormatField {
inline constexpr std::size_t FormatTag = 0;
inline constexpr std::size_t Channels = 2;
inline constexpr std::size_t SamplesPerSec = 4;
inline constexpr std::size_t AvgBytesPerSec = 8;
inline constexpr std::size_t BlockAlign = 12;
inline constexpr std::size_t BitsPerSample = 14;
}  // namespace WaveFormatField
inline constexpr std::size_t kWaveFormatExSize = 18;
inline constexpr std::uint16_t kWaveFormatPcm = 1;

inline constexpr std::size_t kDvInfoSize = 32;

struct MediaType {
  MajorType major = MajorType::Any;
  FourCC subtype = Subtype::Any;
  FormatType formatType = FormatType::None;
  std::vector<std::uint8_t> format;
  bool fixedSizeSamples = false;
  std::uint32_t sampleSize = 0;

  // True when every field this type leaves open (Any, None, empty) is ignored and the rest match `other`.
  bool matchesPartial(const MediaType& other) const;
  bool operator==(const MediaType& other) const = default;

  // Video: fields of the VIDEOINFOHEADER (0 when the block is too short).
  std::int32_t videoWidth() const;
  std::int32_t videoHeight() const;  // as stored: positive for bottom-up rows
  std::int64_t avgTimePerFrame() const;
  // Audio: fields of the WAVEFORMATEX (0 when the block is too short).
  std::uint16_t waveFormatTag() const;
  std::uint16_t channels() const;
  std::uint32_t samplesPerSecond() const;
  std::uint16_t bitsPerSample() const;
  std::uint16_t blockAlign() const;
  std::uint32_t avgBytesPerSecond() const;

  std::string describe() const;  // for messages and `kelvane-cli probe`
};

// Builders for the types the program's filters offer.
MediaType MakeVideoType(FourCC subtype, std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                        std::uint32_t sizeImage, std::int64_t avgTimePerFrame,
                        std::span<const std::uint8_t> extraAfterBitmapHeader = {});
MediaType MakeRgb24VideoType(std::int32_t width, std::int32_t height, std::int64_t avgTimePerFrame);
MediaType MakePcmAudioType(std::uint16_t channels, std::uint32_t samplesPerSecond, std::uint16_t bitsPerSample);
MediaType MakeInterleavedDvType(std::span<const std::uint8_t> dvInfo);

// The media-time period of a frame rate given as scale / rate (100 ns units), 0 when the rate is 0.
std::int64_t FramePeriodFromScaleRate(std::uint32_t scale, std::uint32_t rate);

const char* MajorTypeName(MajorType major);

}  // namespace kelvane::dshow
