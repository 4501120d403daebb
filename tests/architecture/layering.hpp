#pragma once
// The layering rules of src/: every library includes only from its own folder and from the
// libraries it links (those it names, and what they name in turn), and no library reaches itself
// through the libraries it names.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace noxar::architecture {

struct Library {
  std::string folder;            // relative to the repository, e.g. "src/connection/files"
  std::set<std::string> uses;    // the noxar_ libraries it names
};

using Libraries = std::map<std::string, Library>;

// The table CMake writes: "<library> <folder> <dep>,<dep>..." a line; other dependencies than
// the project's own libraries are left out.
Libraries read_library_table(const std::string& text);

// The library whose sources the file is: its folder, or that folder's linux/ sub-folder.
// Empty when no library builds it.
std::string owner_of(const Libraries& libraries, const std::string& relative_path);

// The libraries a library links: those it names and, through them, all they name.
std::set<std::string> reach_of(const Libraries& libraries, const std::string& name);

// One line per include of a library that the including file's library does not link.
std::vector<std::string> forbidden_includes(const Libraries& libraries,
                                            const std::filesystem::path& repository);

// The libraries of one cycle ("a -> b -> a"), or nothing.
std::vector<std::string> find_cycle(const Libraries& libraries);

}  // namespace noxar::architecture
