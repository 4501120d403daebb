// Reads executables and libraries that a real Windows toolchain produced, so the reader is not only
// checked against images our own builder lays out.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "version_reader/version_reader.hpp"
#include "fakes/scratch_dir.hpp"

namespace noxar::version_reader {
namespace {

namespace fs = std::filesystem;

// Builds small Windows programs with the mingw-w64 cross tools and checks what read_file_version
// reports for them. The fixture writes two C sources into a scratch directory, and build() turns
// one of them into an .exe or .dll, compiling and linking a resource script when asked. Each test
// builds first and then reads the result from the same directory. Where either tool is not on the
// path, the tests are skipped.
constexpr const char* kWindres = "x86_64-w64-mingw32-windres";
constexpr const char* kCompiler = "x86_64-w64-mingw32-gcc";

// The exit status of command -v is 0 only when the shell can resolve the name. The name goes into
// the command line unquoted, so it has to be a plain word.
bool on_path(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A version resource among other resource types, laid out the way resource compilers do it:
// string file info, translation table, a string table and raw data next to it.
constexpr const char* kOtherResources =
    "#include <windows.h>\n"
    "STRINGTABLE\nBEGIN\n  1 \"noxar test\"\nEND\n"
    "7 RCDATA\nBEGIN\n  \"payload\\0\"\nEND\n";

// Empty commas leave out VERSIONINFO but keep the string table and raw data, so the program still
// has resources, just no version. Otherwise commas fills the binary FILEVERSION and dots the
// FileVersion string. PRODUCTVERSION stays 9,9,9,9, so a reader that took the product version
// would fail the comparisons.
std::string resource_script(const std::string& commas, const std::string& dots) {
  if (commas.empty()) return kOtherResources;
  return std::string(kOtherResources) +
         "1 VERSIONINFO\n"
         "FILEVERSION " +
         commas +
         "\n"
         "PRODUCTVERSION 9,9,9,9\n"
         "FILEFLAGSMASK 0x3fL\nFILEOS 0x40004L\nFILETYPE 0x1L\n"
         "BEGIN\n"
         "  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"040904b0\"\n    BEGIN\n"
         "      VALUE \"FileVersion\", \"" +
         dots +
         "\"\n"
         "      VALUE \"ProductName\", \"Noxar Test\"\n"
         "    END\n  END\n"
         "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x409, 1200\n  END\n"
         "END\n";
}

class ToolchainVersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path(kWindres) || !on_path(kCompiler)) {
      GTEST_SKIP() << "the mingw-w64 tools (" << kWindres << ", " << kCompiler
                   << ") are not installed; scripts/setup installs them";
    }
    std::ofstream(dir_ / "main.c") << "int main(void) { return 0; }\n";
    std::ofstream(dir_ / "lib.c") << "__declspec(dllexport) int noxar_probe(void) { return 7; }\n";
  }

  // A failed assertion ends run() alone: it records the failure, and build() and the test body go
  // on from there. Each command overwrites tool.log.
  void run(const std::string& command) {
    const std::string logged = command + " >" + (dir_ / "tool.log").string() + " 2>&1";
    ASSERT_EQ(std::system(logged.c_str()), 0) << command;
  }

  // Compiles `source` into `output`; with `resources`, also a version resource when `commas` is
  // given.
  void build(const std::string& source, const std::string& output, const std::string& flags,
             bool resources, const std::string& commas = "", const std::string& dots = "") {
    std::string objects;
    if (resources) {
      const fs::path rc = dir_ / (output + ".rc");
      std::ofstream(rc) << resource_script(commas, dots);
      const fs::path res = dir_ / (output + ".res.o");
      run(std::string(kWindres) + " -O coff -i '" + rc.string() + "' -o '" + res.string() + "'");
      // The leading space separates this argument from the source path. Without resources the
      // string stays empty and the compiler gets the source alone.
      objects = " '" + res.string() + "'";
    }
    run(std::string(kCompiler) + " -O1 " + flags + " '" + (dir_ / source).string() + "'" + objects +
        " -o '" + (dir_ / output).string() + "'");
  }

  // Must stay declared before dir_, because members are initialized in declaration order and dir_
  // refers to the path held here.
  noxar_test::ScratchDir scratch_;
  const fs::path& dir_ = scratch_.path();
};

TEST_F(ToolchainVersionTest, ReadsExecutableAndLibraryVersions) {
  build("main.c", "SkyrimSE.exe", "", true, "1,6,1170,0", "1.6.1170.0");
  build("lib.c", "skse64_1_6_1170.dll", "-shared", true, "0,2,2,6", "0.2.2.6");

  auto game = read_file_version(dir_ / "SkyrimSE.exe");
  ASSERT_TRUE(game.ok()) << game.error();
  EXPECT_EQ(format_game_version(*game), "1.6.1170.0");

  auto library = read_file_version(dir_ / "skse64_1_6_1170.dll");
  ASSERT_TRUE(library.ok()) << library.error();
  EXPECT_EQ(*library, (GameVersion{0, 2, 2, 6}));
  EXPECT_EQ(format_skse_version(*library), "2.2.6");
}

TEST_F(ToolchainVersionTest, ExecutablesWithoutVersionResource) {
  build("main.c", "other.exe", "", true);
  const fs::path other = dir_ / "other.exe";
  EXPECT_EQ(read_file_version(other).error(), "Cannot read executable version from " +
                                                  other.string() +
                                                  ": Executable has no version resource");

  // No resource table at all: its empty address range lies in no section.
  build("main.c", "plain.exe", "", false);
  const fs::path plain = dir_ / "plain.exe";
  EXPECT_EQ(read_file_version(plain).error(), "Cannot read executable version from " +
                                                  plain.string() +
                                                  ": PE resource lies outside its file section");
}

}  // namespace
}  // namespace noxar::version_reader
