#pragma once
// A power loss, modelled strictly: after it a file holds the bytes of its last flush (nothing
// when it was never flushed) and a folder the entries of its last flush. A file's temporary mark
// is part of the file: it survives as its last flush found it (none when never flushed), so a
// temporary name that reaches the disk before its file's flush is left unmarked, as no leftover
// of the launcher's can be proven. Whatever was there when recording started counts as flushed,
// and a flush of the whole file system flushes every file and folder on it. The flushes are seen
// through the flush hooks of platform/file_ops.hpp and platform/batch_flush.hpp; a test records
// in the process that writes, takes the image at its chosen crash point, and lays it down over
// the folder afterwards.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "connection/journal_fixture.hpp"
#include "platform/file_ops.hpp"
#include "platform/temporary_file.hpp"

namespace noxar::connection::testing_support {

class PowerLossDisk {
 public:
  // Everything under `root` as it is now counts as flushed.
  void start(const fs::path& root) {
    std::lock_guard lock(mutex_);
    root_ = root;
    take_all();
  }

  // What a flush of the file system holding `fd` made durable: everything on it.
  void file_system_flushed(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_dev != device_) return;
    std::lock_guard lock(mutex_);
    take_all();
  }

  // What a flush of `fd` made durable.
  void flushed(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_dev != device_) return;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (S_ISDIR(info.st_mode)) {
      auto entries = list(fd);
      std::lock_guard lock(mutex_);
      folders_[info.st_ino] = std::move(entries);
    } else if (S_ISREG(info.st_mode)) {
      File file{slurp(self), marked(fd)};
      std::lock_guard lock(mutex_);
      files_[info.st_ino] = std::move(file);
    }
  }

  // The durable tree as a flat file: one record per folder or file, in walking order. Holds the
  // recorder's lock for good: the process ends right after, whatever its other threads do.
  void write_image(const fs::path& image) {
    mutex_.lock();
    std::ofstream out(image, std::ios::binary);
    write_folder(out, "", root_inode_);
  }

  // Replaces everything under `root` with the image's tree, marks as they were flushed.
  static void lay_down(const fs::path& image, const fs::path& root) {
    for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
    std::ifstream in(image, std::ios::binary);
    char kind = 0;
    while (in.get(kind)) {
      const std::string path = read_field(in);
      const std::string bytes = read_field(in);
      const fs::path target = root / path;
      if (kind == 'd') {
        fs::create_directories(target);
        continue;
      }
      const std::string name = target.filename().string();
      platform::UniqueFd folder(
          ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      platform::UniqueFd fd(kind == 'm'
                                ? platform::create_marked_temporary(folder.get(), name.c_str())
                                : platform::UniqueFd(::openat(folder.get(), name.c_str(),
                                                              O_WRONLY | O_CREAT | O_CLOEXEC,
                                                              0644)));
      ASSERT_TRUE(fd.valid()) << target;
      ASSERT_EQ(::write(fd.get(), bytes.data(), bytes.size()),
                static_cast<ssize_t>(bytes.size()));
    }
  }

 private:
  struct Entry {
    ino_t inode;
    bool folder;
  };
  struct File {
    std::string bytes;
    bool marked = false;
  };

  // The mark platform/temporary_file.cpp gives, read from the file itself.
  static bool marked(int fd) {
    char value = 0;
    return ::fgetxattr(fd, "user.noxar.temporary", &value, 1) == 1 && value == '1';
  }

  void take_all() {
    folders_.clear();
    files_.clear();
    struct stat info {};
    ::stat(root_.c_str(), &info);
    device_ = info.st_dev;
    root_inode_ = info.st_ino;
    snapshot(root_, info.st_ino);
  }

  static std::map<std::string, Entry> list(int folder_fd) {
    std::map<std::string, Entry> entries;
    DIR* listing = ::fdopendir(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
    if (listing == nullptr) return entries;
    ::rewinddir(listing);
    while (const dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat info {};
      if (::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) continue;
      entries[name] = {info.st_ino, S_ISDIR(info.st_mode)};
    }
    ::closedir(listing);
    return entries;
  }

  void snapshot(const fs::path& folder, ino_t inode) {
    platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto entries = list(fd.get());
    for (const auto& [name, entry] : entries) {
      if (entry.folder) {
        snapshot(folder / name, entry.inode);
      } else {
        platform::UniqueFd file(::openat(fd.get(), name.c_str(), O_RDONLY | O_CLOEXEC));
        files_[entry.inode] = File{slurp(folder / name), marked(file.get())};
      }
    }
    folders_[inode] = std::move(entries);
  }

  static void write_field(std::ofstream& out, const std::string& text) {
    const std::uint64_t size = text.size();
    out.write(reinterpret_cast<const char*>(&size), sizeof size);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }

  static std::string read_field(std::ifstream& in) {
    std::uint64_t size = 0;
    in.read(reinterpret_cast<char*>(&size), sizeof size);
    std::string text(size, '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    return text;
  }

  void write_folder(std::ofstream& out, const std::string& path, ino_t inode) {
    if (!path.empty()) {
      out.put('d');
      write_field(out, path);
      write_field(out, "");
    }
    const auto found = folders_.find(inode);
    if (found == folders_.end()) return;  // created, never flushed: empty
    for (const auto& [name, entry] : found->second) {
      const std::string child = path.empty() ? name : path + "/" + name;
      if (entry.folder) {
        write_folder(out, child, entry.inode);
        continue;
      }
      const auto file = files_.find(entry.inode);
      const bool flushed = file != files_.end();
      out.put(flushed && file->second.marked ? 'm' : 'f');
      write_field(out, child);
      write_field(out, flushed ? file->second.bytes : std::string());
    }
  }

  std::mutex mutex_;
  fs::path root_;
  dev_t device_ = 0;
  ino_t root_inode_ = 0;
  std::map<ino_t, std::map<std::string, Entry>> folders_;
  std::map<ino_t, File> files_;
};

}  // namespace noxar::connection::testing_support
