/*
 * build_pe writes the headers into a zeroed block of fixed size and builds the resource table in a
 * separate buffer, where offsets count from the table's start. It then appends the table to the
 * headers and turns the noted positions into file offsets in the returned PeImage. A test changes
 * single fields through put16 and put32 at those offsets, then calls write to get a file.
 * write_game_and_skse uses the same path to fill a game folder.
 */
#pragma once
// Builds small Portable Executable images with a version resource, and remembers where each
// structure sits so that tests can break exactly one of them.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace noxar::game::testing {

// The defaults describe a 64-bit image of version 1.6.1170.0. The language list must not be empty,
// because build_pe takes its first element's block.
struct PeLayout {
  std::uint16_t magic = 0x20B;
  // One version block per language, in directory order.
  std::vector<std::uint16_t> language_versions_major = {1};
  // Shared by all languages; only the major number differs between their blocks.
  std::uint16_t minor = 6;
  std::uint16_t build = 1170;
  std::uint16_t revision = 0;
  bool named_root_entry = false;  // a named type entry in front of the version type
  bool other_type_first = false;  // an id-3 (icon) entry in front of the version type
  bool with_version = true;       // without it the root holds only an id-3 entry
};

// The offsets stay right only while bytes keeps its layout: overwrite fields, do not insert or
// erase.
struct PeImage {
  std::vector<std::uint8_t> bytes;
  std::size_t pe = 0;
  std::size_t optional = 0;
  std::size_t sections = 0;
  std::size_t resources = 0;  // file offset of the resource table
  std::size_t root_dir = 0;   // all *_dir and *_entry fields: file offsets
  // Without a version entry this is the position just after the root's last entry, which is where
  // name_dir starts.
  std::size_t version_type_entry = 0;
  std::size_t name_dir = 0;
  std::size_t language_dir = 0;
  std::size_t data_entry = 0;
  std::size_t block = 0;  // first language's version block

  // Little-endian, so 0x020B is stored as 0B 02. There is no bounds check; the caller must stay
  // inside the image.
  void put16(std::size_t at, std::uint16_t v) {
    bytes[at] = v & 0xFF;
    bytes[at + 1] = v >> 8;
  }
  void put32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = (v >> (8 * i)) & 0xFF;
  }
  std::uint32_t get32(std::size_t at) const {
    // The top byte is widened before the shift, since moving a value of 0x80 or more by 24 bits
    // would not fit a signed int.
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
           (std::uint32_t{bytes[at + 3]} << 24);
  }
  // Directory data addresses are relative to the resource table.
  std::size_t resource_relative(std::size_t file_offset) const { return file_offset - resources; }

  void write(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
};

// The section's address and its file offset differ on purpose in value: a position used without
// mapping it lands in the wrong place.
inline constexpr std::uint32_t kSectionVa = 0x1000;
inline constexpr std::size_t kSectionFileOffset = 0x400;

inline PeImage build_pe(const PeLayout& layout = {}) {
  PeImage img;
  // Fixed fields of 96 or 112 bytes plus 16 data directories of 8 bytes each: 96 + 128 = 224, 112
  // + 128 = 240.
  const std::size_t optional_size = layout.magic == 0x10B ? 224 : 240;
  img.bytes.assign(kSectionFileOffset, 0);
  img.bytes[0] = 'M';
  img.bytes[1] = 'Z';
  img.pe = 0x80;
  img.put32(60, static_cast<std::uint32_t>(img.pe));
  std::memcpy(&img.bytes[img.pe], "PE\0\0", 4);
  img.put16(img.pe + 4, 0x8664);
  img.put16(img.pe + 6, 1);
  // The section table follows the optional header directly, so this size has to agree with
  // img.sections.
  img.put16(img.pe + 20, static_cast<std::uint16_t>(optional_size));
  img.optional = img.pe + 24;
  img.put16(img.optional, layout.magic);
  img.sections = img.optional + optional_size;
  std::memcpy(&img.bytes[img.sections], ".rsrc\0\0\0", 8);

  // Resource table, built relative to its own start.
  std::vector<std::uint8_t> r;
  // These index r on every call and keep no pointer, because r grows and may move in memory.
  auto put16 = [&](std::size_t at, std::uint16_t v) {
    r[at] = v & 0xFF;
    r[at + 1] = v >> 8;
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) r[at + i] = (v >> (8 * i)) & 0xFF;
  };
  // Appends a zeroed 16-byte header with room for 8-byte entries and returns its offset. The
  // caller fills the entries, named ones first.
  auto directory = [&](std::uint16_t named, std::uint16_t ids) {
    std::size_t at = r.size();
    r.resize(at + 16 + 8 * (named + ids), 0);
    put16(at + 12, named);
    put16(at + 14, ids);
    return at;
  };
  const std::uint16_t named = layout.named_root_entry ? 1 : 0;
  const std::uint16_t ids = static_cast<std::uint16_t>(
      (layout.other_type_first || !layout.with_version ? 1 : 0) + (layout.with_version ? 1 : 0));
  // With the default layout the root is at 0, name_dir at 24, language_dir at 48, the data entry
  // at 72 and the block at 88. The block ends at 180 and padding brings the table to 192.
  const std::size_t root = directory(named, ids);
  std::size_t entry = root + 16;
  const std::size_t name_dir = directory(0, 1);
  const std::size_t language_count = layout.language_versions_major.size();
  const std::size_t language_dir = directory(0, static_cast<std::uint16_t>(language_count));
  if (layout.named_root_entry) {
    put32(entry, 0x80000000u | 0x7FF0);  // name string offset; never followed
    // The top bit of an entry's second word says that it leads to another directory.
    put32(entry + 4, 0x80000000u | static_cast<std::uint32_t>(name_dir));
    entry += 8;
  }
  if (layout.other_type_first || !layout.with_version) {
    put32(entry, 3);
    put32(entry + 4, 0x80000000u | static_cast<std::uint32_t>(name_dir));
    entry += 8;
  }
  std::size_t version_entry = entry;
  if (layout.with_version) {
    put32(entry, 16);
    put32(entry + 4, 0x80000000u | static_cast<std::uint32_t>(name_dir));
  }
  put32(name_dir + 16, 1);
  put32(name_dir + 20, 0x80000000u | static_cast<std::uint32_t>(language_dir));
  std::vector<std::size_t> data_entries;
  for (std::size_t i = 0; i < language_count; ++i) {
    std::size_t data = r.size();
    r.resize(data + 16, 0);
    data_entries.push_back(data);
    put32(language_dir + 16 + 8 * i, 0x409 + static_cast<std::uint32_t>(i));
    // No top bit here: a language entry leads to data.
    put32(language_dir + 20 + 8 * i, static_cast<std::uint32_t>(data));
  }
  std::vector<std::size_t> blocks;
  const char16_t key[] = u"VS_VERSION_INFO";
  for (std::size_t i = 0; i < language_count; ++i) {
    while (r.size() % 4) r.push_back(0);
    std::size_t b = r.size();
    // 6 bytes of header and 32 of key make 38, padded to 40; the fixed info adds 52, giving 92.
    r.resize(b + 92, 0);
    put16(b, 92);
    put16(b + 2, 52);
    put16(b + 4, 0);
    for (std::size_t k = 0; k < 16; ++k) put16(b + 6 + 2 * k, static_cast<std::uint16_t>(key[k]));
    put32(b + 40, 0xFEEF04BDu);
    put32(b + 44, 0x00010000u);
    // Two parts share a word, so 1.6 becomes 0x00010006.
    put32(b + 48, (std::uint32_t{layout.language_versions_major[i]} << 16) | layout.minor);
    put32(b + 52, (std::uint32_t{layout.build} << 16) | layout.revision);
    // Unlike the offsets in directories, this is an address in the loaded image, so the section's
    // address is added.
    put32(data_entries[i], kSectionVa + static_cast<std::uint32_t>(b));
    put32(data_entries[i] + 4, 92);
    blocks.push_back(b);
  }
  while (r.size() % 16) r.push_back(0);

  img.put32(img.sections + 8, static_cast<std::uint32_t>(r.size()));  // virtual size
  img.put32(img.sections + 12, kSectionVa);
  img.put32(img.sections + 16, static_cast<std::uint32_t>(r.size()));
  img.put32(img.sections + 20, static_cast<std::uint32_t>(kSectionFileOffset));
  const std::size_t directories = layout.magic == 0x10B ? 96 : 112;
  // The resource table is data directory number 2, hence 2 * 8 = 16 bytes in.
  img.put32(img.optional + directories + 16, kSectionVa);
  img.put32(img.optional + directories + 20, static_cast<std::uint32_t>(r.size()));

  img.resources = kSectionFileOffset;
  // The headers fill exactly kSectionFileOffset bytes, so the table lands at the offset its
  // section header states.
  img.bytes.insert(img.bytes.end(), r.begin(), r.end());
  img.root_dir = img.resources + root;
  img.version_type_entry = img.resources + version_entry;
  img.name_dir = img.resources + name_dir;
  img.language_dir = img.resources + language_dir;
  img.data_entry = img.resources + data_entries.front();
  img.block = img.resources + blocks.front();
  return img;
}

// A game folder's SkyrimSE.exe (1.6.1170) with the matching SKSE loader and runtime library
// (0.2.2.6), as a join checks them before the launch.
inline void write_game_and_skse(const std::filesystem::path& game_dir) {
  for (const char* name : {"SkyrimSE.exe", "skse64_loader.exe", "skse64_1_6_1170.dll"}) {
    PeLayout layout;
    if (std::strcmp(name, "SkyrimSE.exe") != 0) {
      layout.language_versions_major = {0};
      layout.minor = 2;
      layout.build = 2;
      layout.revision = 6;
    }
    build_pe(layout).write(game_dir / name);
  }
}

}  // namespace noxar::game::testing
