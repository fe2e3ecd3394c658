// The debug channels of the filter-graph layer and the texts they share.
#include "dshow/graph/log_categories.h"

#include <cstdio>

#include "dshow/graph/base_filter.h"

namespace kelvane::dshow {

// Debug messages are off until a rule switches them on: a run that is not being looked at pays
// only for the category's check.
Q_LOGGING_CATEGORY(GraphLog, "kelvane.graph", QtInfoMsg)
Q_LOGGING_CATEGORY(AviLog, "kelvane.avi", QtInfoMsg)

namespace {

const char* FormatTypeName(FormatType format) {
  switch (format) {
    case FormatType::None: return "no format";
    case FormatType::VideoInfo: return "VideoInfo";
    case FormatType::WaveFormatEx: return "WaveFormatEx";
    case FormatType::DvInfo: return "DvInfo";
  }
  return "?";
}

}  // namespace

std::string ResultCodeText(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
  return text;
}

std::string PinLogName(const Pin& pin) { return pin.filter().name() + "." + pin.name(); }

std::string MediaTypeLogText(const MediaType& type) {
  std::string text = MajorTypeName(type.major);
  text += "/" + (type.subtype == Subtype::Any ? std::string("Any") : FourCCToPrintable(type.subtype));
  text += " ";
  text += FormatTypeName(type.formatType);
  if (type.formatType == FormatType::VideoInfo && type.format.size() >= kVideoInfoHeaderSize) {
    text += " " + std::to_string(type.videoWidth()) + "x" + std::to_string(type.videoHeight());
    if (type.avgTimePerFrame() > 0) {
      char rate[32];
      std::snprintf(rate, sizeof rate, " %.3ffps", 10000000.0 / static_cast<double>(type.avgTimePerFrame()));
      text += rate;
    }
  } else if (type.formatType == FormatType::WaveFormatEx && type.format.size() >= 16) {
    text += " tag " + std::to_string(type.waveFormatTag()) + " " + std::to_string(type.samplesPerSecond()) + "Hz " +
            std::to_string(type.bitsPerSample()) + "bit " + std::to_string(type.channels()) + "ch";
  } else if (!type.format.empty()) {
    text += " " + std::to_string(type.format.size()) + " bytes";
  }
  if (type.fixedSizeSamples) text += " samples of " + std::to_string(type.sampleSize) + " bytes";
  return text;
}

}  // namespace kelvane::dshow
