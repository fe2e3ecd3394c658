// Opening the paths of a command line into a video list, as the window opens them.
#pragma once

#include <QString>
#include <ostream>
#include <vector>

namespace kelvane {
class TFichierListbox2;
class TaviFichier;
}

namespace kelvane::cli {

// Files named are listed whatever their extension; folders (recursively) and ".txt" playlists give
// their ".avi" files. Missing paths and unreadable files are reported on `err`; the status is 0, or 1
// when one was reported.
int OpenIntoList(TFichierListbox2& list, const std::vector<QString>& paths, std::ostream& err);

// The video records of the list, in list order.
std::vector<const TaviFichier*> ListedVideos(const TFichierListbox2& list);

}  // namespace kelvane::cli
