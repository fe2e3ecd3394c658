// Renaming a file without ever replacing another one.
#pragma once

#include <filesystem>
#include <system_error>

namespace kelvane {

// Renames `from` to `to` when nothing is at `to`; an existing destination gives
// std::errc::file_exists and both files stay as they were. The same file under another spelling of
// its name (a case change on a case-insensitive file system) is renamed.
std::error_code RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace kelvane
