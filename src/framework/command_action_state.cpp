// The action state given by a command.
#include "framework/command_action_state.h"

#include "framework/command_engine.h"
#include "framework/commands.h"

namespace kelvane {

namespace {

// True when the command applies to at least one of the files `take` accepts.
template <typename Take>
bool EnabledForAny(tAbstractCmd& command, const CommandFileList& list, Take take) {
  // Stops at the first accepted file the command enables. The visible flag that CheckFile fills in
  // is dropped here, and an empty list, or one with no accepted file, gives false.
  for (int i = 0; i < list.Count(); ++i) {
    if (!take(i)) continue;
    bool visible = true;
    bool enabled = true;
    command.CheckFile(list.Item(i), visible, enabled);
    if (enabled) return true;
  }
  return false;
}

}  // namespace

CommandActionState ActionStateOf(tAbstractCmd& command, const CommandFileList& list, TCommandEngine& engine) {
  CommandActionState state;
  // Without a command condition the action stays visible; with one, the condition alone decides,
  // and the per-file check below can only narrow it.
  if (command.HasCommandCondition()) state.visible = command.CheckCommand(engine);
  switch (command.Nombre) {
    case TcmdNombre::fnSingle: {
      const int current = list.CurrentIndex();
      // No current file (index -1 or past the end) disables the action but leaves it visible.
      if (current < 0 || current >= list.Count()) {
        state.enabled = false;
        break;
      }
      bool visible = true;
      command.CheckFile(list.Item(current), visible, state.enabled);
      state.visible = state.visible && visible;
      break;
    }
    case TcmdNombre::fnSelect:
      state.enabled = EnabledForAny(command, list, [&](int i) { return list.IsSelected(i); });
      break;
    case TcmdNombre::fnAll: state.enabled = EnabledForAny(command, list, [](int) { return true; }); break;
    // A command that takes no file stays enabled; only its condition can hide it.
    case TcmdNombre::fnNone: break;
  }
  return state;
}

}  // namespace kelvane
