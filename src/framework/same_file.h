// Whether a destination names its own source: the same file through links, other names or a linked folder.
#pragma once

#include <filesystem>

namespace kelvane {

// True when writing `destination` would replace `source`: both name the same file (device and
// inode, links followed), or a destination not there yet (a dangling link, written through) would
// be made at the source's place once its folder is resolved.
bool IsSameFile(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace kelvane
