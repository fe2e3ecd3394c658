// The usage text of kelvane-cli.
#include <ostream>

#include "cli/cli_commands.h"

namespace kelvane::cli {

void PrintUsage(std::ostream& out) {
  out << "Usage: kelvane-cli COMMAND [ARGUMENTS]\n"
         "\n"
         "Commands:\n"
         "  riff FILE        the RIFF structure report of an AVI file, as plain text\n"
         "  frames FILE.dv   one line per DV frame of a raw DV file, fields separated by tabs:\n"
         "                   frame, datecode, timecode, aspect, system, audio\n"
         "  help             this text\n"
         "\n"
         "Exit status: 0 success, 1 a file could not be read, 2 usage error.\n";
}

}  // namespace kelvane::cli
