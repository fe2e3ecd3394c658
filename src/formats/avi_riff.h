// AVI RIFF structure: the one-pass walk that tells whether a file is a readable AVI and lists its streams.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_source.h"
#include "le_bytes.h"

namespace kelvane {

class RiffListWalk;

namespace RiffId {
inline constexpr FourCC Riff = MakeFourCC("RIFF");
inline constexpr FourCC List = MakeFourCC("LIST");
inline constexpr FourCC Hdrl = MakeFourCC("hdrl");
inline constexpr FourCC Strl = MakeFourCC("strl");
inline constexpr FourCC Odml = MakeFourCC("odml");
inline constexpr FourCC Movi = MakeFourCC("movi");
inline constexpr FourCC Avih = MakeFourCC("avih");
inline constexpr FourCC Strh = MakeFourCC("strh");
inline constexpr FourCC Strf = MakeFourCC("strf");
inline constexpr FourCC Indx = MakeFourCC("indx");
inline constexpr FourCC Idx1 = MakeFourCC("idx1");
inline constexpr FourCC Dmlh = MakeFourCC("dmlh");
inline constexpr FourCC Vids = MakeFourCC("vids");
inline constexpr FourCC Auds = MakeFourCC("auds");
inline constexpr FourCC Iavs = MakeFourCC("iavs");
inline constexpr FourCC Dvsd = MakeFourCC("dvsd");
}  // namespace RiffId

// Sizes of the standard structures the walk keeps.
inline constexpr std::size_t kStreamHeaderSize = 56;      // AVISTREAMHEADER body
inline constexpr std::size_t kKeptFormatSize = 84;        // BITMAPINFOHEADER + DVINFO and more
inline constexpr std::size_t kStreamIndexHeaderSize = 88;  // OpenDML super index header
inline constexpr std::size_t kBitmapInfoHeaderSize = 40;
inline constexpr std::size_t kWaveFormatExSize = 18;
inline constexpr std::size_t kDvInfoSize = 32;
inline constexpr std::size_t kOpenDmlHeaderSize = 248;

// Offsets inside the stream header.
namespace StreamHeaderField {
inline constexpr std::size_t Type = 0;
inline constexpr std::size_t Handler = 4;
inline constexpr std::size_t Scale = 20;
inline constexpr std::size_t Rate = 24;
}  // namespace StreamHeaderField

inline constexpr std::size_t kBitmapCompressionOffset = 16;

// True for the DV compression codes that a DVINFO block may follow ("dvsd", "dsvd", "csvd", any case).
bool IsDvCompressionWithDvInfo(FourCC compression);

// One stream of the file: its header, the start of its format chunk, and its index header if any.
struct TAvistream {
  std::array<std::uint8_t, kStreamHeaderSize> header{};
  std::array<std::uint8_t, kKeptFormatSize> format{};
  std::size_t formatLength = 0;  // bytes of `format` that came from the file
  std::array<std::uint8_t, kStreamIndexHeaderSize> indexHeader{};
  bool hasIndexHeader = false;

  FourCC type() const { return ReadLE32(header, StreamHeaderField::Type); }
  FourCC handler() const { return ReadLE32(header, StreamHeaderField::Handler); }
  std::uint32_t scale() const { return ReadLE32(header, StreamHeaderField::Scale); }
  std::uint32_t rate() const { return ReadLE32(header, StreamHeaderField::Rate); }
};

// Walks a file's RIFF structure once. A file that is not a readable AVI gives valid() == false;
// only a file that cannot be opened raises (FileOpenError).
class TAviParam {
 public:
  explicit TAviParam(const std::string& fileName);
  TAviParam(ByteSource& source, std::string fileName);
  virtual ~TAviParam() = default;

  const std::string& fileName() const { return fileName_; }
  bool valid() const { return valid_; }
  bool openDml() const { return openDml_; }
  const std::vector<TAvistream>& streams() const { return streams_; }
  int firstAudioStream() const { return firstAudioStream_; }
  int firstVideoStream() const { return firstVideoStream_; }

  // Codec of the first video stream: its handler, else its format's compression, else "####".
  FourCC videoCodecCode() const;
  std::string videoCodec() const;

 private:
  void walk(ByteSource& source);
  bool walkRiffBody(RiffListWalk walk);
  bool walkHeaderList(RiffListWalk walk);
  void walkStreamList(RiffListWalk walk);

  std::string fileName_;
  bool valid_ = false;
  bool openDml_ = false;
  std::vector<TAvistream> streams_;
  int firstAudioStream_ = -1;
  int firstVideoStream_ = -1;
};

// The record's friendlier name for the same walk.
class TFriendlyAviParam : public TAviParam {
 public:
  using TAviParam::TAviParam;
};

}  // namespace kelvane
