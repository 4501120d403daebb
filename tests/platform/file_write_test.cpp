#include "platform/file_write.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/file_text.hpp"
#include "fakes/scratch_dir.hpp"
#include "platform/file_ops.hpp"

namespace noxar::platform {
namespace {

namespace fs = std::filesystem;
using noxar_test::put;
using noxar_test::slurp;

// One flush as the flush hook saw it, with what the target was at that moment: the order of the
// flushes and the rename is read from these, not from timing.
struct SeenFlush {
  bool folder = false;
  ino_t inode = 0;
  std::string bytes;                  // a file's content when it was flushed
  std::optional<ino_t> target_inode;  // the target's file then; none when it did not exist
};

class FlushRecorder {
 public:
  explicit FlushRecorder(fs::path target) {
    std::lock_guard lock(mutex());
    watched_target() = std::move(target);
    seen().clear();
    set_flush_hook(&record);
  }
  ~FlushRecorder() { set_flush_hook(nullptr); }
  FlushRecorder(const FlushRecorder&) = delete;
  FlushRecorder& operator=(const FlushRecorder&) = delete;

  std::vector<SeenFlush> flushes() const {
    std::lock_guard lock(mutex());
    return seen();
  }

 private:
  static std::mutex& mutex() {
    static std::mutex value;
    return value;
  }
  static fs::path& watched_target() {
    static fs::path value;
    return value;
  }
  static std::vector<SeenFlush>& seen() {
    static std::vector<SeenFlush> value;
    return value;
  }

  static void record(int fd) {
    SeenFlush flush;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return;
    flush.folder = S_ISDIR(info.st_mode);
    flush.inode = info.st_ino;
    // The file may be open write-only: its content is read through a descriptor of its own.
    if (!flush.folder) flush.bytes = slurp("/proc/self/fd/" + std::to_string(fd));
    std::lock_guard lock(mutex());
    if (::stat(watched_target().c_str(), &info) == 0) flush.target_inode = info.st_ino;
    seen().push_back(std::move(flush));
  }
};

ino_t inode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class FileWriteTest : public testing::Test {
 protected:
  noxar_test::ScratchDir scratch_;
  const fs::path& dir_ = scratch_.path();
};

// The new bytes are flushed under the temporary name while the target is still the old file (or
// absent), and the folder is flushed once the target is the flushed file: a power loss at any
// point leaves the old record or the whole new one, never an empty file under the target's name.
TEST_F(FileWriteTest, FlushesTheBytesBeforeTheRenameAndTheFolderAfterIt) {
  struct Case {
    const char* name;
    bool through_named_temporary;
    std::optional<std::string> old_bytes;
    std::string new_bytes;
  };
  const Case cases[] = {
      {"replaces a record", false, "{\"state\": \"pending\"}", "{\"state\": \"uploaded\"}"},
      {"writes a first record", false, std::nullopt, "{}"},
      {"writes an empty file", false, "old", ""},
      {"status file through its pending name", true, "{\"phase\": \"idle\"}",
       "{\"phase\": \"running\"}"},
      {"first status file", true, std::nullopt, "{\"phase\": \"starting\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_ / c.name;
    fs::create_directories(folder);
    const fs::path target = folder / "record.json";
    std::optional<ino_t> old_inode;
    if (c.old_bytes) {
      put(target, *c.old_bytes);
      old_inode = inode_of(target);
    }

    FlushRecorder recorder(target);
    const auto failed =
        c.through_named_temporary
            ? replace_file_contents_via(target, c.new_bytes, folder / "record.json.pending")
            : replace_file_contents(target, c.new_bytes);
    ASSERT_FALSE(failed) << static_cast<int>(failed->step) << " " << failed->error_number;
    const std::vector<SeenFlush> flushes = recorder.flushes();

    ASSERT_EQ(flushes.size(), 2u);
    const SeenFlush& bytes = flushes[0];
    EXPECT_FALSE(bytes.folder);
    EXPECT_EQ(bytes.bytes, c.new_bytes);
    EXPECT_EQ(bytes.target_inode, old_inode) << "the rename came before the bytes' flush";
    const SeenFlush& entry = flushes[1];
    EXPECT_TRUE(entry.folder);
    EXPECT_EQ(entry.inode, inode_of(folder));
    EXPECT_EQ(entry.target_inode, bytes.inode) << "the folder was flushed before the rename";

    EXPECT_EQ(slurp(target), c.new_bytes);
    EXPECT_EQ(inode_of(target), bytes.inode);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"record.json"});
  }
}

// A failure before the rename leaves the target as it was and no temporary file behind.
TEST_F(FileWriteTest, AFailedReplaceLeavesTheTargetAndNoTemporaryFile) {
  struct Case {
    const char* name;
    fs::path target;
    ReplaceStep step;
    int error_number;
  };
  fs::create_directories(dir_ / "occupied" / "record.json" / "inside");
  const Case cases[] = {
      {"folder missing", dir_ / "missing" / "record.json", ReplaceStep::kCreate, ENOENT},
      {"target is a folder", dir_ / "occupied" / "record.json", ReplaceStep::kRename, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlushRecorder recorder(c.target);
    const auto failed = replace_file_contents(c.target, "{}");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->step, c.step);
    EXPECT_EQ(failed->error_number, c.error_number);
    if (fs::exists(c.target.parent_path())) {
      EXPECT_EQ(names_in(c.target.parent_path()), std::vector<std::string>{"record.json"});
    }
    // Nothing reached the folder: only the temporary file's own flush may have happened.
    for (const SeenFlush& flush : recorder.flushes()) EXPECT_FALSE(flush.folder);
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "occupied" / "record.json" / "inside"));
}

}  // namespace
}  // namespace noxar::platform
