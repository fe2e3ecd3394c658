// What the actions and action lists need of a script host: declared procedures and a compile handler chain.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>

namespace kelvane {

class ScriptHost;

// Arguments as the interpreter passes them: strings as QString, integers and colours as int,
// floats as double, booleans as bool, an open array of strings as QStringList.
using ScriptArguments = QVariantList;
using ScriptMethod = std::function<QVariant(const ScriptArguments& arguments)>;

// The handler run at the end of the host's own declarations at every compile. `installer` tells who
// put it in place, so that an action list can tell whether it is still the last in the chain.
struct ScriptCompileHandler {
  std::function<void(ScriptHost& host)> run;
  const void* installer = nullptr;
};

class ScriptHost : public QObject {
 public:
  explicit ScriptHost(QObject* parent = nullptr) : QObject(parent) {}
  ~ScriptHost() override = default;

  // Declares `declaration` (a procedure or function heading) bound to `method`, for as long as
  // `object` lives. False when the host refuses it.
  virtual bool AddMethod(QObject* object, ScriptMethod method, const QString& declaration) = 0;

  const ScriptCompileHandler& OnCompile() const { return onCompile_; }
  void SetOnCompile(ScriptCompileHandler handler) { onCompile_ = std::move(handler); }
  // What the host runs after its own declarations.
  void RunOnCompile() {
    if (onCompile_.run) onCompile_.run(*this);
  }

 private:
  ScriptCompileHandler onCompile_;
};

}  // namespace kelvane
