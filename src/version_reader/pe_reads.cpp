/*
 * Follows the chain of headers in a Portable Executable held in memory down to its version
 * resource and returns the four 16-bit numbers stored there. parse_file_version drives the walk:
 * DOS header, PE headers, section table, three levels of resource directory, data entry, version
 * block. Each step takes its offset or bounds from earlier ones, so their order matters.
 * rva_to_file_offset turns the two virtual addresses met on the way into file offsets, and the
 * first step that fails ends the parse with its error.
 */
#include "version_reader/pe_reads.hpp"

#include <array>

#include "version_reader/game_version.hpp"

namespace noxar::version_reader {

namespace {

// Set in an entry's offset field when it leads to another directory; the other 31 bits are then
// that directory's offset from the start of the resource table.
constexpr std::uint32_t kDirectoryBit = 0x80000000u;
constexpr std::uint16_t kVersionResourceType = 16;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;
constexpr std::size_t kMaxSections = 96;
constexpr std::size_t kSectionEntrySize = 40;
// Six bytes of header words and the 32-byte key end at 38; the value starts at the next multiple
// of four.
constexpr std::size_t kFixedFileInfoOffset = 40;
constexpr std::size_t kFixedFileInfoSize = 52;

// The closing zero is compared too, so a longer key that begins with the same letters does not
// match.
constexpr std::array<char16_t, 16> kVersionKey = {u'V', u'S', u'_', u'V', u'E', u'R', u'S', u'I',
                                                  u'O', u'N', u'_', u'I', u'N', u'F', u'O', 0};

}  // namespace

Result<Bytes> slice_at(Bytes data, std::size_t offset, std::size_t length) {
  // Tested by subtraction, because offset + length could wrap round and then pass the size test
  // below.
  if (offset > SIZE_MAX - length) return fail(kInvalidOffset);
  std::size_t end = offset + length;
  if (end > data.size()) return fail(kTruncated);
  return data.subspan(offset, length);
}

Result<std::uint16_t> read_u16_at(Bytes data, std::size_t offset) {
  auto bytes = slice_at(data, offset, 2);
  if (!bytes) return std::move(bytes).take_error();
  return static_cast<std::uint16_t>((*bytes)[0] | ((*bytes)[1] << 8));
}

Result<std::uint32_t> read_u32_at(Bytes data, std::size_t offset) {
  // The first test keeps the subtraction in the second from wrapping below zero.
  if (offset > data.size() || data.size() - offset < 4) return fail(kTruncated);
  const std::uint8_t* p = data.data() + offset;
  // Each byte is widened before its shift; a top byte of 0x80 or more, shifted as an int, would
  // run into the sign bit.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// With a section at address 0x5000, raw size 0x1000 and raw pointer 0x3000, address 0x5120 and
// size 0x200 give relative 0x120; 0x320 fits the raw size, so the result is 0x3120.
Result<std::size_t> rva_to_file_offset(Bytes section_table, std::uint32_t address,
                                       std::uint32_t size, std::size_t file_length) {
  const std::size_t count = section_table.size() / kSectionEntrySize;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = i * kSectionEntrySize;
    auto virtual_address = read_u32_at(section_table, entry + 12);
    auto raw_size = read_u32_at(section_table, entry + 16);
    auto raw_pointer = read_u32_at(section_table, entry + 20);
    if (!virtual_address || !raw_size || !raw_pointer) return fail(kTruncated);
    if (address < *virtual_address) continue;
    const std::uint64_t relative = address - *virtual_address;
    // Measured against the raw size because only that many bytes of the section exist in the file.
    // A range that crosses the end is tried against the next section.
    if (relative + size > *raw_size) continue;
    // Image fields are 32-bit; a sum that leaves that range is a forged header.
    const std::uint64_t offset = relative + *raw_pointer;
    if (offset > UINT32_MAX || offset + size > UINT32_MAX) return fail(kInvalidOffset);
    if (offset + size > file_length) return fail(kTruncated);
    return static_cast<std::size_t>(offset);
  }
  return fail("PE resource lies outside its file section");
}

// A directory has a 16-byte header, with the count of named entries at 12 and of id entries at 14,
// then 8-byte entries, the named ones first.
Result<std::uint32_t> find_version_resource_entry(Bytes table, std::size_t directory, bool root) {
  auto named = read_u16_at(table, directory + 12);
  if (!named) return std::move(named).take_error();
  auto ids = read_u16_at(table, directory + 14);
  if (!ids) return std::move(ids).take_error();
  const std::size_t count = std::size_t{*named} + *ids;
  // The whole entry array must fit, so an overstated count fails here even when the wanted entry
  // itself could be read.
  auto entries = slice_at(table, directory + 16, count * 8);
  if (!entries) return std::move(entries).take_error();
  for (std::size_t i = 0; i < count; ++i) {
    auto name = read_u32_at(*entries, i * 8);
    auto offset = read_u32_at(*entries, i * 8 + 4);
    if (!name || !offset) return fail(kTruncated);
    if (!root) return *offset;
    // In a named entry this field locates a string, so a value of 16 there would not mean the type
    // id.
    if (i >= *named && *name == kVersionResourceType) return *offset;
  }
  return fail("Executable has no version resource");
}

// Expands to several statements and declares two names, so it cannot be the body of an unbraced
// if, and each var must be unique in its scope.
#define NOXAR_PE_TRY(var, expr)                                   \
  auto var##_result = (expr);                                     \
  if (!var##_result) return std::move(var##_result).take_error(); \
  auto var = *var##_result

Result<GameVersion> parse_file_version(Bytes image) {
  if (image.size() < 2) return fail(kTruncated);
  if (image[0] != 'M' || image[1] != 'Z') return fail("Not a Windows executable");
  // The DOS header takes 64 bytes, and its last field, at 60, gives the offset of the PE
  // signature.
  if (image.size() < 64) return fail(kTruncated);

  NOXAR_PE_TRY(pe, read_u32_at(image, 60));
  if (std::uint64_t{pe} + 4 > image.size()) return fail(kTruncated);
  NOXAR_PE_TRY(signature, read_u32_at(image, pe));
  if (signature != 0x00004550u) return fail("Invalid PE signature");

  NOXAR_PE_TRY(section_count, read_u16_at(image, std::size_t{pe} + 6));
  if (section_count == 0 || section_count > kMaxSections) return fail("Invalid PE section count");
  NOXAR_PE_TRY(optional_size, read_u16_at(image, std::size_t{pe} + 20));
  const std::size_t optional_start = std::size_t{pe} + 24;
  // Cut to its declared size, so a short optional header makes the directory reads below fail
  // instead of running on into the section table.
  NOXAR_PE_TRY(optional, slice_at(image, optional_start, optional_size));

  NOXAR_PE_TRY(magic, read_u16_at(optional, 0));
  // Where the data directories start within the optional header; the 64-bit form has wider fields
  // before them.
  std::size_t directories = 0;
  if (magic == 0x10B) {
    directories = 96;
  } else if (magic == 0x20B) {
    directories = 112;
  } else {
    return fail("Unsupported PE type");
  }
  // Each data directory is an 8-byte address and size pair, and resources are the third, hence 16
  // and 20.
  NOXAR_PE_TRY(resource_address, read_u32_at(optional, directories + 16));
  NOXAR_PE_TRY(resource_size, read_u32_at(optional, directories + 20));

  NOXAR_PE_TRY(sections, slice_at(image, optional_start + optional_size,
                                  std::size_t{section_count} * kSectionEntrySize));
  NOXAR_PE_TRY(resource_offset,
               rva_to_file_offset(sections, resource_address, resource_size, image.size()));
  NOXAR_PE_TRY(table, slice_at(image, resource_offset, resource_size));

  NOXAR_PE_TRY(type_entry, find_version_resource_entry(table, 0, true));
  if (!(type_entry & kDirectoryBit)) return fail("Invalid version resource directory");
  NOXAR_PE_TRY(name_entry, find_version_resource_entry(table, type_entry & ~kDirectoryBit, false));
  if (!(name_entry & kDirectoryBit)) return fail("Invalid version language directory");
  NOXAR_PE_TRY(language_entry,
               find_version_resource_entry(table, name_entry & ~kDirectoryBit, false));
  if (language_entry & kDirectoryBit) return fail("Invalid version data entry");

  // Directory offsets count from the table's start, but the data entry holds a virtual address, so
  // it goes through the section table again.
  NOXAR_PE_TRY(data_address, read_u32_at(table, language_entry));
  NOXAR_PE_TRY(data_size, read_u32_at(table, std::size_t{language_entry} + 4));
  NOXAR_PE_TRY(block_offset, rva_to_file_offset(sections, data_address, data_size, image.size()));
  NOXAR_PE_TRY(whole_block, slice_at(image, block_offset, data_size));

  NOXAR_PE_TRY(block_length, read_u16_at(whole_block, 0));
  // The block's own length may be smaller than the data entry's size; the later reads are held to
  // it.
  NOXAR_PE_TRY(block, slice_at(whole_block, 0, block_length));
  NOXAR_PE_TRY(value_length, read_u16_at(block, 2));
  if (value_length < kFixedFileInfoSize) return fail("Invalid fixed file info");
  NOXAR_PE_TRY(value_type, read_u16_at(block, 4));
  if (value_type != 0) return fail("Invalid fixed file info");

  NOXAR_PE_TRY(key, slice_at(block, 6, kVersionKey.size() * 2));
  for (std::size_t i = 0; i < kVersionKey.size(); ++i) {
    const char16_t unit = static_cast<char16_t>(key[2 * i] | (key[2 * i + 1] << 8));
    if (unit != kVersionKey[i]) return fail("Invalid version resource key");
  }

  NOXAR_PE_TRY(fixed_signature, read_u32_at(block, kFixedFileInfoOffset));
  if (fixed_signature != kFixedFileInfoSignature) return fail("Invalid fixed file info signature");
  NOXAR_PE_TRY(fixed, slice_at(block, kFixedFileInfoOffset, kFixedFileInfoSize));
  // For 1.6.1170.0 the words are 0x00010006 and 0x04920000: the high half of each comes first, and
  // 0x0492 is 1170.
  NOXAR_PE_TRY(version_ms, read_u32_at(fixed, 8));
  NOXAR_PE_TRY(version_ls, read_u32_at(fixed, 12));
  return GameVersion{static_cast<std::uint16_t>(version_ms >> 16),
                     static_cast<std::uint16_t>(version_ms & 0xFFFF),
                     static_cast<std::uint16_t>(version_ls >> 16),
                     static_cast<std::uint16_t>(version_ls & 0xFFFF)};
}

#undef NOXAR_PE_TRY

}  // namespace noxar::version_reader
