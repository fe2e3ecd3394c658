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
         "  graph BUILDER SOURCE [DESTINATION] [--ntsc] [--shift-hours H] [--wide|--narrow]\n"
         "                   [--from FRAME] [--to FRAME]\n"
         "                   build one conversion, scan, cut or sound graph and run it; builders:\n"
         "                   ToType1 ToType2 RepairType2 RecompressType2 HeaderRewrite StandardType1\n"
         "                   StandardType2 IncrustType1 IncrustType2 ScanByDate ScanForSrt ScanByContent\n"
         "                   ExtractAudio CutType1 CutType2\n"
         "  info [--json] PATH...\n"
         "                   the facts of AVI files as the info panel shows them, sorted by datecode;\n"
         "                   folders are walked for .avi files, .txt playlists are read\n"
         "  run COMMAND [--param VALUE] [--yes | --no] [--set ScriptName=Value]... PATH...\n"
         "                   run a command of the program on the files, folders and playlists given,\n"
         "                   as the window runs it (questions answered by --yes or --no, else asked\n"
         "                   here); prints the list's files afterwards; --set changes a setting for\n"
         "                   this run only; run ExportCSV or ExportExcel --param FILE PATH... exports\n"
         "                   the list of the files given (the Selected columns) to FILE\n"
         "  commands FILE... each command of the program with whether it is enabled and visible\n"
         "                   for each file\n"
         "  settings [--set ScriptName=Value]...\n"
         "                   the commands' settings, as stored for the program (--set stores them)\n"
         "  help             this text\n"
         "\n"
         "Exit status: 0 success, 1 a file could not be read, 2 usage error.\n";
}

}  // namespace kelvane::cli
