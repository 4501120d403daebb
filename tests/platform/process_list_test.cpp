/*
 * Starts a fake game under a chosen image name and checks what the process list says about it.
 * start_as links the program into the scratch folder, spawns it and waits for its game.pid file;
 * list then queries one image name and returns the captured output. The fake runs until
 * game.release appears, and TearDown writes that file for any process still held, so a test need
 * not stop its own.
 */
#include "platform/process_list.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "fakes/deadline.hpp"
#include "platform/process.hpp"
#include "fakes/scratch_dir.hpp"

namespace noxar::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kPrograms = NOXAR_TEST_PROGRAM_DIR;
constexpr const char* kNoMatch =
    "INFO: No tasks are running which match the specified criteria.\r\n";

class ProcessListTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // A test that started nothing has no process to end. One whose game has already ended leaves a
    // zombie, which the first poll collects.
    if (process_.valid()) {
      std::ofstream(dir_ / "game.release") << "exit 0";
      // A fake that does not end in time is ended, so a fault fails instead of hanging.
      if (!noxar_test::eventually(
              [&] { return process_.poll_exit().state != ExitPoll::State::kRunning; })) {
        ADD_FAILURE() << "the fake game did not end";
        ::kill(static_cast<pid_t>(process_.pid()), SIGKILL);
      }
    }
  }

  // Starts the fake game under `name` and waits until it is up.
  std::uint32_t start_as(const std::string& name) {
    // The link decides the image name: a program run through a link gets its process name from the
    // link and not from the file behind it.
    fs::create_symlink(kPrograms / "game_fake", dir_ / name);
    auto started = spawn_detached({dir_ / name, {}, dir_, {}});
    EXPECT_TRUE(started.ok()) << started.error();
    process_ = std::move(started).value();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!fs::exists(dir_ / "game.pid") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    return process_.pid();
  }

  // The header is left out by default, so that the output is just the matching rows or the notice
  // that there are none. A call that fails is recorded and gives an empty ToolOutput.
  static ToolOutput list(const std::string& image, bool header = false) {
    std::vector<std::string> args{"/FI", "IMAGENAME eq " + image, "/FO", "CSV"};
    if (!header) args.push_back("/NH");
    auto output = run_process_list(args);
    EXPECT_TRUE(output.ok()) << output.error();
    return output.ok() ? *output : ToolOutput{};
  }

  // The test's own pid goes into the name, as in "NoxProbe1234.exe", so that test programs running
  // side by side do not list each other's fakes.
  std::string unique(const std::string& stem) { return stem + std::to_string(::getpid()) + ".exe"; }

  noxar_test::ScratchDir scratch_;
  const fs::path& dir_ = scratch_.path();
  ProcessHandle process_;
};

TEST_F(ProcessListTest, ListsMatchingProcessesAsCsvIgnoringCase) {
  const std::string name = unique("NoxProbe");
  const std::uint32_t pid = start_as(name);

  std::string upper = name;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ToolOutput output = list(upper);
  EXPECT_EQ(output.exit_code, 0u);
  // regex_match has to cover the whole output, so a second row would fail the test. The query was
  // in upper case, but the row must show the name as it was started; only the memory figure is
  // left open.
  const std::regex line("\"" + name + "\",\"" + std::to_string(pid) +
                        "\",\"Console\",\"1\",\"[0-9,]+ K\"\r\n");
  EXPECT_TRUE(std::regex_match(output.out, line)) << output.out;

  ToolOutput with_header = list(name, true);
  // rfind with position 0 can match only at the very start, so this tests for a prefix.
  EXPECT_EQ(with_header.out.rfind(
                "\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\r\n", 0),
            0u)
      << with_header.out;
}

TEST_F(ProcessListTest, LongNamesAreMatchedWhole) {
  // Linux keeps 15 bytes of a process's short name, which cuts this one to "NoxarProbeWithA". The
  // full name therefore has to come from elsewhere.
  const std::string name = unique("NoxarProbeWithALongName");
  const std::uint32_t pid = start_as(name);
  ToolOutput output = list(name);
  EXPECT_NE(output.out.find("\"" + name + "\",\"" + std::to_string(pid) + "\""), std::string::npos)
      << output.out;
  // The kernel's cut-off name alone is no match.
  EXPECT_EQ(list(name.substr(0, 15)).out, kNoMatch);
}

TEST_F(ProcessListTest, EndedProcessesAreNotListed) {
  const std::string name = unique("NoxEnded");
  const std::uint32_t pid = start_as(name);
  std::ofstream(dir_ / "game.release") << "exit 3";
  // Ended but not yet collected: a zombie, which the tool never shows.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  std::string stat;
  do {
    std::this_thread::sleep_for(1ms);
    // In this file the state letter follows the name in brackets, as in "1234 (name) Z". The
    // zombie stays because nothing polls process_ before TearDown.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::getline(in, stat);
  } while (stat.find(") Z ") == std::string::npos && std::chrono::steady_clock::now() < deadline);
  ASSERT_NE(stat.find(") Z "), std::string::npos) << stat;
  EXPECT_EQ(list(name).out, kNoMatch);
  // Finding nothing is still exit code 0, so a caller has to tell it from the text.
  EXPECT_EQ(list("no-such-image-here.exe").exit_code, 0u);
}

TEST_F(ProcessListTest, UnknownSwitchesFailLikeTheTool) {
  // In turn: an unsupported format, an unknown switch, an unsupported filter and a filter without
  // its value. The call itself succeeds each time; the failure shows only in the exit code and the
  // error text.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"/FO", "TABLE"}, {"/V"}, {"/FI", "PID eq 4"}, {"/FI"}}) {
    auto output = run_process_list(args);
    ASSERT_TRUE(output.ok());
    EXPECT_EQ(output->exit_code, 1u) << args[0];
    EXPECT_TRUE(output->out.empty());
    EXPECT_NE(output->err.find("ERROR: Invalid argument/option"), std::string::npos);
  }
}

}  // namespace
}  // namespace noxar::platform
