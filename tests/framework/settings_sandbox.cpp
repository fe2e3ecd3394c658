// Keeps every per-user settings file the framework tests make inside a temporary folder, never in the user's own config.
#include <gtest/gtest.h>

#include <QSettings>
#include <QString>
#include <cstdlib>
#include <filesystem>

#include "support/test_paths.h"

namespace kelvane::test {
namespace {

class SettingsSandbox : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<ScratchFolder>();
    const QString path = QString::fromStdString(folder_->path().string());
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
      QSettings::setPath(format, QSettings::UserScope, path + QStringLiteral("/user"));
      QSettings::setPath(format, QSettings::SystemScope, path + QStringLiteral("/system"));
    }
  }
  void TearDown() override { folder_.reset(); }

 private:
  std::unique_ptr<ScratchFolder> folder_;
};

[[maybe_unused]] ::testing::Environment* const sandbox = ::testing::AddGlobalTestEnvironment(new SettingsSandbox);

}  // namespace
}  // namespace kelvane::test
