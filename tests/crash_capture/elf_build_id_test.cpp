/*
 * Builds small ELF images in memory, byte by byte, and checks which of them yield a GNU build ID.
 * A list of notes is encoded to bytes, wrapped as a segment of an image, and handed to
 * elf_build_id through a callback that reads by offset, as it would from a process's memory. One
 * image is changed after building for each way a header can be unsuitable. A last test corrupts
 * the sizes inside a note.
 */
#include "crash_capture/elf_build_id.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace noxar::crash_capture {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The name has to carry its NUL because notes() writes name.size() as the recorded length: "GNU"
// is stored as 4 bytes.
struct Note {
  std::uint32_t type;
  std::string name;  // with its NUL
  Bytes desc;
};

// Writes `size` low bytes of the value in little-endian order and grows the image when the field
// lies past its end, so fields may be written in any order.
void put(Bytes& image, std::size_t at, std::uint64_t value, std::size_t size) {
  if (image.size() < at + size) image.resize(at + size);
  for (std::size_t i = 0; i < size; ++i)
    image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Each note is three 4-byte words (name size, content size, type), then the name and the content,
// each padded to `align`. The sizes recorded are those before padding. With align 8, a 4-byte name
// ends at 16 and a 12-byte content at 28, so the next note starts at 32.
Bytes notes(const std::vector<Note>& list, std::size_t align) {
  Bytes out;
  for (const Note& note : list) {
    const std::size_t at = out.size();
    put(out, at, note.name.size(), 4);
    put(out, at + 4, note.desc.size(), 4);
    put(out, at + 8, note.type, 4);
    out.insert(out.end(), note.name.begin(), note.name.end());
    out.resize((out.size() + align - 1) / align * align);
    out.insert(out.end(), note.desc.begin(), note.desc.end());
    out.resize((out.size() + align - 1) / align * align);
  }
  return out;
}

struct Segment {
  std::uint32_t type;
  Bytes content;  // placed at the next free offset past 0x200
  std::uint64_t align = 4;
};

// An ELF image as loaded: its first loaded segment maps file offset 0 at `origin`, and every
// segment lies at origin + its file offset.
Bytes image(std::uint64_t origin, const std::vector<Segment>& segments, bool load = true) {
  Bytes out(64, 0);
  std::memcpy(out.data(),
              "\x7F"
              "ELF\x02\x01\x01",
              7);
  put(out, 0x20, 64, 8);  // program headers right after the header
  // Offset 0x36 holds the size of one program header and 0x38 their number.
  put(out, 0x36, 56, 2);
  const std::size_t count = segments.size() + (load ? 1 : 0);
  put(out, 0x38, count, 2);
  // The content starts at 0x200, which leaves room for eight headers: 64 + 8 * 56 = 512. More
  // segments would overwrite their own headers.
  std::size_t next = 0x200;
  std::size_t index = 0;
  // Each call fills the next slot of the header table, so the order of calls is the order in the
  // table.
  auto header = [&](std::uint32_t type, std::uint64_t offset, std::uint64_t size,
                    std::uint64_t align) {
    const std::size_t at = 64 + 56 * index++;
    put(out, at, type, 4);
    put(out, at + 8, offset, 8);
    put(out, at + 16, origin + offset, 8);
    put(out, at + 32, size, 8);
    put(out, at + 48, align, 8);
  };
  for (const Segment& segment : segments) {
    header(segment.type, next, segment.content.size(), segment.align);
    out.resize(std::max(out.size(), next + segment.content.size()));
    std::copy(segment.content.begin(), segment.content.end(), out.begin() + next);
    // Rounding up to 8 keeps every segment's start aligned for both alignments in use: 20 bytes of
    // content advance the offset by 24.
    next += (segment.content.size() + 7) / 8 * 8;
  }
  // The loaded segment is written last because its size has to cover everything placed before it.
  if (load) header(1, 0, next, 0x1000);
  return out;
}

// The reader answers like memory that ends: a read past the end gives no bytes, and one that
// crosses it gives fewer than were asked for.
std::optional<Bytes> build_id_of(const Bytes& image) {
  return elf_build_id([&](std::uint64_t offset, std::size_t size) {
    if (offset >= image.size()) return Bytes{};
    const std::size_t n = std::min<std::uint64_t>(size, image.size() - offset);
    return Bytes(image.begin() + static_cast<std::ptrdiff_t>(offset),
                 image.begin() + static_cast<std::ptrdiff_t>(offset + n));
  });
}

TEST(ElfBuildIdTest, TheGnuBuildIdNoteOfTheLoadedImage) {
  const Bytes id{0xC0, 0x9C, 0x4F, 0x4E, 0xE1, 0x07, 0xB1, 0x71};
  const Bytes abi_tag = {0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  const Note build_id{3, std::string("GNU", 4), id};
  const Note property{5, std::string("GNU", 4), Bytes(12, 0xEE)};  // 8-aligned: padded to 16
  struct Row {
    Bytes image;
    std::optional<Bytes> expected;
    const char* why;
  };
  Bytes big_endian = image(0, {{4, notes({build_id}, 4)}});
  // Byte 5 of an ELF header is the byte order, where 2 means big-endian; byte 4, changed next, is
  // the class, where 1 means 32-bit.
  big_endian[5] = 2;
  Bytes thirty_two = image(0, {{4, notes({build_id}, 4)}});
  thirty_two[4] = 1;
  Bytes odd_headers = image(0, {{4, notes({build_id}, 4)}});
  put(odd_headers, 0x36, 64, 2);
  Bytes truncated = image(0, {{4, notes({build_id}, 4)}});
  // The note takes 12 + 4 + 8 = 24 bytes and ends the image, so dropping 4 leaves half of the ID.
  truncated.resize(truncated.size() - 4);
  for (const Row& row : {
           Row{image(0, {{4, notes({{1, std::string("GNU", 4), abi_tag}, build_id}, 4)}}), id,
               "after another note, in a shared library"},
           Row{image(0x200000, {{4, notes({build_id}, 4)}}), id,
               "in an executable at a fixed address"},
           Row{image(0, {{4, notes({property, build_id}, 8), 8}}), id, "in an 8-aligned segment"},
           Row{image(0, {{4, notes({property}, 8), 8}, {4, notes({build_id}, 4)}}), id,
               "in the second note segment"},
           Row{image(0, {{4, notes({{3, std::string("XYZ", 4), id}}, 4)}}), std::nullopt,
               "another owner's note of that type"},
           Row{image(0, {{4, notes({{3, std::string("GNU", 4), {}}}, 4)}}), std::nullopt,
               "an empty build ID"},
           Row{image(0, {{4, notes({build_id}, 4)}}, false), std::nullopt, "nothing loaded"},
           Row{image(0, {{6, notes({build_id}, 4)}}), std::nullopt, "not a note segment"},
           Row{big_endian, std::nullopt, "big-endian"},
           Row{thirty_two, std::nullopt, "32-bit"},
           Row{odd_headers, std::nullopt, "program headers of another size"},
           Row{truncated, std::nullopt, "the image ends inside the build ID"},
           Row{Bytes{'M', 'Z', 0x90, 0}, std::nullopt, "a Windows module"},
           Row{Bytes{}, std::nullopt, "unreadable"},
       }) {
    EXPECT_EQ(build_id_of(row.image), row.expected) << row.why;
  }
}

TEST(ElfBuildIdTest, ANoteThatClaimsMoreThanItsSegmentEndsTheSearch) {
  Bytes segment = notes({{3, std::string("GNU", 4), Bytes(8, 1)}}, 4);
  // The content starts 16 bytes into the note, and 16 + 0xFFFFFFF0 is exactly 0 in 32 bits. A
  // bounds check that added in 32 bits would let this size through.
  put(segment, 4, 0xFFFFFFF0, 4);  // desc size
  EXPECT_EQ(build_id_of(image(0, {{4, segment}})), std::nullopt);
  // The content size stays corrupt from the step above, so here both sizes are too large.
  put(segment, 0, 0xFFFFFFF0, 4);  // name size
  EXPECT_EQ(build_id_of(image(0, {{4, segment}})), std::nullopt);
}

}  // namespace
}  // namespace noxar::crash_capture
