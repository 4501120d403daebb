#pragma once
// Run-time loading of the game folder's Steam client library. The loader is an interface so a
// test can hide exports of a real library; the launcher uses the dynamic loader itself.

#include <filesystem>
#include <optional>

namespace noxar::steam_sign_in {

using LibraryHandle = void*;

class LibraryLoader {
 public:
  virtual ~LibraryLoader() = default;
  // Null when the file cannot be loaded as a library.
  virtual LibraryHandle load(const std::filesystem::path& path) const = 0;
  // Null when the library does not export `name`.
  virtual void* symbol(LibraryHandle library, const char* name) const = 0;
  virtual void unload(LibraryHandle library) const = 0;
};

// dlopen (symbols bound at once, kept local to the library), dlsym, dlclose.
const LibraryLoader& dynamic_library_loader();

// Every link resolved; nothing when the file is missing, not a regular file or cannot be opened
// for reading.
std::optional<std::filesystem::path> canonical_library_path(const std::filesystem::path& file);

// Looks `name` up and casts it to the flat function type F; null when missing.
template <class F>
F library_function(const LibraryLoader& loader, LibraryHandle library, const char* name) {
  return reinterpret_cast<F>(loader.symbol(library, name));
}

}  // namespace noxar::steam_sign_in
