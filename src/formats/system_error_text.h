// The system's reason for a failed file operation, in the program's language.
#pragma once

#include <string>
#include <system_error>

namespace kelvane {

// The French text of an errno value ("Permission non accordée", "Aucun espace disponible sur le
// périphérique"), the words the system itself uses in French; the system's own text for a value
// the program does not know. UTF-8.
std::string SystemErrorText(int errorNumber);
std::string SystemErrorText(const std::error_code& error);

}  // namespace kelvane
