// The table of the video list's sort orders.
#include "list/sort_index.h"

namespace kelvane {
namespace {

// Positions in the table returned by SortIndexes(). They must follow the table's order, because
// each accessor below indexes by position.
enum SortPosition { kAlpha, kTaille, kModify, kExtension, kPath, kDatecode, kTimecode, kDuree };

}  // namespace

// Built once on first use and returned by reference. References given out by the accessors stay
// valid for the rest of the program.
const std::vector<TSortIndex>& SortIndexes() {
  // Each entry gives, in order, the key used in settings and JSON, the menu caption used in the
  // saved playlist's count line, and the hint.
  static const std::vector<TSortIndex> table = {
      {QStringLiteral("alpha"), QStringLiteral("par ordre alphabétique"), QStringLiteral("Tri alphabétique")},
      {QStringLiteral("taille"), QStringLiteral("selon la taille du fichier"), QStringLiteral("tri selon taille")},
      {QStringLiteral("modify"), QStringLiteral("selon la date du fichier"), QStringLiteral("tri selon date du fichier")},
      {QStringLiteral("extension"), QStringLiteral("selon l'extension"), QStringLiteral("tri selon l'extension")},
      {QStringLiteral("path"), QStringLiteral("selon le chemin"), QStringLiteral("tri selon le chemin")},
      {QStringLiteral("datecode"), QStringLiteral("selon le datecode"), QStringLiteral("tri selon le datecode")},
      {QStringLiteral("timecode"), QStringLiteral("selon le timecode"), QStringLiteral("Tri selon le timecode")},
      {QStringLiteral("duree"), QStringLiteral("selon la durée"), QStringLiteral("tri selon la durée")},
  };
  return table;
}

// Each accessor returns the table entry at its enumerator's position. Callers can compare by
// address or with the defaulted operator==.
const TSortIndex& SortIndexAlpha() { return SortIndexes()[kAlpha]; }
const TSortIndex& SortIndexTaille() { return SortIndexes()[kTaille]; }
const TSortIndex& SortIndexModify() { return SortIndexes()[kModify]; }
const TSortIndex& SortIndexExtension() { return SortIndexes()[kExtension]; }
const TSortIndex& SortIndexPath() { return SortIndexes()[kPath]; }
const TSortIndex& SortIndexDatecode() { return SortIndexes()[kDatecode]; }
const TSortIndex& SortIndexTimecode() { return SortIndexes()[kTimecode]; }
const TSortIndex& SortIndexDuree() { return SortIndexes()[kDuree]; }

// Only five keys are searched here. Any other name, "alpha", "extension", "path" and the empty
// string included, falls through to the alphabetical order.
const TSortIndex& SortIndexByName(const QString& name) {
  for (const TSortIndex* index : {&SortIndexModify(), &SortIndexTaille(), &SortIndexDatecode(), &SortIndexTimecode(),
                                  &SortIndexDuree()})
    if (index->key == name) return *index;
  // The fallback, so an unknown or missing setting always gives a usable order.
  return SortIndexAlpha();
}

}  // namespace kelvane
