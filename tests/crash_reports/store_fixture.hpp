#pragma once
// A report store in a fresh temporary folder, with a manual clock and a repeatable random source.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/random.hpp"
#include "crash_reports/report_store.hpp"

namespace noxar::crash_reports::testing {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kNow = 1'700'000'000;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "noxar-reports-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code error;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(dir_, error);
  }

  fs::path root() const { return dir_ / "logs" / "crash-reports"; }
  ReportStore make_store() {
    return ReportStore(root(), dir_ / "logs" / "launcher.log", clock_, random_);
  }

  static void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  static std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Names in a folder other than the given file, e.g. leftover temporaries.
  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  ManualClock clock_{ManualClock::SystemTime(std::chrono::seconds(kNow))};
  FakeRandom random_{7};
};

}  // namespace noxar::crash_reports::testing
