/*
 * Puts the system's dynamic linker behind the LibraryLoader interface and resolves and checks the
 * path of a library file.
 */
#include "steam_sign_in/steam_library.hpp"

#include <dlfcn.h>

#include <system_error>
#include <variant>

#include "platform/file_read.hpp"

namespace noxar::steam_sign_in {
namespace {

class DynamicLibraryLoader : public LibraryLoader {
 public:
  LibraryHandle load(const std::filesystem::path& path) const override {
    // With RTLD_NOW a library with an unresolved function fails to load here, not at the first
    // call of that function.
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  void* symbol(LibraryHandle library, const char* name) const override {
    return ::dlsym(library, name);
  }
  void unload(LibraryHandle library) const override { ::dlclose(library); }
};

}  // namespace

const LibraryLoader& dynamic_library_loader() {
  // Built once, on the first call, even when threads race for it; the reference stays valid until
  // the program exits.
  static const DynamicLibraryLoader loader;
  return loader;
}

std::optional<std::filesystem::path> canonical_library_path(const std::filesystem::path& file) {
  std::error_code error;
  // The error_code overload reports a missing file through `error`, where the other one would
  // throw.
  auto canonical = std::filesystem::canonical(file, error);
  if (error) return std::nullopt;
  // dlopen would wait forever on a pipe in the library's place.
  if (!std::holds_alternative<platform::OpenedFile>(platform::open_regular_file(canonical))) {
    return std::nullopt;
  }
  return canonical;
}

}  // namespace noxar::steam_sign_in
