// The usage text of kelvane-cli.
#include <ostream>

#include "cli/cli_commands.h"

namespace kelvane::cli {

void PrintUsage(std::ostream& out) {
  out << "Usage: kelvane-cli COMMAND [ARGUMENTS]\n"
         "\n"
         "Commands:\n"
         "  riff FILE        the RIFF structure report of an AVI file, as plain text\n"
         "  frames FILE      one line per DV frame of a raw DV file or a DV AVI file (type 1 or 2),\n"
         "                   fields separated by tabs: frame, datecode, timecode, aspect, system, audio\n"
         "  probe FILE       the media probe of a file: stream formats, durations, first frame\n"
         "  help             this text\n"
         "\n"
         "Exit status: 0 success, 1 a file could not be read, 2 usage error.\n";
}

}  // namespace kelvane::cli
