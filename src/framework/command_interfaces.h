// What the command engine needs of a file item, of a video list and of the user interface that hosts it.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <span>

#include "framework/command_types.h"

namespace kelvane {

// A video file of a list, as the engine sees it.
class CommandFile {
 public:
  virtual ~CommandFile() = default;
  virtual QString FullPath() const = 0;
  virtual QString FileName() const = 0;
};

// Makes the item of a file (the list's item class).
using CommandFileFactory = std::function<std::unique_ptr<CommandFile>(const QString& path)>;

// What the engine asks of a video list. Called on the user-interface thread only; the list owns
// its items, and every item it drops is destroyed.
class CommandFileList {
 public:
  virtual ~CommandFileList() = default;
  virtual int CurrentIndex() const = 0;  // -1 when there is none
  virtual int Count() const = 0;
  virtual int SelectedCount() const = 0;
  virtual bool IsSelected(int index) const = 0;
  virtual void SetSelected(int index, bool selected) = 0;
  virtual CommandFile* Item(int index) const = 0;
  virtual int IndexOf(const CommandFile* item) const = 0;  // -1 when absent
  // The item of `path`, or a new item of `make` inserted at its place; then shown.
  virtual CommandFile* ShowPath(const QString& path, const CommandFileFactory& make) = 0;
  virtual void Remove(CommandFile* item) = 0;
  // Puts `replacement` in the place of `item` (destroyed) and makes it current; with `select`,
  // the new item is also the only one selected.
  virtual CommandFile* Replace(CommandFile* item, std::unique_ptr<CommandFile> replacement, bool select) = 0;
  // The item's file was renamed on disk: the item takes the new path (its name and keys are made
  // again), goes to its place and is selected.
  virtual void Renamed(CommandFile* item, const QString& newPath) = 0;
  // Makes `item` the current item (the caret of the list), leaving the selection as it is.
  virtual void MakeCurrent(CommandFile* item) = 0;
  // Evaluates the current item again and fires the list's active-change notification.
  virtual void RefreshActive() = 0;
  virtual void UpdateCounts() = 0;
  virtual void SetEnabled(bool enabled) = 0;
};

// The user interface the engine runs under: the window, or kelvane-cli.
class CommandHost {
 public:
  virtual ~CommandHost() = default;
  // Runs `work` on the user-interface thread and returns once it has run.
  virtual void RunAndWait(const std::function<void()>& work) = 0;
  // A confirmation dialog (on the user-interface thread): the question and the buttons in the order
  // shown; mrNone when it was closed without an answer.
  virtual TModalAnswer Confirm(const QString& question, std::span<const TModalAnswer> buttons) = 0;
  // Lets the user-interface thread work while it waits for the engine.
  virtual void ProcessEvents() {}
};

}  // namespace kelvane
