// Owners and component names of actions: the form that owns them and the rules a new name follows.
#pragma once

#include <QObject>
#include <QString>

namespace kelvane {

// Marks `object` as a form, frame or data module: the owner of the actions created inside it and
// the scope in which their names are unique.
void MarkAsForm(QObject* object);
bool IsForm(const QObject* object);

// The nearest form found by walking up from `object` (itself included); the top of the chain when
// there is none; null for null.
QObject* OwnerForm(QObject* object);

// "naOrdreAlpha" -> "OrdreAlpha": the name without its two-letter kind prefix.
QString WithoutKindPrefix(const QString& componentName);

// `wanted` when no other object under `owner` has that name (names compare without regard to
// case), else the first of wanted + "2", "3", ... that is free. A candidate is also taken as used
// when candidate + "_" exists. `self` is not counted.
QString UniqueComponentName(const QObject* owner, const QString& wanted, const QObject* self);

}  // namespace kelvane
