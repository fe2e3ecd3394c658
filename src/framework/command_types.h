// The command engine's small types: which files a command takes, list refreshes and updates, error kinds, answers.
#pragma once

#include <QString>

namespace kelvane {

enum class TcmdNombre { fnNone, fnSingle, fnSelect, fnAll };
enum class TUpdateDisplay { udNone, udFinal, udEach };
enum class TUpdateFile { ufNone, ufAdd, ufRemove, ufReload, ufReplace, ufRename };
enum class TErrorType { etNoError, etError, etAllError };

// The answers of a confirmation dialog.
enum class TModalAnswer { mrNone, mrYes, mrNo, mrCancel, mrYesToAll, mrNoToAll };

// The caption of the button that gives `answer` ("&Oui", "N&on à Tous" ...).
QString ConfirmButtonText(TModalAnswer answer);

}  // namespace kelvane
