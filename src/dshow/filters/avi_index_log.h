// What the AVI Splitter tells the kelvane.avi debug channel of the chunk list it read.
#pragma once

#include <string>

#include "dshow/graph/log_categories.h"
#include "formats/avi_index.h"

namespace kelvane::dshow {

// Where the chunk list came from (an index, or a walk of the movi lists), which index was
// rejected, the damage found and each stream's chunk count; or why the file could not be read.
void LogAviIndex(const std::string& filterName, const AviFileIndex& index);

}  // namespace kelvane::dshow
