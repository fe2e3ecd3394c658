// Reads and patches, in place, the codec code and frame rate of an AVI file's video stream header.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "byte_source.h"
#include "le_bytes.h"

namespace kelvane {

// Lets the user interface handle its pending events during a scan; called before each chunk.
using PumpEvents = std::function<void()>;

// Absolute file offsets of the fields the patcher may change; each only when the scan found it
// and the chunk holding it is long enough.
struct AviHeaderPositions {
  std::optional<std::uint64_t> handler;      // fccHandler of the last video (or interleaved) stream header
  std::optional<std::uint64_t> scale;        // dwScale, followed by dwRate
  std::optional<std::uint64_t> compression;  // biCompression of the last video format
};

AviHeaderPositions ScanAviHeaderPositions(ByteSource& source, const PumpEvents& pumpEvents = {});

// The 4 bytes at the handler position; nothing when there is no video stream header or the
// file cannot be read.
std::optional<FourCC> ReadVideoHandler(const std::string& fileName, const PumpEvents& pumpEvents = {});

// Writes `code` at the handler and compression positions that were found. True when at least one
// write was made and none failed; false (file untouched) when the file cannot be opened for
// writing or has no video stream header.
bool WriteVideoCodec(const std::string& fileName, FourCC code, const PumpEvents& pumpEvents = {});

// Writes dwScale = round(1000000 / framesPerSecond) and dwRate = 1000000 at the scale position.
// False (file untouched) for a rate that is not a positive finite number giving a scale that fits.
bool WriteVideoRate(const std::string& fileName, double framesPerSecond, const PumpEvents& pumpEvents = {});

}  // namespace kelvane
