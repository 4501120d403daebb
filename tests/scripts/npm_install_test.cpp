// The front end's packages are installed from the lock file only when node_modules was installed
// from other bytes: every start of a set-up machine asks, and must work without a network.

#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fakes/file_text.hpp"
#include "fakes/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using noxar_test::put;
using noxar_test::slurp;

// Stands in for npm: records each call and installs as `npm ci` does, node_modules anew.
constexpr const char* kFakeNpm = R"(#!/bin/sh
echo "$*" >> ../npm-calls
rm -rf node_modules
mkdir node_modules
cp package-lock.json node_modules/.package-lock.json
)";

class NpmInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    put(npm_, kFakeNpm);
    fs::permissions(npm_, fs::perms::owner_all);
    put(frontend_ / "package-lock.json", R"({"lockfileVersion": 3})");
  }

  // Runs the install rule as scripts/setup and the build do; gives its exit status.
  int install() {
    std::string command = std::string("'") + NOXAR_CMAKE_COMMAND + "' -DDIR='" +
                          frontend_.string() + "' -DNPM='" + npm_.string() + "' -P '" +
                          NOXAR_SOURCE_DIR + "/cmake/NpmCi.cmake' >/dev/null 2>&1";
    return std::system(command.c_str());
  }

  std::string calls() { return slurp(dir_.path() / "npm-calls"); }

  fs::file_time_type installed_time() {
    return fs::last_write_time(frontend_ / "node_modules/.package-lock.json");
  }

  noxar_test::ScratchDir dir_;
  fs::path frontend_ = dir_.path() / "frontend";
  fs::path npm_ = dir_.path() / "npm";
};

TEST_F(NpmInstallTest, InstallsOnlyWhenTheLockFileChanged) {
  ASSERT_EQ(install(), 0);
  EXPECT_EQ(calls(), "ci --no-audit --no-fund\n") << "a fresh checkout installs";

  fs::file_time_type first = installed_time();
  ASSERT_EQ(install(), 0);
  EXPECT_EQ(calls(), "ci --no-audit --no-fund\n") << "an unchanged lock installs nothing";
  EXPECT_EQ(installed_time(), first) << "and leaves the build nothing to redo";

  put(frontend_ / "package-lock.json", R"({"lockfileVersion": 3, "packages": {}})");
  ASSERT_EQ(install(), 0);
  EXPECT_EQ(calls(), "ci --no-audit --no-fund\nci --no-audit --no-fund\n")
      << "a changed lock installs again";
}

TEST_F(NpmInstallTest, SameBytesUnderANewerTimeInstallNothing) {
  ASSERT_EQ(install(), 0);
  fs::path lock = frontend_ / "package-lock.json";
  fs::last_write_time(frontend_ / "node_modules/.package-lock.json",
                      fs::last_write_time(lock) - std::chrono::hours(1));

  ASSERT_EQ(install(), 0);
  EXPECT_EQ(calls(), "ci --no-audit --no-fund\n");
  EXPECT_GE(installed_time(), fs::last_write_time(lock))
      << "the build's rule, which compares times, is settled";
}

TEST_F(NpmInstallTest, PackagesFromBeforeTheRecordOrAFailedInstallAreInstalledAgain) {
  struct Case {
    const char* name;
    void (*damage)(const fs::path& node_modules);
  };
  const Case cases[] = {
      {"installed before the record existed",
       [](const fs::path& m) { fs::remove(m / ".noxar-lock.sha256"); }},
      {"record of another lock",
       [](const fs::path& m) { put(m / ".noxar-lock.sha256", std::string(64, '0') + "\n"); }},
      {"npm's own record missing", [](const fs::path& m) { fs::remove(m / ".package-lock.json"); }},
  };
  int expected_calls = 1;
  ASSERT_EQ(install(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage(frontend_ / "node_modules");
    ASSERT_EQ(install(), 0);
    ++expected_calls;
    std::string expected;
    for (int i = 0; i < expected_calls; ++i) expected += "ci --no-audit --no-fund\n";
    EXPECT_EQ(calls(), expected);
  }

  // A failing npm leaves no record behind, so the next start tries again.
  put(frontend_ / "package-lock.json", "{}");
  put(npm_, "#!/bin/sh\necho \"$*\" >> ../npm-calls\nexit 1\n");
  fs::permissions(npm_, fs::perms::owner_all);
  EXPECT_NE(install(), 0);
  EXPECT_FALSE(fs::exists(frontend_ / "node_modules/.noxar-lock.sha256"));
}

}  // namespace
