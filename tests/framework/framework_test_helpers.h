// Shared helpers of the framework tests: an event log, a recording script host and a scratch per-user key location.
#pragma once

#include <QDir>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <map>
#include <ostream>
#include <vector>

#include "framework/macro_recorder.h"
#include "framework/script_host.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace kelvane::test {

// Records what happened, in order.
struct EventLog {
  QStringList entries;
  void Add(const QString& entry) { entries.append(entry); }
  QString Joined() const { return entries.join(u' '); }
};

// A script host that keeps every declaration and can call the method bound to it.
class RecordingScriptHost : public ScriptHost {
 public:
  bool AddMethod(QObject* object, ScriptMethod method, const QString& declaration) override {
    if (refuseAfter >= 0 && static_cast<int>(declarations.size()) >= refuseAfter) return false;
    declarations.append(declaration);
    objects.push_back(object);
    methods[declaration] = std::move(method);
    return true;
  }
  QVariant Call(const QString& declaration, const ScriptArguments& arguments = {}) {
    return methods.at(declaration)(arguments);
  }
  // A compile: the host's own declarations are not modelled, only the handler chain.
  void Compile() {
    declarations.clear();
    objects.clear();
    methods.clear();
    RunOnCompile();
  }

  int refuseAfter = -1;  // refuse every declaration once this many were accepted
  QStringList declarations;
  std::vector<QObject*> objects;
  std::map<QString, ScriptMethod> methods;
};

// Collects the macro lines while it lives.
class MacroCapture {
 public:
  MacroCapture() {
    MacroRecorder::Instance().ClearInApply();
    MacroRecorder::Instance().SetTarget([this](const QString& line) { lines.append(line); });
  }
  ~MacroCapture() {
    MacroRecorder::Instance().ClearTarget();
    MacroRecorder::Instance().ClearInApply();
  }
  MacroCapture(const MacroCapture&) = delete;
  MacroCapture& operator=(const MacroCapture&) = delete;
  QStringList lines;
};

inline QString ToQString(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

}  // namespace kelvane::test
