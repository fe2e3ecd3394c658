// The catalogue's requests to the desktop: show a file in the file manager, open it with its default application or with a chosen program.
#pragma once

#include "app/catalogue.h"

namespace kelvane {

class DesktopCatalogueHost : public CatalogueHost {
 public:
  // The file manager selects the file (its D-Bus interface), or at least shows its folder.
  void ShowInFolder(const QString& path) override;
  void OpenWithDefaultApplication(const QString& path) override;
  // Starts `program` with the path as its one argument; the program runs on by itself.
  void OpenWithProgram(const QString& program, const QString& path) override;

  // False when the last request could not be handed to the desktop.
  bool lastRequestStarted() const { return lastRequestStarted_; }

 protected:
  bool lastRequestStarted_ = true;
};

}  // namespace kelvane
