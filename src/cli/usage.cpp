// The usage text of kelvane-cli.
#include <ostream>

#include "cli/cli_commands.h"

namespace kelvane::cli {

// Writes the help text to `out` and nothing else: it neither flushes the stream nor checks that
// the write succeeded, so a caller that needs either does it itself. The text is fixed and built
// from no table. A command, builder, option or exit status added elsewhere appears here only once
// it is typed into this literal by hand.
void PrintUsage(std::ostream& out) {
  // Adjacent string literals are joined at compile time into one string, so the whole text goes
  // out in a single insertion. Each line carries its own \n. Descriptions line up after the
  // command column, and graph, info, run and settings start theirs on the next line because their
  // names overrun it. Edits should keep that indentation so the columns stay aligned in a
  // terminal.
  out << "Usage: kelvane-cli COMMAND [ARGUMENTS]\n"
         "\n"
         "Commands:\n"
         "  riff FILE        the RIFF structure report of an AVI file, as plain text\n"
         "  frames FILE      one line per DV frame of a raw DV file or a DV AVI file (type 1 or 2),\n"
         "                   fields separated by tabs: frame, datecode, timecode, aspect, system, audio\n"
         "  probe FILE       the media probe of a file: stream formats, durations, first frame\n"
         "  graph BUILDER SOURCE [DESTINATION] [--ntsc] [--shift-hours H] [--wide|--narrow]\n"
         "                   [--from FRAME] [--to FRAME]\n"
         "                   build one conversion, scan, cut or sound graph and run it (--from and --to:\n"
         "                   the frames from FRAME up to, not including, FRAME, within the file;\n"
         "                   --shift-hours: the date shift of HeaderRewrite and of the PAL/NTSC\n"
         "                   builders StandardType1 and StandardType2; the destination may not be\n"
         "                   the source); builders:\n"
         "                   ToType1 ToType2 RepairType2 RecompressType2 HeaderRewrite StandardType1\n"
         "                   StandardType2 IncrustType1 IncrustType2 ScanByDate ScanForSrt ScanByContent\n"
         "                   ExtractAudio CutType1 CutType2\n"
         "  info [--json] PATH...\n"
         "                   the facts of AVI files as the info panel shows them, sorted by datecode;\n"
         "                   folders are walked for .avi files, .txt playlists are read\n"
         "  run COMMAND [--param VALUE] [--yes | --no] [--set ScriptName=Value]... PATH...\n"
         "                   run a command of the program on the files, folders and playlists given,\n"
         "                   as the window runs it (questions answered by --yes or --no, else asked\n"
         "                   here); the commands that work on the active file take the first file;\n"
         "                   --param is the value the window's dialog asks for (CreerScnByIntervalle\n"
         "                   without it takes the Intervalle setting); prints the list's files\n"
         "                   afterwards; --set changes a setting for this run only; run ExportCSV or\n"
         "                   ExportExcel --param FILE PATH... exports the list of the files given (the\n"
         "                   Selected columns) to FILE\n"
         "  commands FILE... each command of the program with whether it is enabled and visible\n"
         "                   for each file\n"
         "  settings [--set ScriptName=Value]...\n"
         "                   the commands' settings, as stored for the program (--set stores them)\n"
         "  help             this text\n"
         "\n"
         "Every command takes -- to end its options: the arguments after it are files, even those\n"
         "whose name starts with \"-\".\n"
         "\n"
         "Exit status: 0 success, 1 a file could not be read or written (or the command did nothing,\n"
         "with the reason), 2 usage error, 128 + the signal number when interrupted (130 for Ctrl+C,\n"
         "143 for SIGTERM, 129 for SIGHUP): the file being written is then removed and an existing\n"
         "destination left as it was.\n";
}

}  // namespace kelvane::cli
