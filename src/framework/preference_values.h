// What actions and action lists need of the preferences: keys and typed values by name.
#pragma once

#include <QString>
#include <QStringList>

#include "framework/action_values.h"

namespace kelvane {

// Reads give the stored value, or `defaultValue` when there is none or it cannot be read; writes
// report success. Names address values within the key the caller opened.
class PreferenceValues {
 public:
  virtual ~PreferenceValues() = default;

  virtual bool OpenKey(const QString& name) = 0;
  virtual bool CloseKey() = 0;

  virtual bool ReadBool(const QString& name, bool defaultValue) = 0;
  virtual int ReadInteger(const QString& name, int defaultValue) = 0;
  virtual double ReadDouble(const QString& name, double defaultValue) = 0;
  virtual QString ReadWideString(const QString& name, const QString& defaultValue) = 0;
  virtual RectValue ReadRect(const QString& name, const RectValue& defaultValue) = 0;
  virtual void ReadFont(const QString& name, FontValue& font, const FontValue& defaultValue) = 0;
  virtual void ReadStrings(const QString& name, QStringList& target, const QStringList& defaultValue) = 0;

  virtual bool WriteBool(const QString& name, bool value) = 0;
  virtual bool WriteInteger(const QString& name, int value) = 0;
  virtual bool WriteDouble(const QString& name, double value) = 0;
  virtual bool WriteWideString(const QString& name, const QString& value) = 0;
  virtual bool WriteRect(const QString& name, const RectValue& value) = 0;
  virtual bool WriteFont(const QString& name, const FontValue& value) = 0;
  virtual bool WriteStrings(const QString& name, const QStringList& value) = 0;
};

}  // namespace kelvane
