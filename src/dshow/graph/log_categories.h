// The debug channels of the filter-graph layer: kelvane.graph (building and running graphs) and
// kelvane.avi (how the AVI Splitter read a file); off unless switched on (QT_LOGGING_RULES, --verbose).
#pragma once

#include <QLoggingCategory>
#include <string>

#include "dshow/graph/hresult.h"
#include "dshow/graph/media_type.h"

namespace kelvane::dshow {

class Pin;

Q_DECLARE_LOGGING_CATEGORY(GraphLog)
Q_DECLARE_LOGGING_CATEGORY(AviLog)

// A result code as it is looked up: "0x80040207".
std::string ResultCodeText(HRESULT result);
// A media type in one line: major type, subtype, the format block's kind and the facts it holds
// ("Video/dvsd VideoInfo 720x576 25.000fps").
std::string MediaTypeLogText(const MediaType& type);
// A pin as "filter name.pin name".
std::string PinLogName(const Pin& pin);

}  // namespace kelvane::dshow
