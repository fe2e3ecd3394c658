// The preferences component: finds the store, loads and saves every action value through it, and switches stores.
#include "framework/preferences.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSettings>

#include "formats/date_format.h"
#include "formats/date_time.h"
#include "framework/ini_store.h"
#include "framework/preferences_lock.h"
#include "framework/registry_store.h"

namespace kelvane {

namespace {

// Value names inside a rectangle's subkey. WriteRect writes them in the order Left, Top, Right,
// Bottom; ReadRect reads them as Top, Left, Right, Bottom.
const QString kRectLeft = QStringLiteral("Left");
const QString kRectTop = QStringLiteral("Top");
const QString kRectRight = QStringLiteral("Right");
const QString kRectBottom = QStringLiteral("Bottom");

// Gives an empty text when TryEncodeDateTime rejects the current date and time.
QString NowAsStampText() {
  const QDateTime now = QDateTime::currentDateTime();
  const QDate date = now.date();
  const QTime time = now.time();
  const auto value = TryEncodeDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second());
  if (!value) return {};
  return QString::fromStdString(FormatDateTime("dd/mm/yyyy hh:mm:ss", *value, *UserRegionalSettings()));
}

}  // namespace

// Only asks QSettings where its native per-user store for this title would live. Nothing is read
// or created.
QString DefaultRegistryKeyPath(const QString& title) {
  const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Morvik"), title);
  return settings.fileName();
}

void DeleteIniFile(const QString& iniFilePath) {
  const QString lockPath = PreferencesStoreLock::LockPathOf(iniFilePath);
  // Returns early so that no lock is taken, and no lock file made, when there is nothing to
  // remove.
  if (!QFile::exists(iniFilePath) && !QFile::exists(lockPath)) return;
  const PreferencesStoreLock lock(iniFilePath);
  QFile::remove(iniFilePath);
  QFile::remove(lockPath);
}

// The store starts empty (mode none). Without an application instance, both program paths stay
// empty until SetProgramFolder is called.
TMorvikPreferences::TMorvikPreferences(QObject* owner)
    : QObject(owner), store_(std::make_unique<TNonePreferencesMan>()) {
  if (QCoreApplication::instance()) {
    programFolder_ = QCoreApplication::applicationDirPath() + u'/';
    programPath_ = QCoreApplication::applicationFilePath();
  }
}

TMorvikPreferences::~TMorvikPreferences() = default;

void TMorvikPreferences::SetProgramFolder(const QString& folder) {
  programFolder_ = folder;
  // Appends a trailing slash, so "/opt/app" becomes "/opt/app/". An empty folder stays empty,
  // making the ini path relative.
  if (!programFolder_.isEmpty() && !programFolder_.endsWith(u'/')) programFolder_ += u'/';
}

// Folder "/opt/app/" with `titre` "Editor" gives "/opt/app/Editor.ini".
QString TMorvikPreferences::IniFilePath() const { return programFolder_ + titre + QStringLiteral(".ini"); }

QString TMorvikPreferences::RegistryKeyPath() const {
  return registryKeyPath_.isEmpty() ? DefaultRegistryKeyPath(titre) : registryKeyPath_;
}

TSavePreferences TMorvikPreferences::DetectMode() const {
  // When both an ini file and a registry store exist, the ini file wins.
  if (QFile::exists(IniFilePath())) return TSavePreferences::spPortable;
  if (QFile::exists(RegistryKeyPath())) return TSavePreferences::spRegistre;
  return TSavePreferences::spNone;
}

void TMorvikPreferences::SetMode(TSavePreferences mode) {
  // Choosing the current mode again does not reopen the store.
  if (mode != mode_) SwitchStore(mode);
}

void TMorvikPreferences::SwitchStore(TSavePreferences mode) {
  // The old store goes first: an ini store writes its file as it is destroyed.
  store_.reset();
  switch (mode) {
    case TSavePreferences::spRegistre:
      store_ = std::make_unique<TRegPreferencesMan>(RegistryKeyPath());
      break;
    case TSavePreferences::spPortable:
      store_ = std::make_unique<TIniPreferencesMan>(IniFilePath());
      break;
    case TSavePreferences::spNone:
      store_ = std::make_unique<TNonePreferencesMan>();
      break;
  }
  mode_ = mode;
  if (mode == TSavePreferences::spPortable) {
    // Cleared first, because ReadString leaves its target untouched when "ExeName" is absent.
    storedExeName_.clear();
    store_->ReadString(QStringLiteral("ExeName"), storedExeName_);
  }
  // The event runs with the new store already in place, but before the other store is erased.
  if (OnChangeMode) OnChangeMode(mode);
  // At most one store stays on disk; choosing none erases both at once.
  if (mode != TSavePreferences::spPortable) DeleteIniFile(IniFilePath());
  if (mode != TSavePreferences::spRegistre) DeleteRegistryKey(RegistryKeyPath());
}

bool TMorvikPreferences::WriteStamp(const QString& text) {
  try {
    // Stops at the first failed write. The three values go into whichever key is currently open.
    return WriteWideString(QStringLiteral("Version"), text) &&
           WriteWideString(QStringLiteral("Dernière Sauvegarde"), NowAsStampText()) &&
           WriteWideString(QStringLiteral("ExeName"), programPath_);
  } catch (...) {
    return false;
  }
}

void TMorvikPreferences::HandleOwnerShow() {
  if (loaded_) {
    // A later show (the window hidden and shown again) must not reload over the values in use.
    if (OwnerShow) OwnerShow();
    return;
  }
  // Set before processEvents, so a show delivered while events run takes the early branch and does
  // not load a second time.
  loaded_ = true;
  QCoreApplication::processEvents();
  SwitchStore(DetectMode());
  if (OwnerShow) OwnerShow();
  if (OnLoadPrefs) OnLoadPrefs(*this);
}

bool TMorvikPreferences::HandleOwnerCloseQuery() {
  bool canClose = true;
  // The owner's handler may set `canClose` to false. When no save is pending, its answer is
  // returned as it stands.
  if (OwnerCloseQuery) OwnerCloseQuery(canClose);
  if (!hooked_) return canClose;
  // A window that stays open keeps changing its values: they are saved at the close that happens.
  if (!canClose) return false;
  choiceDialog_.SetCaption(TSavePrefsForm::CaptionFor(titre));
  if (mode_ == TSavePreferences::spNone) {
    // With no store chosen, the user is asked. A dialog with no answer keeps the window open and
    // saves nothing.
    const auto answer = choiceDialog_.ShowModal();
    if (!answer) return false;
    SwitchStore(*answer);
  }
  if (mode_ != TSavePreferences::spNone) {
    WriteStamp(version);
    if (OnSavePrefs) OnSavePrefs(*this);
  }
  // Once saved, later close queries return true without asking again or writing.
  hooked_ = false;
  return true;
}

bool TMorvikPreferences::OpenKey(const QString& name) {
  if (mode_ == TSavePreferences::spNone) return false;
  // Keys are always opened with create set, so a write can go into a key that does not exist yet.
  return store_->OpenKey(name, true);
}

bool TMorvikPreferences::CloseKey() {
  if (mode_ == TSavePreferences::spNone) return false;
  return store_->CloseKey();
}

bool TMorvikPreferences::ReadBool(const QString& name, bool defaultValue) {
  if (mode_ == TSavePreferences::spNone) return defaultValue;
  // Starts from the default so that a failed store read has no effect on the result.
  bool value = defaultValue;
  return store_->ReadBool(name, value) ? value : defaultValue;
}

int TMorvikPreferences::ReadInteger(const QString& name, int defaultValue) {
  if (mode_ == TSavePreferences::spNone) return defaultValue;
  int value = defaultValue;
  return store_->ReadInteger(name, value) ? value : defaultValue;
}

double TMorvikPreferences::ReadDouble(const QString& name, double defaultValue) {
  if (mode_ == TSavePreferences::spNone) return defaultValue;
  double value = defaultValue;
  return store_->ReadFloat(name, value) ? value : defaultValue;
}

QString TMorvikPreferences::ReadWideString(const QString& name, const QString& defaultValue) {
  if (mode_ == TSavePreferences::spNone) return defaultValue;
  QString value;
  return store_->ReadString(name, value) ? value : defaultValue;
}

bool TMorvikPreferences::OpenCompoundForRead(const QString& name) {
  // Checked before OpenKey because opening an ini key creates it. After the open, the check could
  // no longer tell a stored key from a new one.
  const bool existed = store_->KeyExists(name);
  if (!store_->OpenKey(name, false)) return false;
  if (existed) return true;
  // The ini store has made the section all the same; a value never written is not an empty one.
  store_->CloseKey();
  return false;
}

RectValue TMorvikPreferences::ReadRect(const QString& name, const RectValue& defaultValue) {
  if (mode_ == TSavePreferences::spNone || !OpenCompoundForRead(name)) return defaultValue;
  RectValue rect;
  // All four values must be readable. If any is missing, the whole default comes back and no mix
  // is returned.
  const bool found = store_->ReadInteger(kRectTop, rect.top) && store_->ReadInteger(kRectLeft, rect.left) &&
                     store_->ReadInteger(kRectRight, rect.right) && store_->ReadInteger(kRectBottom, rect.bottom);
  store_->CloseKey();
  return found ? rect : defaultValue;
}

void TMorvikPreferences::ReadFont(const QString& name, FontValue& font, const FontValue& defaultValue) {
  if (mode_ == TSavePreferences::spNone || !OpenCompoundForRead(name)) {
    font = defaultValue;
    return;
  }
  FontValue read = defaultValue;
  // The style flags are read into locals and copied into `read` only when all ten values were
  // found. Otherwise `font` gets the default as a whole.
  read.bold = read.italic = read.strikeOut = read.underline = false;
  bool bold = false;
  bool italic = false;
  bool strikeOut = false;
  bool underline = false;
  const bool found = store_->ReadInteger(QStringLiteral("Charset"), read.charset) &&
                     store_->ReadInteger(QStringLiteral("Color"), read.color) &&
                     store_->ReadString(QStringLiteral("Name"), read.name) &&
                     store_->ReadInteger(QStringLiteral("Pitch"), read.pitch) &&
                     store_->ReadInteger(QStringLiteral("PixelsperInch"), read.pixelsPerInch) &&
                     store_->ReadInteger(QStringLiteral("Size"), read.size) &&
                     store_->ReadBool(QStringLiteral("Bold"), bold) && store_->ReadBool(QStringLiteral("Italic"), italic) &&
                     store_->ReadBool(QStringLiteral("StrikeOut"), strikeOut) &&
                     store_->ReadBool(QStringLiteral("Underline"), underline);
  store_->CloseKey();
  if (!found) {
    font = defaultValue;
    return;
  }
  read.bold = bold;
  read.italic = italic;
  read.strikeOut = strikeOut;
  read.underline = underline;
  font = read;
}

void TMorvikPreferences::ReadStrings(const QString& name, QStringList& target, const QStringList& defaultValue) {
  target.clear();
  if (mode_ == TSavePreferences::spNone || !OpenCompoundForRead(name)) {
    target = defaultValue;
    return;
  }
  QStringList names;
  // Items come in the order the store lists the names, which for an ini store is file order.
  bool found = store_->GetValueNames(names);
  QStringList items;
  for (const QString& valueName : names) {
    QString item;
    if (!found || !store_->ReadString(valueName, item)) {
      found = false;
      break;
    }
    items.append(item);
  }
  store_->CloseKey();
  // A list read halfway is not mixed with the default.
  target = found ? items : defaultValue;
}

bool TMorvikPreferences::WriteBool(const QString& name, bool value) {
  return mode_ != TSavePreferences::spNone && store_->WriteBool(name, value);
}

bool TMorvikPreferences::WriteInteger(const QString& name, int value) {
  return mode_ != TSavePreferences::spNone && store_->WriteInteger(name, value);
}

bool TMorvikPreferences::WriteDouble(const QString& name, double value) {
  return mode_ != TSavePreferences::spNone && store_->WriteFloat(name, value);
}

bool TMorvikPreferences::WriteWideString(const QString& name, const QString& value) {
  return mode_ != TSavePreferences::spNone && store_->WriteString(name, value);
}

bool TMorvikPreferences::WriteRect(const QString& name, const RectValue& value) {
  if (mode_ == TSavePreferences::spNone || !store_->OpenKey(name, true)) return false;
  // The chain stops at the first failed write, but the key is still closed.
  const bool written = store_->WriteInteger(kRectLeft, value.left) && store_->WriteInteger(kRectTop, value.top) &&
                       store_->WriteInteger(kRectRight, value.right) && store_->WriteInteger(kRectBottom, value.bottom);
  store_->CloseKey();
  return written;
}

bool TMorvikPreferences::WriteFont(const QString& name, const FontValue& value) {
  if (mode_ == TSavePreferences::spNone || !store_->OpenKey(name, true)) return false;
  const bool written = store_->WriteInteger(QStringLiteral("Charset"), value.charset) &&
                       store_->WriteInteger(QStringLiteral("Color"), value.color) &&
                       store_->WriteString(QStringLiteral("Name"), value.name) &&
                       store_->WriteInteger(QStringLiteral("Pitch"), value.pitch) &&
                       store_->WriteInteger(QStringLiteral("PixelsperInch"), value.pixelsPerInch) &&
                       store_->WriteInteger(QStringLiteral("Size"), value.size) &&
                       store_->WriteBool(QStringLiteral("Bold"), value.bold) &&
                       store_->WriteBool(QStringLiteral("Italic"), value.italic) &&
                       store_->WriteBool(QStringLiteral("StrikeOut"), value.strikeOut) &&
                       store_->WriteBool(QStringLiteral("Underline"), value.underline);
  store_->CloseKey();
  return written;
}

bool TMorvikPreferences::WriteStrings(const QString& name, const QStringList& value) {
  if (mode_ == TSavePreferences::spNone || !store_->OpenKey(name, true)) return false;
  // Items left from a longer list must not come back at the next load.
  QStringList existing;
  store_->GetValueNames(existing);
  // Every old value name in the key is removed, not only the "String" ones.
  for (const QString& valueName : existing) store_->DeleteValue(valueName);
  bool written = true;
  for (qsizetype index = 0; index < value.size() && written; ++index)
    written = store_->WriteString(QStringLiteral("String") + QString::number(index), value[index]);
  store_->CloseKey();
  return written;
}

}  // namespace kelvane
