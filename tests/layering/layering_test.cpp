// The include direction between the source folders: each layer includes only from itself and the layers below it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Folder of a source file (relative to src/) as the rules name it: "dshow/graph", "list", ….
std::string LayerOf(const std::string& relativePath) {
  const std::size_t first = relativePath.find('/');
  if (first == std::string::npos) return {};
  const std::string top = relativePath.substr(0, first);
  if (top != "dshow") return top;
  const std::size_t second = relativePath.find('/', first + 1);
  return second == std::string::npos ? top : relativePath.substr(0, second);
}

// What each layer may include, by the including file's layer. list/ holds the file items the command
// engine works on, so it may see the engine's interface headers (header-only, no code of the engine).
struct LayerRule {
  std::set<std::string> layers;
  std::set<std::string> headers;  // single headers of another layer, allowed by name
};

const std::map<std::string, LayerRule>& Rules() {
  static const std::map<std::string, LayerRule> rules = [] {
    const std::set<std::string> dshow = {"dshow/graph", "dshow/filters", "dshow/graphs"};
    std::map<std::string, LayerRule> made;
    made["formats"] = {{"formats"}, {}};
    made["dshow/graph"] = {{"formats", "dshow/graph"}, {}};
    made["dshow/filters"] = {{"formats", "dshow/graph", "dshow/filters"}, {}};
    made["dshow/graphs"] = {{"formats", "dshow/graph", "dshow/filters", "dshow/graphs"}, {}};
    for (const char* middle : {"list", "scenes", "framework"}) {
      made[middle] = {{"formats", middle}, {}};
      made[middle].layers.insert(dshow.begin(), dshow.end());
    }
    made["list"].headers = {"framework/command_interfaces.h", "framework/command_types.h"};
    made["app"] = {{"formats", "list", "scenes", "framework", "app"}, {}};
    made["app"].layers.insert(dshow.begin(), dshow.end());
    made["cli"] = made["app"];
    made["cli"].layers.insert("cli");
    return made;
  }();
  return rules;
}

struct Include {
  std::string file;  // relative to src/
  int line = 0;
  std::string target;
  bool angled = false;
};

// The target of an include line and whether it is in angle brackets; empty for any other line.
// Read by hand, not with std::regex, which GCC 12 warns about under the sanitizers.
std::pair<std::string, bool> IncludedBy(const std::string& line) {
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '#') return {};
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos || line.compare(at, 7, "include") != 0) return {};
  at = line.find_first_not_of(" \t", at + 7);
  if (at == std::string::npos || (line[at] != '<' && line[at] != '"')) return {};
  const bool angled = line[at] == '<';
  const std::size_t end = line.find(angled ? '>' : '"', at + 1);
  if (end == std::string::npos || end == at + 1) return {};
  return {line.substr(at + 1, end - at - 1), angled};
}

std::vector<Include> IncludesUnder(const fs::path& sourceRoot) {
  std::vector<Include> found;
  for (const auto& entry : fs::recursive_directory_iterator(sourceRoot)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
    std::ifstream in(entry.path());
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
      ++number;
      const auto [target, angled] = IncludedBy(text);
      if (!target.empty()) found.push_back({fs::relative(entry.path(), sourceRoot).generic_string(), number, target, angled});
    }
  }
  return found;
}

const fs::path kSourceRoot = fs::path(KELVANE_SOURCE_DIR) / "src";

TEST(Layering, EveryFolderHasARule) {
  std::set<std::string> layers;
  for (const Include& include : IncludesUnder(kSourceRoot)) layers.insert(LayerOf(include.file));
  ASSERT_FALSE(layers.empty());
  for (const std::string& layer : layers) EXPECT_TRUE(Rules().contains(layer)) << "no layer rule for src/" << layer;
}

TEST(Layering, IncludesGoOnlyToTheSameLayerOrBelow) {
  int checked = 0;
  for (const Include& include : IncludesUnder(kSourceRoot)) {
    if (include.angled) continue;
    const auto rule = Rules().find(LayerOf(include.file));
    if (rule == Rules().end()) continue;  // reported by EveryFolderHasARule
    ++checked;
    // A bare name is a header beside the including file.
    if (include.target.find('/') == std::string::npos) {
      EXPECT_TRUE(fs::exists(kSourceRoot / fs::path(include.file).parent_path() / include.target))
          << include.file << ":" << include.line << " includes \"" << include.target << "\", not beside it";
      continue;
    }
    const std::string target = LayerOf(include.target);
    EXPECT_TRUE(rule->second.layers.contains(target) || rule->second.headers.contains(include.target))
        << include.file << ":" << include.line << " (" << rule->first << ") includes \"" << include.target
        << "\" from " << (target.empty() ? include.target : target);
  }
  EXPECT_GT(checked, 500);
}

TEST(Layering, WidgetsOnlyInTheDesktopProgram) {
  const fs::path widgetHeaders = KELVANE_QT_WIDGETS_INCLUDE_DIR;
  ASSERT_TRUE(fs::is_directory(widgetHeaders)) << widgetHeaders;
  ASSERT_TRUE(fs::exists(widgetHeaders / "QWidget"));
  for (const Include& include : IncludesUnder(kSourceRoot)) {
    if (!include.angled || LayerOf(include.file) == "app") continue;
    const bool widgets = include.target.starts_with("QtWidgets") ||
                         (include.target.starts_with("Q") && fs::exists(widgetHeaders / include.target));
    EXPECT_FALSE(widgets) << include.file << ":" << include.line << " includes <" << include.target
                          << ">, a widget header outside app/";
  }
}

TEST(Layering, TheRuleReaderSeesTheFoldersItJudges) {
  // The rules above are only as good as LayerOf: a file of each dshow room and of a plain layer.
  EXPECT_EQ(LayerOf("dshow/graph/pin.h"), "dshow/graph");
  EXPECT_EQ(LayerOf("dshow/graphs/conversion_graphs.cpp"), "dshow/graphs");
  EXPECT_EQ(LayerOf("list/video_record.h"), "list");
  EXPECT_EQ(LayerOf("CMakeLists.txt"), "");
  const LayerRule& formats = Rules().at("formats");
  EXPECT_FALSE(formats.layers.contains("dshow/graph"));
  EXPECT_FALSE(Rules().at("dshow/graph").layers.contains("dshow/filters"));
  EXPECT_FALSE(Rules().at("list").layers.contains("framework"));
  EXPECT_FALSE(Rules().at("scenes").layers.contains("list"));
}

}  // namespace
