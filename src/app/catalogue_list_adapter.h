// The video list as the command engine sees it: items, selection, current item and the list work after each file.
#pragma once

#include <functional>

#include "framework/command_interfaces.h"

namespace kelvane {

class TFichierListbox2;

class ListCommandFiles final : public CommandFileList {
 public:
  explicit ListCommandFiles(TFichierListbox2& list) : list_(list) {}

  // The view's enabled state follows the engine (the window sets this).
  std::function<void(bool enabled)> OnSetEnabled;

  int CurrentIndex() const override;
  int Count() const override;
  int SelectedCount() const override;
  bool IsSelected(int index) const override;
  void SetSelected(int index, bool selected) override;
  CommandFile* Item(int index) const override;
  int IndexOf(const CommandFile* item) const override;
  CommandFile* ShowPath(const QString& path, const CommandFileFactory& make) override;
  void Remove(CommandFile* item) override;
  CommandFile* Replace(CommandFile* item, std::unique_ptr<CommandFile> replacement, bool select) override;
  void Renamed(CommandFile* item, const QString& newPath) override;
  void MakeCurrent(CommandFile* item) override;
  void RefreshActive() override;
  void UpdateCounts() override;
  void SetEnabled(bool enabled) override;

 private:
  TFichierListbox2& list_;
};

}  // namespace kelvane
