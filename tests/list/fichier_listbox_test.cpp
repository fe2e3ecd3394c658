// The list model: sorted insertion, replacement, current item, selection, removal, sort orders, counts.
#include "list/fichier_listbox.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/test_paths.h"

namespace kelvane {
namespace {

// A record with chosen keys, made without touching the disk.
class KeyedRecord : public TAbstractListFichier {
 public:
  // Folder and name are split from the path, with a search entry whose numeric fields are all
  // zero; keys maps a sort index key to the text that order should sort this record by.
  KeyedRecord(const QString& path, std::map<QString, QString> keys)
      : TAbstractListFichier(FolderOfPath(path), TSearchEntry{NameOfPath(path), 0, 0, 0, 0, 0}), keys_(std::move(keys)) {}
  // Returns the chosen text for this sort index when one was given, otherwise whatever the base
  // record computes, which is what the alpha order uses throughout these tests.
  QString sortKey(const TSortIndex& index) const override {
    const auto found = keys_.find(index.key);
    return found != keys_.end() ? found->second : TAbstractListFichier::sortKey(index);
  }

 private:
  std::map<QString, QString> keys_;
};

// records_ owns every record made through unique_ptr; the lists only receive raw pointers to them.
class ListModel : public testing::Test {
 protected:
  // A record named /v/<name>.avi whose datecode key is `datecode` followed by its name.
  TAbstractListFichier* make(const std::string& name, const QString& datecode = {}) {
    // The datecode key is the given prefix followed by the lowered path, so make("b", "1") sorts
    // by "1/v/b.avi", and equal prefixes fall back to path order.
    const QString path = QStringLiteral("/v/") + QString::fromStdString(name) + QStringLiteral(".avi");
    records_.push_back(std::make_unique<KeyedRecord>(
        path, std::map<QString, QString>{{SortIndexDatecode().key, datecode + path.toLower()}}));
    // The pointer stays owned by records_.
    return records_.back().get();
  }
  // The base names of the items, in list order.
  std::vector<std::string> order() const {
    std::vector<std::string> names;
    // baseName is the file name without its extension, e.g. "a" for /v/a.avi.
    for (int i = 0; i < list_.count(); ++i) names.push_back(list_.record(i)->baseName().toStdString());
    return names;
  }
  // Indexes of the selected items, in ascending order.
  std::vector<int> selection() const {
    std::vector<int> selected;
    for (int i = 0; i < list_.count(); ++i)
      if (list_.isSelected(i)) selected.push_back(i);
    return selected;
  }
  void addAll(const std::vector<std::string>& names) {
    // Adds with false, so none of these additions is selected or made current.
    for (const auto& name : names) list_.AddFichier(make(name), false);
  }

  TFichierListbox2 list_;
  std::vector<std::unique_ptr<TAbstractListFichier>> records_;
};

// The default locale is process wide, so the previous one is restored at the end.
TEST_F(ListModel, ItemsFollowTheAlphaKeysWhateverTheOrderOfAdding) {
  // The list compares with the collation of the user's locale, here French.
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  const struct {
    std::vector<std::string> added;
    std::vector<std::string> expected;
  } cases[] = {
      {{"b", "a", "c"}, {"a", "b", "c"}},
      {{"Zebra", "apple", "Mango"}, {"apple", "Mango", "Zebra"}},  // case is ignored
      {{"clip10", "clip2", "clip1"}, {"clip1", "clip10", "clip2"}},
      {{"élan", "eau", "fer"}, {"eau", "élan", "fer"}},  // the locale's collation, not code points
  };
  // Each case gets a fresh list. The clip row shows there is no numeric ordering: clip10 comes
  // before clip2 as plain text.
  for (const auto& c : cases) {
    TFichierListbox2 list;
    for (const auto& name : c.added) list.AddFichier(make(name), false);
    std::vector<std::string> names;
    for (int i = 0; i < list.count(); ++i) names.push_back(list.record(i)->baseName().toStdString());
    EXPECT_EQ(names, c.expected);
    // key(i) holds the alpha sort key of the record at i and must stay in step with the order.
    for (int i = 0; i < list.count(); ++i) EXPECT_EQ(list.key(i), list.record(i)->sortKey(SortIndexAlpha()));
    // text shows the file name with its extension.
    EXPECT_EQ(list.text(0).toStdString(), c.expected.front() + ".avi");
  }
  QLocale::setDefault(previous);
}

// Path matching is exact, so three paths that differ only in case make three separate records.
TEST_F(ListModel, NamesDifferingOnlyInCaseAreTwoItemsWithTheirOwnKeys) {
  list_.AddFichier(make("Clip"), false);
  list_.AddFichier(make("clip"), false);
  list_.AddFichier(make("CLIP"), false);
  ASSERT_EQ(list_.count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list_.key(i), list_.record(i)->sortKey(SortIndexAlpha()));
}

// The datecode keys are 2/v/a.avi, 3/v/c.avi, 4/v/e.avi and 1/v/b.avi, so b comes first once the
// datecode order is chosen after the adds.
TEST_F(ListModel, SamePathTwiceKeepsOneItemAtTheNewRecordsPlace) {
  list_.AddFichier(make("a", QStringLiteral("2")), false);
  list_.AddFichier(make("c", QStringLiteral("3")), false);
  list_.AddFichier(make("e", QStringLiteral("4")), false);
  TAbstractListFichier* first = make("b", QStringLiteral("1"));
  list_.AddFichier(first, false);
  list_.SetSortIndex(SortIndexDatecode());
  EXPECT_EQ(order(), (std::vector<std::string>{"b", "a", "c", "e"}));
  // A new record of the same path whose key now sorts last.
  records_.push_back(std::make_unique<KeyedRecord>(
      QStringLiteral("/v/b.avi"), std::map<QString, QString>{{SortIndexDatecode().key, QStringLiteral("zzz")}}));
  TAbstractListFichier* second = records_.back().get();
  // zzz sorts after 4/v/e.avi, so the record with the same path goes to the end; AddFichier
  // returns that new index 3, and the first record is no longer in the list.
  EXPECT_EQ(list_.AddFichier(second, false), 3);
  EXPECT_EQ(order(), (std::vector<std::string>{"a", "c", "e", "b"}));
  EXPECT_EQ(list_.record(3), second);
  EXPECT_EQ(list_.IndexOfRecord(first), -1);
}

// The 14-digit date keys sort in date order; after them the expected order puts N/A, then the
// not-DV key, then the unreadable key.
TEST_F(ListModel, DatecodeOrderPutsDatedThenUndatedDvThenNotDvThenUnreadable) {
  list_.SetSortIndex(SortIndexDatecode());
  list_.AddFichier(make("unreadable", kUnreadableDatecodeKey), false);
  list_.AddFichier(make("notdv", kNotDvDatecodeKey), false);
  list_.AddFichier(make("undated", QStringLiteral("N/A")), false);
  list_.AddFichier(make("y2006", QStringLiteral("20060501100000")), false);
  list_.AddFichier(make("y2005", QStringLiteral("20051224183000")), false);
  EXPECT_EQ(order(), (std::vector<std::string>{"y2005", "y2006", "undated", "notdv", "unreadable"}));
}

// d is current at 1. Adding a and then c before it pushes it to 2 and then 3; e and g land after
// it, so its index stays 3.
TEST_F(ListModel, AddingBeforeTheCurrentItemKeepsTheSameRecordCurrent) {
  addAll({"b", "d", "f"});
  list_.SetActiveIndex(1);
  TAbstractListFichier* current = list_.currentRecord();
  ASSERT_EQ(current->baseName(), QStringLiteral("d"));
  const struct {
    const char* name;
    int expectedCurrent;
  } cases[] = {{"a", 2}, {"c", 3}, {"e", 3}, {"g", 3}};
  for (const auto& c : cases) {
    list_.AddFichier(make(c.name), false);
    EXPECT_EQ(list_.currentIndex(), c.expectedCurrent) << c.name;
    EXPECT_EQ(list_.currentRecord(), current) << c.name;
    // The current item stays selected after each shift.
    EXPECT_TRUE(list_.isSelected(list_.currentIndex()));
  }
}

// The datecode keys of a, b and c are their paths alone; the new /v/a.avi record with key zzz goes
// last and replaces a, while c stays current though its index drops from 2 to 1.
TEST_F(ListModel, ReplacingAnotherItemKeepsTheCurrentRecordCurrent) {
  addAll({"a", "b", "c"});
  list_.SetSortIndex(SortIndexDatecode());
  list_.SetActiveIndex(2);
  TAbstractListFichier* current = list_.currentRecord();
  records_.push_back(std::make_unique<KeyedRecord>(
      QStringLiteral("/v/a.avi"), std::map<QString, QString>{{SortIndexDatecode().key, QStringLiteral("zzz")}}));
  list_.AddFichier(records_.back().get(), false);
  EXPECT_EQ(order(), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(list_.currentRecord(), current);
}

// The replacement has no chosen keys, so it sorts by the base key and keeps index 1; because b was
// current, the new record takes its place as current and selected.
TEST_F(ListModel, ReplacingTheCurrentItemMakesTheNewRecordCurrentAndSelected) {
  addAll({"a", "b", "c"});
  list_.SetActiveIndex(1);
  records_.push_back(std::make_unique<KeyedRecord>(QStringLiteral("/v/b.avi"), std::map<QString, QString>{}));
  TAbstractListFichier* replacement = records_.back().get();
  list_.AddFichier(replacement, false);
  EXPECT_EQ(list_.currentRecord(), replacement);
  EXPECT_TRUE(list_.isSelected(1));
}

// Selecting the first addition to an empty list makes it current and calls OnActiveChange. Later a
// is selected too, but m stays current, now at index 1, and z is added unselected.
TEST_F(ListModel, SelectingOnAddAndTheFirstItemOfAnEmptyList) {
  std::vector<TAbstractListFichier*> activated;
  list_.OnActiveChange = [&](TAbstractListFichier* record) { activated.push_back(record); };
  TAbstractListFichier* first = make("m");
  EXPECT_EQ(list_.AddFichier(first, true), 0);
  EXPECT_EQ(list_.currentIndex(), 0);
  EXPECT_EQ(activated, (std::vector<TAbstractListFichier*>{first}));
  list_.AddFichier(make("a"), true);
  list_.AddFichier(make("z"), false);
  EXPECT_EQ(order(), (std::vector<std::string>{"a", "m", "z"}));
  EXPECT_EQ(selection(), (std::vector<int>{0, 1}));
  EXPECT_EQ(list_.currentIndex(), 1);
  EXPECT_EQ(activated.size(), 1u);  // adding to a list that was not empty makes nothing current
}

// BeforeLister is asked before each addition; a false answer keeps the record out, and that
// refused AddFichier still returns 0.
TEST_F(ListModel, BeforeListerRefusesRecords) {
  list_.BeforeLister = [](TAbstractListFichier* record) { return record->baseName() != QStringLiteral("no"); };
  addAll({"yes", "no", "also"});
  EXPECT_EQ(list_.AddFichier(make("no"), true), 0);
  EXPECT_EQ(order(), (std::vector<std::string>{"also", "yes"}));
}

// Removing the selected items: positions selected, and what is current afterwards.
TEST_F(ListModel, RemoveSelectedMakesTheItemBeforeTheFirstRemovedCurrent) {
  // Six items a to f. The new current item is the one just before the first removed item, or index
  // 0 when the first removed item was at 0: removing 3 and 4 leaves c current at 2, removing 1 and
  // 5 leaves a at 0, and removing everything leaves -1.
  const struct {
    std::vector<int> selected;
    std::vector<std::string> remaining;
    int current;
  } cases[] = {
      {{3, 4}, {"a", "b", "c", "f"}, 2},
      {{0}, {"b", "c", "d", "e", "f"}, 0},
      {{1, 5}, {"a", "c", "d", "e"}, 0},
      {{5}, {"a", "b", "c", "d", "e"}, 4},
      {{0, 1, 2, 3, 4, 5}, {}, -1},
  };
  for (const auto& c : cases) {
    TFichierListbox2 list;
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) list.AddFichier(make(name), false);
    for (int index : c.selected) list.setSelected(index, true);
    list.RemoveSelected();
    std::vector<std::string> names;
    for (int i = 0; i < list.count(); ++i) names.push_back(list.record(i)->baseName().toStdString());
    EXPECT_EQ(names, c.remaining);
    EXPECT_EQ(list.currentIndex(), c.current);
    if (c.current >= 0) {
      EXPECT_TRUE(list.isSelected(c.current));
    }
    // The cached keys stay paired with the records that remain.
    for (int i = 0; i < list.count(); ++i) EXPECT_EQ(list.key(i), list.record(i)->sortKey(SortIndexAlpha()));
  }
}

// Removing every item, the current one included, reports nullptr exactly once; the NavigationDone
// call that follows adds no second report.
TEST_F(ListModel, RemovingEverythingReportsNoActiveFileOnce) {
  addAll({"a", "b", "c"});
  list_.SetActiveIndex(1);
  std::vector<TAbstractListFichier*> activated;
  list_.OnActiveChange = [&](TAbstractListFichier* record) { activated.push_back(record); };
  list_.SelectAll(true);
  list_.RemoveSelected();
  EXPECT_EQ(list_.count(), 0);
  EXPECT_EQ(list_.currentIndex(), -1);
  EXPECT_EQ(activated, (std::vector<TAbstractListFichier*>{nullptr}));
  list_.NavigationDone();
  EXPECT_EQ(activated.size(), 1u);
}

// Removing a record that is not current only shifts the current one. Removing the current record
// itself leaves nothing current and reports nullptr, where RemoveSelected would move to a
// neighbour.
TEST_F(ListModel, RemoveOneRecordForgetsItAsCurrent) {
  addAll({"a", "b", "c"});
  list_.SetActiveIndex(2);
  TAbstractListFichier* c = list_.record(2);
  list_.RemoveFichier(list_.record(0));
  EXPECT_EQ(list_.currentRecord(), c);
  std::vector<TAbstractListFichier*> activated;
  list_.OnActiveChange = [&](TAbstractListFichier* record) { activated.push_back(record); };
  list_.RemoveFichier(c);
  EXPECT_EQ(list_.currentIndex(), -1);
  EXPECT_EQ(activated, (std::vector<TAbstractListFichier*>{nullptr}));
  EXPECT_EQ(order(), (std::vector<std::string>{"b"}));
}

// The datecode keys 3, 1, 2 and 0 give the order d, b, c, a. a was selected at 0 and c made
// current at 2; after the resort they sit at 3 and 2, and the counts callback fires once, with 2
// selected of 4.
TEST_F(ListModel, ChangingTheSortOrderKeepsSelectionAndCurrentRecord) {
  list_.AddFichier(make("a", QStringLiteral("3")), false);
  list_.AddFichier(make("b", QStringLiteral("1")), false);
  list_.AddFichier(make("c", QStringLiteral("2")), false);
  list_.AddFichier(make("d", QStringLiteral("0")), false);
  list_.setSelected(0, true);
  list_.SetActiveIndex(2);  // c
  std::vector<std::pair<int, int>> counts;
  list_.OnCountsChange = [&](int selected, int total) { counts.emplace_back(selected, total); };
  list_.SetSortIndex(SortIndexDatecode());
  EXPECT_EQ(order(), (std::vector<std::string>{"d", "b", "c", "a"}));
  EXPECT_EQ(list_.currentRecord()->baseName(), QStringLiteral("c"));
  EXPECT_EQ(selection(), (std::vector<int>{2, 3}));
  EXPECT_EQ(counts, (std::vector<std::pair<int, int>>{{2, 4}}));
  for (int i = 0; i < list_.count(); ++i) EXPECT_EQ(list_.key(i), list_.record(i)->sortKey(SortIndexDatecode()));
  // Back in alpha order the items return to their adding order, and c is again at 2.
  list_.SetSortIndex(SortIndexAlpha());
  EXPECT_EQ(order(), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(list_.currentIndex(), 2);
}

// The hint is French: zero selected reads "Aucun", one reads "Un fichier", more use the plural,
// and the same pair is the last one reported through OnCountsChange.
TEST_F(ListModel, CountsHint) {
  const struct {
    int count;
    int selected;
    const char* hint;
  } cases[] = {{12, 1, "Un fichier sélectionné sur 12"},
               {0, 0, "Aucun fichier sélectionné sur 0"},
               {12, 3, "3 fichiers sélectionnés sur 12"},
               {12, 0, "Aucun fichier sélectionné sur 12"},
               {2, 2, "2 fichiers sélectionnés sur 2"}};
  for (const auto& c : cases) {
    TFichierListbox2 list;
    std::vector<std::pair<int, int>> reported;
    list.OnCountsChange = [&](int selected, int total) { reported.emplace_back(selected, total); };
    for (int i = 0; i < c.count; ++i) list.AddFichier(make("f" + std::to_string(100 + i)), false);
    for (int i = 0; i < c.selected; ++i) list.setSelected(i, true);
    list.UpdateCounts();
    EXPECT_EQ(list.hint().toStdString(), c.hint);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), std::make_pair(c.selected, c.count));
  }
}

// Each addition changes the total and is reported; the two UpdateCounts calls change nothing, so
// they add no entry.
TEST_F(ListModel, CountsAreReportedOnlyWhenTheyChange) {
  std::vector<std::pair<int, int>> reported;
  list_.OnCountsChange = [&](int selected, int total) { reported.emplace_back(selected, total); };
  addAll({"a", "b"});
  list_.UpdateCounts();
  list_.UpdateCounts();
  EXPECT_EQ(reported, (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}}));
}

// SelectAll(false) clears every item except the current one, which stays selected; DraggedPaths
// then holds only its path.
TEST_F(ListModel, SelectAllAndSelectOnlyTheCurrent) {
  addAll({"a", "b", "c", "d"});
  list_.SetActiveIndex(2);
  list_.SelectAll(true);
  EXPECT_EQ(selection(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(list_.currentIndex(), 2);
  list_.SelectAll(false);
  EXPECT_EQ(selection(), (std::vector<int>{2}));
  EXPECT_EQ(list_.DraggedPaths(), QStringList{QStringLiteral("/v/c.avi")});
}

// Indexes at or past the count, or below -1, are ignored; -1 itself clears the current item, and
// CurrentPath becomes empty.
TEST_F(ListModel, SetActiveIndexIgnoresIndexesOutsideTheList) {
  addAll({"a", "b"});
  list_.SetActiveIndex(1);
  for (int index : {2, -2, 100}) {
    list_.SetActiveIndex(index);
    EXPECT_EQ(list_.currentIndex(), 1);
  }
  list_.SetActiveIndex(-1);
  EXPECT_EQ(list_.currentIndex(), -1);
  EXPECT_EQ(list_.CurrentPath(), QString());
}

// AppendPaths gives full paths in list order, and IndexOfPath compares them case-sensitively.
TEST_F(ListModel, PathsAndIndexOfPathAreExact) {
  addAll({"b", "a"});
  QStringList paths;
  list_.AppendPaths(paths);
  EXPECT_EQ(paths, (QStringList{QStringLiteral("/v/a.avi"), QStringLiteral("/v/b.avi")}));
  EXPECT_EQ(list_.IndexOfPath(QStringLiteral("/v/b.avi")), 1);
  EXPECT_EQ(list_.IndexOfPath(QStringLiteral("/v/B.avi")), -1);
}

// RetargetFichier changes the path in place without moving the item. A later addition under the
// new path replaces it and is then placed by its own key, after c.
TEST_F(ListModel, RenamedAndRemovedItemsAreFoundUnderTheirCurrentPathsOnly) {
  addAll({"a", "b", "c"});
  list_.RetargetFichier(list_.record(1), QStringLiteral("/v/renamed.avi"));
  EXPECT_EQ(list_.IndexOfPath(QStringLiteral("/v/renamed.avi")), 1);
  EXPECT_EQ(list_.IndexOfPath(QStringLiteral("/v/b.avi")), -1);
  // A record added under the new name replaces the renamed item instead of being listed twice.
  list_.AddFichier(make("renamed"), false);
  EXPECT_EQ(list_.count(), 3);
  list_.RemoveFichier(list_.record(0));
  EXPECT_EQ(list_.IndexOfPath(QStringLiteral("/v/a.avi")), -1);
  list_.AddFichier(make("a"), false);
  EXPECT_EQ(order(), (std::vector<std::string>{"a", "c", "renamed"}));
  // Clear empties the path lookup as well.
  list_.Clear();
  EXPECT_EQ(list_.IndexOfPath(QStringLiteral("/v/c.avi")), -1);
}

// The replacement is placed by its own key; with nothing active it becomes current and selected.
TEST_F(ListModel, ReplaceFichierListsTheNewRecordSelectedAndCurrentWhenNothingIsActive) {
  addAll({"a", "b", "c"});
  TAbstractListFichier* old = list_.record(1);
  TAbstractListFichier* replacement = make("b_type1");
  list_.ReplaceFichier(old, replacement);
  EXPECT_EQ(order(), (std::vector<std::string>{"a", "b_type1", "c"}));
  EXPECT_EQ(list_.currentRecord(), replacement);
  EXPECT_TRUE(list_.isSelected(1));
  // With an active file the new record is only selected.
  list_.SetActiveIndex(0);
  TAbstractListFichier* other = make("c_pal");
  list_.ReplaceFichier(list_.record(2), other);
  EXPECT_EQ(list_.currentIndex(), 0);
  EXPECT_TRUE(list_.isSelected(list_.IndexOfRecord(other)));
}

// Names match exactly, case included: six names give their own orders, while empty, unknown or
// differently cased names give alpha. SortIndexes lists 8 entries.
TEST(SortIndexes, ByNameGivesTheSixNamedOrdersAndAlphaForAnythingElse) {
  const struct {
    const char* name;
    const char* key;
  } cases[] = {{"alpha", "alpha"},       {"modify", "modify"}, {"taille", "taille"}, {"datecode", "datecode"},
               {"timecode", "timecode"}, {"duree", "duree"},   {"", "alpha"},        {"extension", "alpha"},
               {"path", "alpha"},        {"Datecode", "alpha"}};
  for (const auto& c : cases)
    EXPECT_EQ(SortIndexByName(QString::fromLatin1(c.name)).key.toStdString(), c.key) << c.name;
  EXPECT_EQ(SortIndexes().size(), 8u);
  EXPECT_EQ(SortIndexTimecode().hint, QStringLiteral("Tri selon le timecode"));
}

}  // namespace
}  // namespace kelvane
