// Whether the action that starts a command is visible and enabled, from the command's conditions and the list's files.
#pragma once

namespace kelvane {

class tAbstractCmd;
class CommandFileList;
class TCommandEngine;

struct CommandActionState {
  bool visible = true;
  bool enabled = true;
};

CommandActionState ActionStateOf(tAbstractCmd& command, const CommandFileList& list, TCommandEngine& engine);

}  // namespace kelvane
