/*
 * Finds the GNU build ID of a 64-bit ELF image that is reachable only through a read callback.
 * elf_build_id checks the header, fetches the program headers, derives the image's origin from the
 * first load segment and reads the note segments relative to it; build_id_note walks the notes in
 * each. The first match wins, and short reads or sizes that do not fit give nothing.
 */
#include "crash_capture/elf_build_id.hpp"

#include <algorithm>
#include <cstring>

#include "crash_capture/byte_reads.hpp"

namespace noxar::crash_capture {

namespace {

constexpr std::size_t kHeaderSize = 64;
constexpr std::size_t kProgramHeaderSize = 56;
constexpr std::size_t kMaxProgramHeaders = 256;
constexpr std::size_t kMaxNoteBytes = 64 * 1024;
constexpr std::uint32_t kLoad = 1;
constexpr std::uint32_t kNote = 4;
constexpr std::uint32_t kGnuBuildId = 3;

std::uint64_t round_up(std::uint64_t value, std::uint64_t to) {
  // Integer division drops the remainder: 13 to 4 gives 16 / 4 * 4 = 16, and 16 stays 16. `to`
  // must not be 0.
  return (value + to - 1) / to * to;
}

std::optional<std::vector<std::uint8_t>> build_id_note(Bytes notes, std::uint64_t align) {
  std::uint64_t at = 0;
  while (inside(notes, at, 12)) {
    // The loop test has checked these twelve bytes, so the three reads hold values.
    const std::uint32_t name_size = *u32_at(notes, at);
    const std::uint32_t desc_size = *u32_at(notes, at + 4);
    const std::uint32_t type = *u32_at(notes, at + 8);
    const std::uint64_t name = at + 12;
    // For a first note with a 4-byte name and a 20-byte ID, the name is at 12, the ID at 16 to 36,
    // and the next note at 36, or at 40 with 8-byte alignment.
    const std::uint64_t desc = round_up(name + name_size, align);
    if (!inside(notes, name, name_size) || !inside(notes, desc, desc_size)) return std::nullopt;
    // Note types have meaning only together with the owner name; the four bytes include the
    // terminator.
    if (type == kGnuBuildId && name_size == 4 && std::memcmp(&notes[name], "GNU", 4) == 0 &&
        desc_size > 0) {
      return std::vector<std::uint8_t>(
          notes.begin() + static_cast<std::ptrdiff_t>(desc),
          notes.begin() + static_cast<std::ptrdiff_t>(desc + desc_size));
    }
    at = round_up(desc + desc_size, align);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> elf_build_id(const ImageRead& read) {
  const std::vector<std::uint8_t> header = read(0, kHeaderSize);
  if (header.size() < kHeaderSize ||
      std::memcmp(header.data(),
                  "\x7F"
                  "ELF",
                  4) != 0 ||
      header[4] != 2 || header[5] != 1) {
    return std::nullopt;  // not 64-bit little-endian
  }
  const std::uint64_t table = *u64_at(header, 0x20);
  const std::uint16_t entry_size = *u16_at(header, 0x36);
  // The cap keeps the table read to 256 * 56 = 14336 bytes, whatever the header claims.
  const std::size_t count = std::min<std::size_t>(*u16_at(header, 0x38), kMaxProgramHeaders);
  if (entry_size != kProgramHeaderSize) return std::nullopt;
  const std::vector<std::uint8_t> headers = read(table, count * kProgramHeaderSize);
  // After a short read only whole entries count, so the field reads below stay inside their entry.
  const std::size_t read_count = headers.size() / kProgramHeaderSize;
  auto entry = [&](std::size_t i) {
    return Bytes(headers).subspan(i * kProgramHeaderSize, kProgramHeaderSize);
  };
  // Offsets into the image count from the address of the first loaded segment's file offset 0.
  std::optional<std::uint64_t> origin;
  for (std::size_t i = 0; i < read_count && !origin; ++i) {
    // Address minus file offset: a segment at 0x401000 with offset 0x1000 gives 0x400000, and a
    // note at 0x400338 is then read at 0x338.
    if (*u32_at(entry(i), 0) == kLoad) origin = *u64_at(entry(i), 16) - *u64_at(entry(i), 8);
  }
  if (!origin) return std::nullopt;
  for (std::size_t i = 0; i < read_count; ++i) {
    if (*u32_at(entry(i), 0) != kNote) continue;
    const std::uint64_t address = *u64_at(entry(i), 16);
    const std::uint64_t file_size = *u64_at(entry(i), 32);
    const std::uint64_t align = *u64_at(entry(i), 48) == 8 ? 8 : 4;
    const std::vector<std::uint8_t> notes =
        read(address - *origin,
             static_cast<std::size_t>(std::min<std::uint64_t>(file_size, kMaxNoteBytes)));
    if (auto id = build_id_note(notes, align)) return id;
  }
  return std::nullopt;
}

}  // namespace noxar::crash_capture
