#include "session/launcher_log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace noxar::session {
namespace {

namespace fs = std::filesystem;

class LauncherLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("noxar-log-" + std::to_string(rd()));
    log_dir_ = dir_ / "deep" / "logs";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }

  static void write_bytes(const fs::path& path, std::size_t size, char fill) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << std::string(size, fill);
  }

  fs::path dir_;
  fs::path log_dir_;
};

TEST_F(LauncherLogTest, FirstLineCreatesFolderAndLinesAppendInOrder) {
  SessionState session(log_dir_);
  append_log_line_at(session, "launcher started version=0.2.1", 1700000000);
  append_log_line_at(session, "launcher window close requested", 1700000001);
  append_log_line_at(session, "launcher window destroyed", 1700000001);
  append_log_line_at(session, "launcher event loop exit requested", 1700000002);
  EXPECT_EQ(read(log_dir_ / "launcher.log"),
            "1700000000 launcher started version=0.2.1\n"
            "1700000001 launcher window close requested\n"
            "1700000001 launcher window destroyed\n"
            "1700000002 launcher event loop exit requested\n");
}

TEST_F(LauncherLogTest, MessageIsWrittenVerbatimWithoutEscaping) {
  SessionState session(log_dir_);
  const std::string message = "path=C:\\Games \"quoted\" {} %s\tend";
  append_log_line_at(session, message, 0);
  EXPECT_EQ(read(log_dir_ / "launcher.log"), "0 " + message + "\n");
}

TEST_F(LauncherLogTest, SystemClockLineStartsWithCurrentSeconds) {
  SessionState session(log_dir_);
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  append_log_line(session, "launcher window destroyed");
  const std::string text = read(log_dir_ / "launcher.log");
  const auto blank = text.find(' ');
  ASSERT_NE(blank, std::string::npos);
  EXPECT_GE(std::stoll(text.substr(0, blank)), before);
  EXPECT_EQ(text.substr(blank), " launcher window destroyed\n");
}

TEST_F(LauncherLogTest, RotatesOnlyAboveTwoMebibytes) {
  struct Case {
    std::size_t existing;
    bool rotated;
  };
  for (const Case c : {Case{kLogRotateBytes, false}, Case{kLogRotateBytes + 1, true}}) {
    SCOPED_TRACE(c.existing);
    fs::remove_all(log_dir_);
    write_bytes(log_dir_ / "launcher.previous.log", 10, 'o');
    write_bytes(log_dir_ / "launcher.log", c.existing, 'x');
    SessionState session(log_dir_);
    append_log_line_at(session, "next", 5);

    if (c.rotated) {
      EXPECT_EQ(read(log_dir_ / "launcher.log"), "5 next\n");
      EXPECT_EQ(fs::file_size(log_dir_ / "launcher.previous.log"), c.existing);
    } else {
      EXPECT_EQ(fs::file_size(log_dir_ / "launcher.log"), c.existing + 7);
      EXPECT_EQ(read(log_dir_ / "launcher.previous.log"), std::string(10, 'o'));
    }
  }
}

TEST_F(LauncherLogTest, FailedRotationAppendsToTheLargeFile) {
  fs::create_directories(log_dir_ / "launcher.previous.log" / "occupied");
  write_bytes(log_dir_ / "launcher.log", kLogRotateBytes + 1, 'x');
  SessionState session(log_dir_);
  append_log_line_at(session, "kept", 9);
  EXPECT_EQ(fs::file_size(log_dir_ / "launcher.log"), kLogRotateBytes + 1 + 7);
}

TEST_F(LauncherLogTest, UnwritableLogLosesLinesSilently) {
  // A regular file where the folder should be: neither the folder nor the log can be made.
  write_bytes(dir_ / "deep", 3, 'f');
  SessionState session(log_dir_);
  append_log_line_at(session, "lost", 2);
  EXPECT_EQ(read(dir_ / "deep"), "fff");
  EXPECT_FALSE(fs::exists(log_dir_));
}

TEST_F(LauncherLogTest, LogPathThatIsAFolderLosesLines) {
  fs::create_directories(log_dir_ / "launcher.log");
  SessionState session(log_dir_);
  append_log_line_at(session, "lost", 1);
  EXPECT_TRUE(fs::is_directory(log_dir_ / "launcher.log"));
}

}  // namespace
}  // namespace noxar::session
