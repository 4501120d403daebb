/*
 * Writes built or damaged images into a scratch folder and checks what read_file_version returns
 * for them, down to the exact error text. The malformed cases start from a valid image and change
 * one structure, so the error shows which check caught it. Further tests cover files that are no
 * executable and the size limit. The last ones call the low-level reads and the address mapping
 * directly on small byte arrays, where the edges are easier to hit.
 */
#include "version_reader/version_reader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "fakes/deadline.hpp"
#include "version_reader/pe_reads.hpp"
#include "pe_builder.hpp"
#include "fakes/scratch_dir.hpp"

namespace noxar::version_reader {
namespace {

namespace fs = std::filesystem;
using game::testing::build_pe;
using game::testing::PeImage;
using game::testing::PeLayout;

class VersionReaderTest : public ::testing::Test {
 protected:

  // The default name is reused, so a later image replaces the earlier one in the same test.
  fs::path write(const PeImage& image, const std::string& name = "game.exe") {
    fs::path path = dir_ / name;
    image.write(path);
    return path;
  }
  fs::path write_raw(const std::string& bytes, const std::string& name = "raw.bin") {
    fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  noxar_test::ScratchDir scratch_;
  // Refers to the path inside scratch_, which must therefore stay declared before it.
  const fs::path& dir_ = scratch_.path();
};

TEST_F(VersionReaderTest, ReadsBothImageKindsAndPicksTheVersionEntry) {
  struct Case {
    const char* name;
    PeLayout layout;
    const char* expected;
  };
  PeLayout pe32;
  pe32.magic = 0x10B;
  PeLayout named;
  named.named_root_entry = true;
  PeLayout icon_first;
  icon_first.other_type_first = true;
  PeLayout languages;
  // The first language wins; taking the last would give 7.6.1170.0.
  languages.language_versions_major = {1, 7};
  PeLayout loader;
  loader.language_versions_major = {0};
  loader.minor = 2;
  loader.build = 2;
  loader.revision = 6;
  const Case cases[] = {
      {"64-bit", PeLayout{}, "1.6.1170.0"},
      {"32-bit", pe32, "1.6.1170.0"},
      {"named entry before id 16", named, "1.6.1170.0"},
      {"other type before id 16", icon_first, "1.6.1170.0"},
      {"first of several languages", languages, "1.6.1170.0"},
      {"zero major", loader, "0.2.2.6"},
  };
  for (const Case& c : cases) {
    auto version = read_file_version(write(build_pe(c.layout)));
    ASSERT_TRUE(version.ok()) << c.name << ": " << version.error();
    EXPECT_EQ(format_game_version(*version), c.expected) << c.name;
  }
}

// Messages about the content carry a prefix with the path. The text after it tells the failed
// check apart from the others.
TEST_F(VersionReaderTest, MalformedImagesGiveTheirErrorAfterThePathPrefix) {
  struct Case {
    const char* name;
    std::function<void(PeImage&)> patch;
    const char* error;
  };
  // The numbers sit just past a limit where they can. A PE offset 3 bytes before the end leaves no
  // room for the 4-byte signature, a block length of 93 exceeds the 92 bytes of data, and 60 is
  // too short for the fixed info that ends at 92. Offset 36 in the block is the key's sixteenth
  // unit, its terminator: 6 + 2 * 15.
  const Case cases[] = {
      {"bad PE signature", [](PeImage& i) { i.bytes[i.pe] = 'X'; }, "Invalid PE signature"},
      {"PE offset past the end", [](PeImage& i) { i.put32(60, i.bytes.size() - 3); },
       "Truncated PE version resource"},
      {"no sections", [](PeImage& i) { i.put16(i.pe + 6, 0); }, "Invalid PE section count"},
      {"97 sections", [](PeImage& i) { i.put16(i.pe + 6, 97); }, "Invalid PE section count"},
      {"unknown magic", [](PeImage& i) { i.put16(i.optional, 0x107); }, "Unsupported PE type"},
      {"optional header too short for the directories", [](PeImage& i) { i.put16(i.pe + 20, 64); },
       "Truncated PE version resource"},
      {"resource table in no section", [](PeImage& i) { i.put32(i.optional + 112 + 16, 0x9000); },
       "PE resource lies outside its file section"},
      {"resource table larger than its section",
       [](PeImage& i) { i.put32(i.optional + 112 + 20, i.get32(i.sections + 16) + 1); },
       "PE resource lies outside its file section"},
      {"raw pointer overflowing 32 bits", [](PeImage& i) { i.put32(i.sections + 20, 0xFFFFFFF0u); },
       "Invalid PE offset"},
      {"raw data beyond the file", [](PeImage& i) { i.put32(i.sections + 20, i.bytes.size() - 8); },
       "Truncated PE version resource"},
      {"root directory entries beyond the table",
       [](PeImage& i) { i.put16(i.root_dir + 14, 0x4000); }, "Truncated PE version resource"},
      {"version type entry is not a directory",
       [](PeImage& i) {
         // Clears only the directory flag. The offset stays valid, so nothing but the entry's kind
         // can be refused.
         i.put32(i.version_type_entry + 4, i.get32(i.version_type_entry + 4) & 0x7FFFFFFF);
       },
       "Invalid version resource directory"},
      {"empty name directory", [](PeImage& i) { i.put16(i.name_dir + 14, 0); },
       "Executable has no version resource"},
      {"name entry is not a directory",
       [](PeImage& i) { i.put32(i.name_dir + 20, i.get32(i.name_dir + 20) & 0x7FFFFFFF); },
       "Invalid version language directory"},
      {"empty language directory", [](PeImage& i) { i.put16(i.language_dir + 14, 0); },
       "Executable has no version resource"},
      {"language entry is a directory",
       [](PeImage& i) { i.put32(i.language_dir + 20, i.get32(i.language_dir + 20) | 0x80000000u); },
       "Invalid version data entry"},
      {"data address in no section", [](PeImage& i) { i.put32(i.data_entry, 0x20); },
       "PE resource lies outside its file section"},
      {"block length beyond the data", [](PeImage& i) { i.put16(i.block, 93); },
       "Truncated PE version resource"},
      {"block too short for the fixed info", [](PeImage& i) { i.put16(i.block, 60); },
       "Truncated PE version resource"},
      {"value length below 52", [](PeImage& i) { i.put16(i.block + 2, 51); },
       "Invalid fixed file info"},
      {"text value type", [](PeImage& i) { i.put16(i.block + 4, 1); }, "Invalid fixed file info"},
      {"wrong key", [](PeImage& i) { i.put16(i.block + 6, 'v'); }, "Invalid version resource key"},
      {"key without its terminator", [](PeImage& i) { i.put16(i.block + 36, 'X'); },
       "Invalid version resource key"},
      {"wrong fixed info signature", [](PeImage& i) { i.put32(i.block + 40, 0xFEEF04BCu); },
       "Invalid fixed file info signature"},
  };
  for (const Case& c : cases) {
    // A new image for each case keeps the patches from adding up.
    PeImage image = build_pe();
    c.patch(image);
    fs::path path = write(image);
    auto version = read_file_version(path);
    ASSERT_FALSE(version.ok()) << c.name;
    EXPECT_EQ(version.error(),
              "Cannot read executable version from " + path.string() + ": " + c.error)
        << c.name;
  }

  // This needs another layout, not a patch: the root holds an entry, but none of the version type.
  PeLayout no_version;
  no_version.with_version = false;
  fs::path path = write(build_pe(no_version));
  EXPECT_EQ(read_file_version(path).error(), "Cannot read executable version from " +
                                                 path.string() +
                                                 ": Executable has no version resource");
}

TEST_F(VersionReaderTest, FilesThatAreNoExecutable) {
  struct Case {
    std::string bytes;
    const char* error;
  };
  // Under two bytes there is no signature to judge, so the file counts as truncated, not as
  // foreign. The 42 bytes starting with MZ pass that check but end before the PE offset at 60.
  const Case cases[] = {
      {"", "Truncated PE version resource"},
      {"M", "Truncated PE version resource"},
      {"just some text\n", "Not a Windows executable"},
      {"MZ" + std::string(40, '\0'), "Truncated PE version resource"},
  };
  for (const Case& c : cases) {
    fs::path path = write_raw(c.bytes);
    EXPECT_EQ(read_file_version(path).error(),
              "Cannot read executable version from " + path.string() + ": " + c.error)
        << c.bytes.size() << " bytes";
  }

  fs::path missing = dir_ / "missing.exe";
  // Failures to open or read the file have the form "Read path: reason", without the prefix used
  // for bad content.
  EXPECT_EQ(read_file_version(missing).error(),
            "Read " + missing.string() + ": No such file or directory");
  EXPECT_EQ(read_file_version(dir_).error(), "Read " + dir_.string() + ": Is a directory");

  // A pipe in an executable's place is refused at once, not read until something writes to it.
  const fs::path pipe = dir_ / "SkyrimSE.exe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  // Opening a pipe for reading can block until a writer appears, so the watchdog guards the call
  // below.
  noxar_test::Watchdog watchdog("version of a pipe");
  EXPECT_EQ(read_file_version(pipe).error(), "Read " + pipe.string() + ": Not a regular file");
}

TEST_F(VersionReaderTest, SizeLimitIsCheckedBeforeReading) {
  // Sparse files: the valid image stays at the front, the rest is a hole.
  fs::path path = write(build_pe());
  // The limit itself is still allowed, and the bytes added behind the image do not disturb the
  // result.
  fs::resize_file(path, kVersionInspectionLimit);
  auto at_limit = read_file_version(path);
  ASSERT_TRUE(at_limit.ok()) << at_limit.error();
  EXPECT_EQ(format_game_version(*at_limit), "1.6.1170.0");

  fs::resize_file(path, kVersionInspectionLimit + 1);
  // The same valid image is still in front, so one byte of size alone causes the refusal. This
  // message names no path.
  EXPECT_EQ(read_file_version(path).error(), "Executable exceeds version-inspection limit");
}

TEST(PeReadsTest, BoundedReadsReportOverflowAndTruncation) {
  const std::uint8_t data[6] = {1, 2, 3, 4, 5, 6};
  Bytes bytes(data);
  // Little-endian: bytes 5 and 6 at offset 4 give 0x0605. This read ends exactly at the end of the
  // data.
  EXPECT_EQ(*read_u16_at(bytes, 4), 0x0605);
  EXPECT_EQ(read_u16_at(bytes, 5).error(), "Truncated PE version resource");
  // SIZE_MAX + 2 would wrap round to 1 and look like a position inside the data, so the overflow
  // is reported as its own error.
  EXPECT_EQ(read_u16_at(bytes, SIZE_MAX).error(), "Invalid PE offset");
  EXPECT_EQ(*read_u32_at(bytes, 2), 0x06050403u);
  EXPECT_EQ(read_u32_at(bytes, 3).error(), "Truncated PE version resource");
  // The 32-bit read answers the same offset with the truncation error, unlike the 16-bit one.
  EXPECT_EQ(read_u32_at(bytes, SIZE_MAX).error(), "Truncated PE version resource");
  // An empty slice at the very end is valid.
  EXPECT_EQ(slice_at(bytes, 6, 0)->size(), 0u);
  EXPECT_EQ(slice_at(bytes, 2, SIZE_MAX).error(), "Invalid PE offset");
}

TEST(PeReadsTest, FirstServingSectionMapsTheAddress) {
  // Room for two section headers of 40 bytes. Only the address at 12, the size at 16 and the file
  // offset at 20 are filled in.
  std::uint8_t table[80] = {};
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) table[at + i] = (v >> (8 * i)) & 0xFF;
  };
  put32(12, 0x1000);  // section 1: 0x1000..0x1100 at file 0x400
  put32(16, 0x100);
  put32(20, 0x400);
  put32(40 + 12, 0x1000);  // section 2 covers the same range elsewhere
  put32(40 + 16, 0x1000);
  put32(40 + 20, 0x800);
  Bytes sections(table);
  // 0x1010 lies 0x10 into section 1, so the result is 0x400 + 0x10 = 0x410.
  EXPECT_EQ(*rva_to_file_offset(sections, 0x1010, 0x10, 0x10000), 0x410u);
  // From 0x10 a length of 0x200 reaches 0x210, beyond section 1's 0x100. The search goes on to
  // section 2, which gives 0x800 + 0x10 = 0x810.
  EXPECT_EQ(*rva_to_file_offset(sections, 0x1010, 0x200, 0x10000), 0x810u);
  // The section can serve the range, but 0x410 + 0x10 = 0x420 is past a file of 0x411 bytes.
  EXPECT_EQ(rva_to_file_offset(sections, 0x1010, 0x10, 0x411).error(),
            "Truncated PE version resource");
  // One byte below the first section's start.
  EXPECT_EQ(rva_to_file_offset(sections, 0xFFF, 1, 0x10000).error(),
            "PE resource lies outside its file section");
  // A trailing partial entry is not a section.
  EXPECT_EQ(rva_to_file_offset(sections.first(79), 0x1010, 0x200, 0x10000).error(),
            "PE resource lies outside its file section");
}

}  // namespace
}  // namespace noxar::version_reader
