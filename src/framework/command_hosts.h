// Two hosts for the command engine: one that runs every hand-over at once (kelvane-cli, tests) and one that hands it to the Qt main thread.
#pragma once

#include <functional>
#include <mutex>

#include "framework/command_interfaces.h"

namespace kelvane {

// Answers questions through a function (the CLI's policy, or a test's script).
using CommandQuestionHandler = std::function<TModalAnswer(const QString& question, std::span<const TModalAnswer> buttons)>;

// Runs each hand-over on the calling thread, one at a time: for a front end without an event loop.
class DirectCommandHost final : public CommandHost {
 public:
  explicit DirectCommandHost(CommandQuestionHandler ask = {}) : ask_(std::move(ask)) {}
  void RunAndWait(const std::function<void()>& work) override;
  // Without a handler every question is answered "Non".
  TModalAnswer Confirm(const QString& question, std::span<const TModalAnswer> buttons) override;

 private:
  std::recursive_mutex mutex_;
  CommandQuestionHandler ask_;
};

// Runs each hand-over on the application's main thread through its event loop and waits for it.
class QtCommandHost final : public CommandHost {
 public:
  explicit QtCommandHost(CommandQuestionHandler ask = {}) : ask_(std::move(ask)) {}
  void RunAndWait(const std::function<void()>& work) override;
  TModalAnswer Confirm(const QString& question, std::span<const TModalAnswer> buttons) override;
  void ProcessEvents() override;

 private:
  CommandQuestionHandler ask_;
};

}  // namespace kelvane
