/*
 * Reads a table of libraries into a graph and holds the sources against it. The parsed table is
 * handed to the other functions, which leave it unchanged. The include check looks up the owner of
 * a source file and of a header it names, then asks whether the first reaches the second through
 * the graph. The cycle search walks the same graph separately, depth first.
 */
#include "layering.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

namespace noxar::architecture {

namespace fs = std::filesystem;

Libraries read_library_table(const std::string& text) {
  Libraries libraries;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name, folder, deps;
    // A line with fewer than two words, such as a blank one, is skipped. A missing third word
    // leaves the library without dependencies.
    if (!(words >> name >> folder)) continue;
    words >> deps;
    Library library{folder, {}};
    std::istringstream list(deps);
    std::string dep;
    while (std::getline(list, dep, ',')) {
      if (dep.starts_with("noxar_")) library.uses.insert(dep);
    }
    libraries[name] = std::move(library);
  }
  return libraries;
}

std::string owner_of(const Libraries& libraries, const std::string& relative_path) {
  const std::string folder = fs::path(relative_path).parent_path().generic_string();
  for (const auto& [name, library] : libraries) {
    // The folder must match exactly: src/low/linux/low.cpp belongs to the library in src/low, but
    // src/low/other/x.cpp does not.
    if (folder == library.folder || folder == library.folder + "/linux") return name;
  }
  return {};
}

std::set<std::string> reach_of(const Libraries& libraries, const std::string& name) {
  std::set<std::string> reached;
  std::vector<std::string> open{name};
  while (!open.empty()) {
    auto found = libraries.find(open.back());
    open.pop_back();
    if (found == libraries.end()) continue;
    for (const auto& next : found->second.uses) {
      // Queueing a name only on its first insertion ends the walk even on a cycle. The starting
      // name appears in the result only if a cycle leads back to it.
      if (reached.insert(next).second) open.push_back(next);
    }
  }
  return reached;
}

std::vector<std::string> forbidden_includes(const Libraries& libraries, const fs::path& repository) {
  static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<std::string> faults;
  for (const auto& entry : fs::recursive_directory_iterator(repository / "src")) {
    const auto extension = entry.path().extension();
    if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp")) continue;
    const std::string file = fs::relative(entry.path(), repository).generic_string();
    const std::string owner = owner_of(libraries, file);
    if (owner.empty()) continue;
    const std::set<std::string> reach = reach_of(libraries, owner);
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      std::smatch match;
      if (!std::regex_search(line, match, include_line)) continue;
      // Quoted paths are taken as relative to src/: "low/low.hpp" is looked up as src/low/low.hpp.
      const std::string used = owner_of(libraries, "src/" + match[1].str());
      if (used.empty() || used == owner || reach.contains(used)) continue;
      faults.push_back(file + " includes " + match[1].str() + " of " + used + ", which " +
                       owner + " does not link");
    }
  }
  // Directory iteration has no specified order, so sorting keeps the report the same from run to
  // run.
  std::sort(faults.begin(), faults.end());
  return faults;
}

std::vector<std::string> find_cycle(const Libraries& libraries) {
  enum class Mark { kNone, kOnPath, kDone };
  std::map<std::string, Mark> marks;
  std::vector<std::string> path;
  std::vector<std::string> cycle;
  std::function<bool(const std::string&)> visit = [&](const std::string& name) {
    marks[name] = Mark::kOnPath;
    path.push_back(name);
    auto found = libraries.find(name);
    if (found != libraries.end()) {
      for (const auto& next : found->second.uses) {
        // Indexing adds an unseen name with the zero mark, kNone. Meeting a name still on the path
        // closes a cycle; a kDone one is merely shared.
        if (marks[next] == Mark::kOnPath) {
          // Names before the cycle are cut off: with the path x, a, b and next a, the result is a,
          // b, a.
          cycle.assign(std::find(path.begin(), path.end(), next), path.end());
          cycle.push_back(next);
          return true;
        }
        if (marks[next] == Mark::kNone && visit(next)) return true;
      }
    }
    path.pop_back();
    marks[name] = Mark::kDone;
    return false;
  };
  for (const auto& [name, library] : libraries) {
    if (marks[name] == Mark::kNone && visit(name)) return cycle;
  }
  return {};
}

}  // namespace noxar::architecture
