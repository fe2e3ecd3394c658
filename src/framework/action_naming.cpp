// Owners and component names of actions: the form that owns them and the rules a new name follows.
#include "framework/action_naming.h"

#include <QVariant>

namespace kelvane {

namespace {

constexpr const char* kFormProperty = "kelvaneForm";

// findChildren searches every descendant of `owner` at any depth, not only direct children.
bool NameUsed(const QObject* owner, const QString& name, const QObject* self) {
  if (!owner) return false;
  const auto descendants = owner->findChildren<QObject*>();
  for (const QObject* object : descendants) {
    if (object == self) continue;
    if (object->objectName().compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

bool CandidateFree(const QObject* owner, const QString& candidate, const QObject* self) {
  // For example, when "naZoom_" exists, "naZoom" counts as used.
  return !NameUsed(owner, candidate, self) && !NameUsed(owner, candidate + u'_', self);
}

}  // namespace

void MarkAsForm(QObject* object) {
  if (object) object->setProperty(kFormProperty, true);
}

bool IsForm(const QObject* object) { return object && object->property(kFormProperty).toBool(); }

// The walk stops at the first marked form, or at the object that has no parent.
QObject* OwnerForm(QObject* object) {
  QObject* current = object;
  while (current) {
    if (IsForm(current) || !current->parent()) return current;
    current = current->parent();
  }
  return nullptr;
}

QString WithoutKindPrefix(const QString& componentName) {
  // Names of two characters or fewer give an empty text; for example, "na" gives "".
  return componentName.size() > 2 ? componentName.mid(2) : QString();
}

// An empty name is returned unchanged. For example, with "naZoom" and "naZoom2" taken, "naZoom3"
// is returned. The loop ends because an owner has finitely many descendants.
QString UniqueComponentName(const QObject* owner, const QString& wanted, const QObject* self) {
  if (wanted.isEmpty() || CandidateFree(owner, wanted, self)) return wanted;
  for (int suffix = 2;; ++suffix) {
    const QString candidate = wanted + QString::number(suffix);
    if (CandidateFree(owner, candidate, self)) return candidate;
  }
}

}  // namespace kelvane
