// The direct and Qt hosts of the command engine.
#include "framework/command_hosts.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace kelvane {

void DirectCommandHost::RunAndWait(const std::function<void()>& work) {
  // The recursive mutex lets a hand-over that hands over again on the same thread go ahead, while
  // hand-overs from other threads run one at a time.
  std::lock_guard lock(mutex_);
  work();
}

TModalAnswer DirectCommandHost::Confirm(const QString& question, std::span<const TModalAnswer> buttons) {
  // With no handler the answer is "no".
  return ask_ ? ask_(question, buttons) : TModalAnswer::mrNo;
}

void QtCommandHost::RunAndWait(const std::function<void()>& work) {
  QCoreApplication* application = QCoreApplication::instance();
  // When there is no application, or when already on the main thread, the work runs inline; a
  // blocking queued call to the caller's own thread would deadlock.
  if (!application || QThread::currentThread() == application->thread()) {
    work();
    return;
  }
  // The reference capture is sound because the call blocks until the work is done.
  QMetaObject::invokeMethod(application, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

TModalAnswer QtCommandHost::Confirm(const QString& question, std::span<const TModalAnswer> buttons) {
  // mrNone becomes a cancel in ConfirmationStep.
  return ask_ ? ask_(question, buttons) : TModalAnswer::mrNone;
}

void QtCommandHost::ProcessEvents() {
  QCoreApplication* application = QCoreApplication::instance();
  if (application && QThread::currentThread() == application->thread()) QCoreApplication::processEvents();
}

}  // namespace kelvane
