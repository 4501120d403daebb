#pragma once
// Scratch folders and file helpers shared by the connection tests of every stage.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "fakes/file_flags.hpp"
#include "fakes/file_text.hpp"
#include "fakes/scratch_dir.hpp"
#include "platform/temporary_file.hpp"

namespace noxar::connection::testing_support {

namespace fs = std::filesystem;

using ScratchDir = noxar_test::ScratchDir;

// Memory-backed when there is such a folder: tests that only end processes, never the machine,
// need no flush to reach a disk.
inline fs::path memory_folder() {
  std::error_code ignored;
  return fs::is_directory("/dev/shm", ignored) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

using noxar_test::put;
using noxar_test::slurp;

// A game folder, with the launcher's state folder in it, a profile folder and a server cache, in
// memory where the machine has a memory file system.
struct InstallationFolders {
  ScratchDir scratch_{memory_folder()};
  fs::path game_ = scratch_.path() / "Skyrim";
  fs::path profile_ = scratch_.path() / "Profile";
  fs::path cache_ = scratch_.path() / "cache";
  fs::path state_ = game_ / ".noxar-launcher";
};

inline ino_t inode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The immutable attribute makes a rename over the file, or any change inside the folder, fail
// with EPERM even for root: the nearest thing here to a file that another program holds without
// delete sharing. False where the file system has no such attribute.
using fakes::set_immutable;

// Launcher temporary files: ".tmp" and six letters or digits.
inline bool is_temp_name(const std::string& name) {
  if (name.size() != 10 || name.rfind(".tmp", 0) != 0) return false;
  for (char c : name.substr(4)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A temporary file that a killed run of the launcher left in `folder`: named as one, and marked.
inline void leave_marked_temp(const fs::path& folder, const std::string& name,
                              std::string_view bytes = "cut short") {
  fs::create_directories(folder);
  platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  platform::UniqueFd file = platform::create_marked_temporary(dir.get(), name.c_str());
  ASSERT_TRUE(file.valid()) << folder / name;
  ASSERT_EQ(::write(file.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

inline bool has_mark(const fs::path& file) {
  platform::UniqueFd dir(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return platform::has_temporary_mark(dir.get(), file.filename().c_str());
}

// Every regular file and link under `root` by relative path, with its content; folders are left
// out. `skip` names a top-level folder to leave out.
inline std::map<std::string, std::string> files_under(const fs::path& root,
                                                      std::string_view skip = {}) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path relative = it->path().lexically_relative(root);
    if (!skip.empty() && it.depth() == 0 && relative == fs::path(skip)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) {
      files[relative.string()] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      files[relative.string()] = slurp(it->path());
    }
  }
  return files;
}

// Lowers the file size limit so that writes past `bytes` fail, as on a full disk; the signal that
// would end the process is ignored meanwhile.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = old_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  sighandler_t old_handler_ = SIG_DFL;
};

}  // namespace noxar::connection::testing_support
