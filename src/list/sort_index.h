// The sort orders of the video list: internal key, menu caption and hint of each.
#pragma once

#include <QString>
#include <vector>

namespace kelvane {

struct TSortIndex {
  QString key;      // "alpha", "taille", "modify", "extension", "path", "datecode", "timecode", "duree"
  QString caption;  // "par ordre alphabétique", ...
  QString hint;     // "Tri alphabétique", ...
  friend bool operator==(const TSortIndex&, const TSortIndex&) = default;
};

// Every sort order, in the order the menus list them.
const std::vector<TSortIndex>& SortIndexes();

const TSortIndex& SortIndexAlpha();
const TSortIndex& SortIndexTaille();
const TSortIndex& SortIndexModify();
const TSortIndex& SortIndexExtension();
const TSortIndex& SortIndexPath();
const TSortIndex& SortIndexDatecode();
const TSortIndex& SortIndexTimecode();
const TSortIndex& SortIndexDuree();

// The order named by the SortIndexId setting: "alpha", "modify", "taille", "datecode", "timecode" and
// "duree" give their own; any other name ("extension" and "path" included) gives "alpha".
const TSortIndex& SortIndexByName(const QString& name);

}  // namespace kelvane
