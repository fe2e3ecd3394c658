// The process-wide date pattern used to show datecodes in the list, the info panel and scene texts.
#pragma once

#include <QString>

namespace kelvane {

// " ddddd tt" until the program sets the user's FormatAfficherDatecode value.
inline constexpr const char* kDefaultDisplayDatecodeFormat = " ddddd tt";

QString DisplayDatecodeFormat();
void SetDisplayDatecodeFormat(const QString& pattern);

}  // namespace kelvane
