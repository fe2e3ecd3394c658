// Media type matching, field access and builders.
#include "dshow/graph/media_type.h"

#include <cmath>

namespace kelvane::dshow {

// `this` is the pattern and `other` the full type. An Any major or subtype, a None format type and
// an empty format block match anything, and every field that is set must be equal. The match is
// not symmetric: the pattern Video/Any matches Video/dvsd, but Video/dvsd as a pattern refuses
// Video/Any.
bool MediaType::matchesPartial(const MediaType& other) const {
  if (major != MajorType::Any && major != other.major) return false;
  if (subtype != Subtype::Any && subtype != other.subtype) return false;
  if (formatType != FormatType::None && formatType != other.formatType) return false;
  if (!format.empty() && format != other.format) return false;
  return true;
}

// Each accessor reads one little-endian field of the format block at its fixed offset. describe
// only calls them once the block is long enough for its kind.
std::int32_t MediaType::videoWidth() const { return ReadLE32Signed(format, VideoInfoField::Width); }
std::int32_t MediaType::videoHeight() const { return ReadLE32Signed(format, VideoInfoField::Height); }
std::int64_t MediaType::avgTimePerFrame() const {
  return static_cast<std::int64_t>(ReadLE64(format, VideoInfoField::AvgTimePerFrame));
}
std::uint16_t MediaType::waveFormatTag() const { return ReadLE16(format, WaveFormatField::FormatTag); }
std::uint16_t MediaType::channels() const { return ReadLE16(format, WaveFormatField::Channels); }
std::uint32_t MediaType::samplesPerSecond() const { return ReadLE32(format, WaveFormatField::SamplesPerSec); }
std::uint16_t MediaType::bitsPerSample() const { return ReadLE16(format, WaveFormatField::BitsPerSample); }
std::uint16_t MediaType::blockAlign() const { return ReadLE16(format, WaveFormatField::BlockAlign); }
std::uint32_t MediaType::avgBytesPerSecond() const { return ReadLE32(format, WaveFormatField::AvgBytesPerSec); }

// Values outside the listed enumerators give "?".
const char* MajorTypeName(MajorType major) {
  switch (major) {
    case MajorType::Any: return "Any";
    case MajorType::Video: return "Video";
    case MajorType::Audio: return "Audio";
    case MajorType::Interleaved: return "Interleaved";
    case MajorType::Stream: return "Stream";
  }
  return "?";
}

// Dimensions are added only when the block holds a full VideoInfo header, and audio facts only
// when it has at least 16 bytes, so a short or empty block yields just "Video/dvsd".
std::string MediaType::describe() const {
  std::string text = MajorTypeName(major);
  text += "/" + (subtype == Subtype::Any ? std::string("Any") : FourCCToPrintable(subtype));
  if (major == MajorType::Video && format.size() >= kVideoInfoHeaderSize)
    text += " " + std::to_string(videoWidth()) + "x" + std::to_string(videoHeight());
  if (major == MajorType::Audio && format.size() >= 16)
    text += " " + std::to_string(samplesPerSecond()) + "Hz " + std::to_string(bitsPerSample()) + "bit " +
            std::to_string(channels()) + "ch";
  return text;
}

MediaType MakeVideoType(FourCC subtype, std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                        std::uint32_t sizeImage, std::int64_t avgTimePerFrame,
                        std::span<const std::uint8_t> extraAfterBitmapHeader) {
  MediaType type;
  type.major = MajorType::Video;
  type.subtype = subtype;
  type.formatType = FormatType::VideoInfo;
  // The block starts zero-filled, so every field not written below stays 0. The extra bytes go
  // right after the header.
  type.format.assign(kVideoInfoHeaderSize + extraAfterBitmapHeader.size(), 0);
  std::span<std::uint8_t> block(type.format);
  // The bit rate is bits per frame times frames per second. 320x240 RGB24 has sizeImage 230400,
  // and at avgTimePerFrame 400000 (25 frames a second) that gives 230400*8*25 = 46080000. With no
  // period or no size, the field stays 0.
  if (avgTimePerFrame > 0 && sizeImage > 0)
    WriteLE32(block, VideoInfoField::BitRate,
              static_cast<std::uint32_t>(std::llround(sizeImage * 8.0 * 10000000.0 / static_cast<double>(avgTimePerFrame))));
  WriteLE64(block, VideoInfoField::AvgTimePerFrame, static_cast<std::uint64_t>(avgTimePerFrame));
  WriteLE32(block, VideoInfoField::BitmapInfoHeader, 40);
  WriteLE32(block, VideoInfoField::Width, static_cast<std::uint32_t>(width));
  WriteLE32(block, VideoInfoField::Height, static_cast<std::uint32_t>(height));
  WriteLE16(block, VideoInfoField::BitmapInfoHeader + 12, 1);  // planes
  WriteLE16(block, VideoInfoField::BitCount, bitCount);
  // RGB subtypes write compression 0 and get fixed-size samples. Any other subtype writes its
  // FourCC as the compression and leaves samples variable.
  const bool rgb = subtype == Subtype::Rgb24 || subtype == Subtype::Rgb32;
  WriteLE32(block, VideoInfoField::Compression, rgb ? 0u : subtype);
  WriteLE32(block, VideoInfoField::SizeImage, sizeImage);
  std::copy(extraAfterBitmapHeader.begin(), extraAfterBitmapHeader.end(), type.format.begin() + kVideoInfoHeaderSize);
  type.fixedSizeSamples = rgb;
  type.sampleSize = sizeImage;
  return type;
}

MediaType MakeRgb24VideoType(std::int32_t width, std::int32_t height, std::int64_t avgTimePerFrame) {
  // The size is three bytes a pixel with no row padding, computed in 32 bits: 320x240 gives
  // 230400.
  const auto sizeImage = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height) * 3u;
  return MakeVideoType(Subtype::Rgb24, width, height, 24, sizeImage, avgTimePerFrame);
}

MediaType MakePcmAudioType(std::uint16_t channels, std::uint32_t samplesPerSecond, std::uint16_t bitsPerSample) {
  MediaType type;
  type.major = MajorType::Audio;
  type.subtype = Subtype::Pcm;
  type.formatType = FormatType::WaveFormatEx;
  type.format.assign(kWaveFormatExSize, 0);
  std::span<std::uint8_t> block(type.format);
  // Bytes per sample are rounded up, then multiplied by the channels. Two channels of 16 bits give
  // 4, and at 48000 Hz AvgBytesPerSec is then 192000; 12-bit mono gives 2.
  const auto blockAlign = static_cast<std::uint16_t>(channels * ((bitsPerSample + 7) / 8));
  WriteLE16(block, WaveFormatField::FormatTag, kWaveFormatPcm);
  WriteLE16(block, WaveFormatField::Channels, channels);
  WriteLE32(block, WaveFormatField::SamplesPerSec, samplesPerSecond);
  WriteLE32(block, WaveFormatField::AvgBytesPerSec, samplesPerSecond * blockAlign);
  WriteLE16(block, WaveFormatField::BlockAlign, blockAlign);
  WriteLE16(block, WaveFormatField::BitsPerSample, bitsPerSample);
  type.fixedSizeSamples = true;
  type.sampleSize = blockAlign;
  return type;
}

MediaType MakeInterleavedDvType(std::span<const std::uint8_t> dvInfo) {
  MediaType type;
  type.major = MajorType::Interleaved;
  type.subtype = Subtype::Dvsd;
  type.formatType = FormatType::DvInfo;
  // The DV info block is copied as given, and the sample size and fixed-size flag are not set
  // here.
  type.format.assign(dvInfo.begin(), dvInfo.end());
  return type;
}

std::int64_t FramePeriodFromScaleRate(std::uint32_t scale, std::uint32_t rate) {
  // A zero rate yields 0 rather than dividing by zero. Otherwise the result is scale/rate seconds
  // in 100 ns units, rounded: 1/25 gives 400000 and 1001/30000 gives 333667.
  if (rate == 0) return 0;
  return static_cast<std::int64_t>(std::llround(static_cast<double>(scale) * 10000000.0 / rate));
}

}  // namespace kelvane::dshow
