// Making a written file survive a power cut before something the user has is given up for it.
#pragma once

#include <filesystem>
#include <system_error>

namespace kelvane {

// Waits until the folder's entries (a rename, a new name) are on the disk.
std::error_code SyncFolderToDisk(const std::filesystem::path& folder);

// Waits until the bytes of the regular file at `path`, and its name in its folder, are on the disk.
std::error_code SyncFileToDisk(const std::filesystem::path& path);

}  // namespace kelvane
