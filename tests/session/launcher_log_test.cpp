/*
 * Checks the launcher's log file: the format of a line, the move of a large log to
 * launcher.previous.log, and what happens when the log cannot be written. Each test makes a
 * SessionState for a log folder, appends through it and reads the files back from disk. Most pass
 * the time in, which makes the whole file content predictable. Losing a line is accepted when
 * writing is impossible, but an append must not disturb what is already there.
 */
#include "session/launcher_log.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/deadline.hpp"
#include "fakes/file_text.hpp"
#include "fakes/scratch_dir.hpp"

namespace noxar::session {
namespace {

namespace fs = std::filesystem;
using noxar_test::slurp;

class LauncherLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Neither level exists yet, so a test that starts from here also needs the first append to
    // create both folders.
    log_dir_ = dir_ / "deep" / "logs";
  }

  // Creates missing parent folders and replaces an existing file, so the size afterwards is
  // exactly the one given.
  static void write_bytes(const fs::path& path, std::size_t size, char fill) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << std::string(size, fill);
  }

  noxar_test::ScratchDir scratch_;
  const fs::path& dir_ = scratch_.path();
  fs::path log_dir_;
};

TEST_F(LauncherLogTest, FirstLineCreatesFolderAndLinesAppendInOrder) {
  SessionState session(log_dir_);
  append_log_line_at(session, "launcher started version=0.2.1", 1700000000);
  // This line and the next share a second, so their order in the file can only come from the order
  // of the calls.
  append_log_line_at(session, "launcher window close requested", 1700000001);
  append_log_line_at(session, "launcher window destroyed", 1700000001);
  append_log_line_at(session, "launcher event loop exit requested", 1700000002);
  EXPECT_EQ(slurp(log_dir_ / "launcher.log"),
            "1700000000 launcher started version=0.2.1\n"
            "1700000001 launcher window close requested\n"
            "1700000001 launcher window destroyed\n"
            "1700000002 launcher event loop exit requested\n");
}

TEST_F(LauncherLogTest, MessageIsWrittenVerbatimWithoutEscaping) {
  SessionState session(log_dir_);
  // Backslashes, quotes, braces, %s and a tab would show any escaping or any use of the message as
  // a format string. The time 0 is written as a plain 0.
  const std::string message = "path=C:\\Games \"quoted\" {} %s\tend";
  append_log_line_at(session, message, 0);
  EXPECT_EQ(slurp(log_dir_ / "launcher.log"), "0 " + message + "\n");
}

TEST_F(LauncherLogTest, SystemClockLineStartsWithCurrentSeconds) {
  // Taken before the append, so the line's time cannot be smaller on a clock that runs forward.
  // Only a lower bound is checked, because the second may change in between.
  SessionState session(log_dir_);
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  append_log_line(session, "launcher window destroyed");
  const std::string text = slurp(log_dir_ / "launcher.log");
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
  // A log of exactly the limit is still appended to, and one byte more moves it aside. The size
  // before the append decides, not the size with the new line.
  for (const Case c : {Case{kLogRotateBytes, false}, Case{kLogRotateBytes + 1, true}}) {
    SCOPED_TRACE(c.existing);
    // Clears the files of the previous case, which would otherwise decide the outcome of this one.
    fs::remove_all(log_dir_);
    write_bytes(log_dir_ / "launcher.previous.log", 10, 'o');
    write_bytes(log_dir_ / "launcher.log", c.existing, 'x');
    SessionState session(log_dir_);
    append_log_line_at(session, "next", 5);

    if (c.rotated) {
      EXPECT_EQ(slurp(log_dir_ / "launcher.log"), "5 next\n");
      // The moved log replaces the older generation of 10 bytes, so only one previous log is kept.
      EXPECT_EQ(fs::file_size(log_dir_ / "launcher.previous.log"), c.existing);
    } else {
      // The added line "5 next" takes 7 bytes with its line break.
      EXPECT_EQ(fs::file_size(log_dir_ / "launcher.log"), c.existing + 7);
      EXPECT_EQ(slurp(log_dir_ / "launcher.previous.log"), std::string(10, 'o'));
    }
  }
}

// Writers on several threads meet a log just over the limit: each line lands whole in one of the
// two files, none is lost, and the generation moved aside is the old log, not a fresh one that
// a second writer moved over it.
TEST_F(LauncherLogTest, ConcurrentWritersKeepLinesWholeAcrossARotation) {
  // Makes 1600 different lines of at most 61 bytes, under 100 kB together. That is far below the
  // limit, so only the old log can cause a rotation.
  constexpr int kWriters = 8;
  constexpr int kLines = 200;
  std::string old_log;
  while (old_log.size() <= kLogRotateBytes) old_log += "1 an older line of the log\n";
  fs::create_directories(log_dir_);
  std::ofstream(log_dir_ / "launcher.log", std::ios::binary) << old_log;

  SessionState session(log_dir_);
  // Holds every writer until all eight have started, so that their first appends compete for the
  // rotation.
  std::barrier start(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      start.arrive_and_wait();
      for (int i = 0; i < kLines; ++i) {
        append_log_line_at(session,
                           "writer " + std::to_string(w) + " line " + std::to_string(i) + " " +
                               std::string(40, static_cast<char>('a' + w)),
                           7);
      }
    });
  }
  // Waits for a limited time, so that a deadlock among the writers fails the test and does not
  // hang it.
  for (auto& writer : writers) noxar_test::join_within(writer, "a log writer");

  const std::string previous = slurp(log_dir_ / "launcher.previous.log");
  // The previous log may be longer than the old one, since writers may append to it before it is
  // moved. It must still begin with the old log, byte for byte.
  ASSERT_GE(previous.size(), old_log.size());
  EXPECT_EQ(previous.compare(0, old_log.size(), old_log), 0) << "the old log was replaced";
  std::map<std::string, int> seen;
  // Joins the new lines of both files, leaving out the old log, because a line may rightly land in
  // either.
  std::istringstream lines(previous.substr(old_log.size()) + slurp(log_dir_ / "launcher.log"));
  for (std::string line; std::getline(lines, line);) ++seen[line];
  // A torn or mixed line would add an unexpected entry and a lost one would lack its own. Together
  // with the count of 1 for each line below, this also rules out duplicates.
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kLines));
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kLines; ++i) {
      const std::string line = "7 writer " + std::to_string(w) + " line " + std::to_string(i) +
                               " " + std::string(40, static_cast<char>('a' + w));
      EXPECT_EQ(seen[line], 1) << line;
    }
  }
}

TEST_F(LauncherLogTest, FailedRotationAppendsToTheLargeFile) {
  // A folder that is not empty stands where the log would be moved, so a file cannot be renamed
  // over it.
  fs::create_directories(log_dir_ / "launcher.previous.log" / "occupied");
  write_bytes(log_dir_ / "launcher.log", kLogRotateBytes + 1, 'x');
  SessionState session(log_dir_);
  append_log_line_at(session, "kept", 9);
  // The line is added to the file although it is over the limit: "9 kept" and its line break make
  // the 7 bytes.
  EXPECT_EQ(fs::file_size(log_dir_ / "launcher.log"), kLogRotateBytes + 1 + 7);
}

TEST_F(LauncherLogTest, UnwritableLogLosesLinesSilently) {
  // A regular file where the folder should be: neither the folder nor the log can be made.
  write_bytes(dir_ / "deep", 3, 'f');
  SessionState session(log_dir_);
  append_log_line_at(session, "lost", 2);
  // The file that blocks the folder must be neither replaced nor written to.
  EXPECT_EQ(slurp(dir_ / "deep"), "fff");
  EXPECT_FALSE(fs::exists(log_dir_));
}

TEST_F(LauncherLogTest, LogPathThatIsAFolderLosesLines) {
  // A folder cannot be opened as a file for writing. The append has to return normally and leave
  // the folder in place.
  fs::create_directories(log_dir_ / "launcher.log");
  SessionState session(log_dir_);
  append_log_line_at(session, "lost", 1);
  EXPECT_TRUE(fs::is_directory(log_dir_ / "launcher.log"));
}

}  // namespace
}  // namespace noxar::session
