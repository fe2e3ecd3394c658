// File Source (Async.): loads a file and offers its bytes to the splitter connected to it.
#pragma once

#include <memory>
#include <string>

#include "dshow/graph/base_filter.h"
#include "formats/byte_source.h"

namespace kelvane::dshow {

// What a pin upstream of a parser offers: random access to the bytes of a stream.
class ByteStreamProvider {
 public:
  virtual ~ByteStreamProvider() = default;
  virtual std::shared_ptr<ByteSource> OpenByteStream() = 0;
};

class FileSourceFilter final : public BaseFilter, public ByteStreamProvider {
 public:
  FileSourceFilter();

  // Opens the file for reading; E_FAIL (with the reason kept in lastError()) when it cannot be.
  HRESULT Load(const std::string& path);
  const std::string& fileName() const { return path_; }
  std::string lastError() const override { return lastError_; }
  int lastSystemError() const override { return lastSystemError_; }

  HRESULT CheckMediaType(Pin& pin, const MediaType& type) override;
  HRESULT GetMediaType(Pin& pin, int position, MediaType& type) override;
  std::shared_ptr<ByteSource> OpenByteStream() override { return source_; }

 private:
  std::string path_;
  std::string lastError_;
  int lastSystemError_ = 0;
  std::shared_ptr<ByteSource> source_;
  FourCC subtype_ = 0;
};

}  // namespace kelvane::dshow
