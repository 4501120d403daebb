/*
 * Checks `verify_game_file`, which compares a file on disk with the size and CRC-32 in a `GameMod`
 * and returns success or an error text. The expected checksums come from `crc_of`, which runs over
 * the whole content in one call. A table covers the ordinary outcomes, a second test uses a file
 * of more than 64 MiB, and the last one constructs a file whose checksum has all bits set.
 */
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connection/downloads/download.hpp"
#include "connection/journal_fixture.hpp"

namespace noxar::connection {
namespace {

namespace fs = std::filesystem;
using testing_support::put;
using testing_support::ScratchDir;

std::uint32_t crc_of(std::string_view bytes) {
  return static_cast<std::uint32_t>(libdeflate_crc32(0, bytes.data(), bytes.size()));
}

TEST(GameFileCheck, SizeAndChecksumTable) {
  ScratchDir dir;
  const std::string content(300000, 'w');  // more than one read piece
  put(dir.path() / "Skyrim.esm", content);
  put(dir.path() / "Empty.esm", "");
  fs::create_directories(dir.path() / "Folder.esm");
  const std::uint32_t crc = crc_of(content);
  // The folder is declared with the size that stat reports for it, so the size check passes and
  // the error must come from reading it.
  const auto folder_size = fs::directory_entry(dir.path() / "Folder.esm").is_directory()
                               ? static_cast<std::uint64_t>([&] {
                                   struct stat st {};
                                   ::stat((dir.path() / "Folder.esm").c_str(), &st);
                                   return st.st_size;
                                 }())
                               : 0;
  struct Case {
    const char* file;
    std::uint64_t size;
    // Signed and 64 bits wide, but just the low 32 bits count: the same checksum is accepted as it
    // is, cast to a signed 32-bit value, or with 2^32 added.
    std::int64_t crc32;
    // Compared in full. The empty file is refused although its size and checksum, both 0, match.
    std::string expected;  // empty: accepted
  } cases[] = {
      {"Skyrim.esm", content.size(), crc, ""},
      {"Skyrim.esm", content.size(), static_cast<std::int32_t>(crc), ""},
      {"Skyrim.esm", content.size(), static_cast<std::int64_t>(crc) + (std::int64_t{1} << 32), ""},
      {"Skyrim.esm", content.size(), crc ^ 1,
       "Skyrim.esm: CRC32 differs from the server; use the matching game/mod version"},
      {"Skyrim.esm", content.size() + 1, crc,
       "Skyrim.esm: installed game/mod version differs from the server (size mismatch)"},
      {"Missing.esm", 1, 0,
       "Required game file missing: Missing.esm. Install it from your own Skyrim installation."},
      {"Empty.esm", 0, 0, "Server published an empty file: Empty.esm"},
      {"Folder.esm", folder_size, 0, "Verify game file: Is a directory"},
  };
  for (const auto& c : cases) {
    auto status = verify_game_file(dir.path() / c.file, GameMod{c.file, c.size, c.crc32});
    EXPECT_EQ(status.ok() ? "" : status.error(), c.expected) << c.file << " " << c.crc32;
  }
}

// Large files are checked in parts whose checksums are joined; the result must be the one
// checksum of the whole file, whatever the part boundaries.
TEST(GameFileCheck, LargeFilesGiveTheWholeFilesChecksum) {
  ScratchDir dir(testing_support::memory_folder());
  // 67121209 bytes, so the size is no multiple of a large power of two and the last part is an
  // uneven one.
  for (std::uint64_t size : {(std::uint64_t{64} << 20) + 12345}) {
    // A random block of odd length, repeated: no two parts of the file are alike.
    std::string block(1000003, '\0');
    std::uint64_t state = size;
    for (char& c : block) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // Takes the top byte, because the low bits of such a generator repeat after short periods.
      c = static_cast<char>(state >> 56);
    }
    std::string bytes;
    bytes.reserve(size);
    while (bytes.size() < size)
      bytes.append(block, 0, std::min<std::size_t>(block.size(), size - bytes.size()));
    put(dir.path() / "big.bsa", bytes);
    const std::uint32_t crc = crc_of(bytes);
    EXPECT_TRUE(verify_game_file(dir.path() / "big.bsa", GameMod{"big.bsa", size, crc}).ok());
    // The size is right and a single checksum bit is wrong, so the joined checksum alone can
    // reject the file.
    auto wrong = verify_game_file(dir.path() / "big.bsa", GameMod{"big.bsa", size, crc ^ 0x100});
    EXPECT_FALSE(wrong.ok()) << size;
  }
}

TEST(GameFileCheck, AllBitsSetChecksumMatchesMinusOne) {
  // Four bytes appended to "x" chosen so that the CRC-32 comes out as 0xFFFFFFFF.
  ScratchDir dir;
  std::string bytes = "x";
  std::uint32_t target = 0xffffffffu;
  // CRC-32 is affine over GF(2): find the suffix bit by bit against the difference.
  std::string suffix(4, '\0');
  std::uint32_t base = crc_of(bytes + suffix);
  // The change that the suffix bits together must make to the checksum.
  std::uint32_t want = base ^ target;
  std::vector<std::uint32_t> columns(32);
  for (int bit = 0; bit < 32; ++bit) {
    std::string s(4, '\0');
    s[bit / 8] = static_cast<char>(1 << (bit % 8));
    // The effect of setting this one bit alone; the effects of several bits combine by XOR.
    columns[bit] = crc_of(bytes + s) ^ base;
  }
  // Gaussian elimination over the 32 columns.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;  // (value, chosen bits)
  // The second value records which suffix bits were combined into the row, so the solution can be
  // read back from it.
  for (int bit = 0; bit < 32; ++bit) rows.emplace_back(columns[bit], 1u << bit);
  std::uint32_t chosen = 0;
  for (int pivot = 31, row = 0; pivot >= 0; --pivot) {
    int found = -1;
    for (int r = row; r < 32; ++r) {
      if (rows[r].first >> pivot & 1u) {
        found = r;
        break;
      }
    }
    // No unused row has this bit. If `want` still needs it, the bit stays set and the assertion
    // after the loop fails.
    if (found < 0) continue;
    std::swap(rows[row], rows[found]);
    // Clearing the bit in all other rows keeps later steps from setting it in `want` again.
    for (int r = 0; r < 32; ++r) {
      if (r != row && (rows[r].first >> pivot & 1u)) {
        rows[r].first ^= rows[row].first;
        rows[r].second ^= rows[row].second;
      }
    }
    if (want >> pivot & 1u) {
      want ^= rows[row].first;
      chosen ^= rows[row].second;
    }
    ++row;
  }
  ASSERT_EQ(want, 0u);
  for (int bit = 0; bit < 32; ++bit) {
    if (chosen >> bit & 1u) suffix[bit / 8] = static_cast<char>(suffix[bit / 8] ^ (1 << (bit % 8)));
  }
  bytes += suffix;
  // Confirms the solution on the real bytes before the file is written.
  ASSERT_EQ(crc_of(bytes), 0xffffffffu);
  put(dir.path() / "a.esp", bytes);
  // The size is "x" plus the 4 suffix bytes. -1 and 4294967295 have the same low 32 bits, all set.
  EXPECT_TRUE(verify_game_file(dir.path() / "a.esp", GameMod{"a.esp", 5, -1}).ok());
  EXPECT_TRUE(verify_game_file(dir.path() / "a.esp", GameMod{"a.esp", 5, 4294967295}).ok());
}

}  // namespace
}  // namespace noxar::connection
