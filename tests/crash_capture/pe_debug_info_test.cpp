/*
 * Builds a minimal PE image in memory and checks how the identity of its PDB, a GUID and an age,
 * is read from the debug directory. Each case starts from a well-formed image, changes one aspect
 * and expects either an identity or a refusal. Further tests cover the mapping of RVAs to file
 * offsets, reading from disk (with a missing file, a folder and a pipe), and a library linked by
 * the mingw-w64 toolchain, whose own listing serves as the reference.
 */
#include "crash_capture/pe_debug_info.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crash_capture/exception_facts.hpp"
#include "fakes/deadline.hpp"
#include "fakes/scratch_dir.hpp"

namespace noxar::crash_capture {
namespace {

namespace fs = std::filesystem;

// These are the GUID bytes in the order the file stores them, matching the i * 0x11 pattern that
// record() writes.
constexpr const char* kGuidHex = "00112233445566778899aabbccddeeff";

// A PE image with one section holding the debug directory and its records.
struct PeFile {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(0x400, 0);
  std::size_t pe = 0x80;
  // The 4-byte signature and the 20-byte file header precede the optional header. In a 64-bit
  // image the data directories start 112 bytes into it, and the section headers follow after its
  // 240 bytes.
  std::size_t optional = 0x80 + 24;
  std::size_t directories = 0x80 + 24 + 112;
  std::size_t sections = 0x80 + 24 + 240;
  std::size_t debug = 0x200;  // file offset of the debug directory (RVA 0x1000)

  // Neither helper checks bounds, so `at` must lie inside `bytes` with room for the value.
  void put16(std::size_t at, std::uint16_t v) { std::memcpy(&bytes[at], &v, 2); }
  void put32(std::size_t at, std::uint32_t v) { std::memcpy(&bytes[at], &v, 4); }

  PeFile() {
    bytes[0] = 'M';
    bytes[1] = 'Z';
    put32(60, static_cast<std::uint32_t>(pe));
    std::memcpy(&bytes[pe], "PE\0\0", 4);
    put16(pe + 4, 0x8664);
    put16(pe + 6, 1);
    put16(pe + 20, 240);
    // 0x20B marks a 64-bit optional header; the 32-bit case below replaces it with 0x10B.
    put16(optional, 0x20B);
    std::memcpy(&bytes[sections], ".rdata\0\0", 8);
    put32(sections + 12, 0x1000);  // virtual address
    put32(sections + 16, 0x200);   // raw size
    put32(sections + 20, 0x200);   // raw pointer
    // Each data directory takes 8 bytes and the debug directory is number 6, hence offset 48. Its
    // RVA 0x1000 is the section's start, which maps to file offset 0x200.
    put32(directories + 48, 0x1000);
    entries({{2, 0x300}});
    record(0x300, "RSDS", 7);
  }
  // Debug directory entries: type and raw-data pointer.
  void entries(std::vector<std::pair<std::uint32_t, std::uint32_t>> list) {
    // An entry is 28 bytes, with its type at offset 12 and the record's file offset at 24. Nine
    // entries fit before the record at 0x300.
    put32(directories + 52, static_cast<std::uint32_t>(28 * list.size()));
    for (std::size_t i = 0; i < list.size(); ++i) {
      put32(debug + 28 * i + 12, list[i].first);
      put32(debug + 28 * i + 24, list[i].second);
    }
  }
  // The record is a 4-byte signature, 16 GUID bytes and then the age at offset 20, 24 bytes
  // together.
  void record(std::size_t at, const char* signature, std::uint32_t age) {
    std::memcpy(&bytes[at], signature, 4);
    for (int i = 0; i < 16; ++i) bytes[at + 4 + i] = static_cast<std::uint8_t>(i * 0x11);
    put32(at + 20, age);
  }
};

TEST(PdbIdentityTest, ReadsTheCodeViewRecordAndRefusesBrokenImages) {
  struct Case {
    const char* what;
    std::function<void(PeFile&)> change;
    bool found;
    std::uint32_t age;
  };
  const Case cases[] = {
      {"a well-formed image", [](PeFile&) {}, true, 7},
      {"a 32-bit image",
       [](PeFile& f) {
         f.put16(f.optional, 0x10B);
         f.put16(f.pe + 20, 224);
         f.directories = f.optional + 96;
         // The 32-bit optional header is 16 bytes shorter, so the section header has to move down
         // by 16. It is 40 bytes long, so source and target overlap and memmove is needed.
         std::memmove(&f.bytes[f.optional + 224], &f.bytes[f.sections], 40);
         f.put32(f.directories + 48, 0x1000);
         f.put32(f.directories + 52, 28);
       },
       true, 7},
      {"other entries and an older record first",
       [](PeFile& f) {
         // The first entry is of another type and the second leads to an old-style record. The
         // reader has to pass both, and age 9 proves that it reached the third.
         f.entries({{4, 0x300}, {2, 0x340}, {2, 0x300}});
         f.record(0x340, "NB10", 1);
         f.record(0x300, "RSDS", 9);
       },
       true, 9},
      {"no MZ", [](PeFile& f) { f.bytes[0] = 'X'; }, false, 0},
      {"no PE signature", [](PeFile& f) { f.bytes[f.pe + 2] = 1; }, false, 0},
      {"PE header offset past the end", [](PeFile& f) { f.put32(60, 0x10000); }, false, 0},
      {"an unknown optional header", [](PeFile& f) { f.put16(f.optional, 0x107); }, false, 0},
      {"no section holds the directory", [](PeFile& f) { f.put32(f.directories + 48, 0x5000); },
       false, 0},
      {"the directory lies past the section's raw size",
       [](PeFile& f) { f.put32(f.directories + 48, 0x1000 + 0x200); }, false, 0},
      {"no sections", [](PeFile& f) { f.put16(f.pe + 6, 0); }, false, 0},
      {"a directory smaller than one entry", [](PeFile& f) { f.put32(f.directories + 52, 27); },
       false, 0},
      {"no CodeView entry",
       [](PeFile& f) {
         f.entries({{4, 0x300}});
       },
       false, 0},
      {"only an older record", [](PeFile& f) { f.record(0x300, "NB10", 1); }, false, 0},
      {"a record pointer past the end",
       [](PeFile& f) {
         // Just two bytes remain at 0x3FE, too few even for the signature.
         f.entries({{2, 0x3FE}});
       },
       false, 0},
      {"a record cut short", [](PeFile& f) { f.bytes.resize(0x300 + 20); }, false, 0},
  };
  for (const Case& c : cases) {
    // Every case gets a fresh image, so one change cannot leak into the next.
    PeFile file;
    c.change(file);
    const auto identity = pdb_identity_from_bytes(file.bytes);
    // Ends the test on a mismatch, so past this line a missing identity is an expected refusal and
    // can be skipped.
    ASSERT_EQ(identity.has_value(), c.found) << c.what;
    if (!identity) continue;
    EXPECT_EQ(identity->guid, kGuidHex) << c.what;
    EXPECT_EQ(identity->age, c.age) << c.what;
  }
}

TEST(PdbIdentityTest, SectionsAreMatchedByRawSize) {
  PeFile file;
  file.put32(file.sections + 8, 0x10000);  // a larger virtual size does not count
  EXPECT_EQ(file_offset_of_rva(file.bytes, file.pe, file.sections, 0x1000), 0x200u);
  // The last byte of the section: 0x1FF past its RVA is 0x1FF past its raw pointer 0x200. One
  // further, 0x1200, already lies outside.
  EXPECT_EQ(file_offset_of_rva(file.bytes, file.pe, file.sections, 0x11FF), 0x3FFu);
  EXPECT_EQ(file_offset_of_rva(file.bytes, file.pe, file.sections, 0x1200), std::nullopt);
  EXPECT_EQ(file_offset_of_rva(file.bytes, file.pe, file.sections, 0xFFF), std::nullopt);
  // A section header takes 40 bytes and only 20 are left here.
  EXPECT_EQ(file_offset_of_rva(file.bytes, file.pe, file.bytes.size() - 20, 0x1000), std::nullopt)
      << "a section header cut by the end of the file";
}

TEST(PdbIdentityTest, FilesAreReadWhole) {
  noxar_test::ScratchDir scratch;
  const fs::path path = scratch.path() / "module";
  PeFile file;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.bytes.data()),
             static_cast<std::streamsize>(file.bytes.size()));
  const auto identity = read_pdb_identity(path);
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->guid, kGuidHex);
  // Removing the file tests a missing path and also frees the name for the pipe below.
  fs::remove(path);
  EXPECT_EQ(read_pdb_identity(path), std::nullopt);
  EXPECT_EQ(read_pdb_identity(scratch.path()), std::nullopt) << "a folder";

  // A module's file swapped for a pipe since it was mapped: the capture goes on without it.
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  {
    // Opening a pipe for reading normally waits until someone opens it for writing, and nobody
    // does here. The watchdog covers both calls, as each opens the path itself.
    noxar_test::Watchdog watchdog("module file that is a pipe");
    EXPECT_EQ(read_pdb_identity(path), std::nullopt);
    EXPECT_EQ(hash_module_file(path), std::nullopt);
  }
}

// Collects standard output alone; error text is not captured and the exit status is dropped. A
// pipe that cannot be opened gives an empty string.
std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  if (!pipe) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

// A library that the Windows toolchain linked with a debug record, checked against the
// toolchain's own reading of it.
TEST(PdbIdentityTest, ReadsWhatTheWindowsToolchainWrites) {
  if (std::system("command -v x86_64-w64-mingw32-gcc >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "the mingw-w64 compiler is not installed; scripts/setup installs it";
  }
  noxar_test::ScratchDir scratch;
  const fs::path& dir = scratch.path();
  std::ofstream(dir / "m.c") << "int f(void) { return 1; }\n";
  ASSERT_EQ(std::system(("x86_64-w64-mingw32-gcc -shared -o " + (dir / "m.dll").string() + " " +
                         (dir / "m.c").string() + " -Wl,--build-id")
                            .c_str()),
            0);
  const std::string listing = run("x86_64-w64-mingw32-objdump -p " + (dir / "m.dll").string());
  const auto at = listing.find("RSDS signature ");
  ASSERT_NE(at, std::string::npos) << listing;
  // The tool prints the GUID in its text order: the first three fields byte-swapped.
  const std::string text = listing.substr(at + 15, 32);
  std::string stored;
  // Puts the fields of 4, 2 and 2 bytes back into stored order: the text 33221100 5544 7766
  // becomes 00112233 4455 6677. The last 8 bytes read the same in both forms, so they are appended
  // as they are.
  for (int i : {3, 2, 1, 0, 5, 4, 7, 6}) stored += text.substr(2 * i, 2);
  stored += text.substr(16);
  const auto identity = read_pdb_identity(dir / "m.dll");
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->guid, stored);
  EXPECT_EQ(identity->age, 1u);
}

}  // namespace
}  // namespace noxar::crash_capture
