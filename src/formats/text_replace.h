// Case-insensitive replacement of a placeholder code ("%D1", "%T", ...) by its value in a template text.
#pragma once

#include <string>
#include <string_view>

namespace kelvane {

// Every occurrence of `code` in `text`, matched ignoring ASCII case, becomes `value`. Scanning resumes
// after the inserted value, so a value is never searched again. An empty code leaves the text as it is.
std::string ReplaceAllNoCase(std::string_view text, std::string_view code, std::string_view value);

// The same, written into `result` (cleared first, its capacity kept) for callers that run once per frame.
// `result` must not be the storage `text` views.
void ReplaceAllNoCaseInto(std::string_view text, std::string_view code, std::string_view value, std::string& result);

}  // namespace kelvane
