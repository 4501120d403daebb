/*
 * Fetches published files into the server cache and checks the game files the player already has.
 * A download runs through a DownloadQueue made for that one call, and the queue calls back into
 * is_text_file and repair_text_download when it limits and accepts text. Game files are compared
 * by size, then by a CRC-32 whose parts may be read at the same time and are joined by polynomial
 * arithmetic. The last function picks the path of a game file's original from the journal entries,
 * or from the game folder when no entry names it.
 */
#include "connection/downloads/download.hpp"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <vector>

#include "common/parallel.hpp"
#include "common/text.hpp"
#include "connection/downloads/download_queue.hpp"
#include "connection/files/file_hash.hpp"
#include "connection/files/safe_path.hpp"
#include "connection/files/non_regular_file.hpp"
#include "platform/file_ops.hpp"

namespace noxar::connection {

namespace fs = std::filesystem;

namespace {

// CRC-32 arithmetic modulo its polynomial (reflected), to join the checksums of a file's parts.
constexpr std::uint32_t kCrcPolynomial = 0xedb88320u;

// Bit 31 stands for x^0 and bit 0 for x^31. The loop walks the terms of `a` from x^0 up and adds
// the matching multiple of `b` for each one set. `a` must not be zero, as the only exit lies
// behind a set bit; `b` may be. With a = 1 << 31 the first round returns `b` unchanged.
std::uint32_t multiply_mod_p(std::uint32_t a, std::uint32_t b) {
  std::uint32_t m = 1u << 31;
  std::uint32_t product = 0;
  while (true) {
    if (a & m) {
      product ^= b;
      if ((a & (m - 1)) == 0) break;
    }
    m >>= 1;
    // One step multiplies `b` by x: the bit shifted out is an x^32 term, which the polynomial
    // folds back into range.
    b = (b & 1) ? (b >> 1) ^ kCrcPolynomial : b >> 1;
  }
  return product;
}

// x to the power 8n, modulo the polynomial: what n more bytes do to a checksum.
std::uint32_t shift_for_bytes(std::uint64_t n) {
  static const auto powers = [] {
    std::array<std::uint32_t, 68> table{};  // x^(2^k)
    std::uint32_t p = 1u << 30;             // x^1
    table[0] = p;
    // Squaring x^(2^(k-1)) gives x^(2^k), so each entry comes from the one before it.
    for (std::size_t k = 1; k < table.size(); ++k) table[k] = p = multiply_mod_p(p, p);
    return table;
  }();
  std::uint32_t p = 1u << 31;  // x^0
  // Starting at k = 3 turns the byte count into bits. For n = 5, bits 0 and 2 are set, so x^8 and
  // x^32 multiply to x^40. The top bit of a 64-bit n uses entry 66, inside the table.
  for (std::size_t k = 3; n != 0; n >>= 1, ++k) {
    if (n & 1) p = multiply_mod_p(powers[k], p);
  }
  return p;
}

// The CRC-32 of A followed by B, from the CRC-32 of each and the length of B.
std::uint32_t combine_crc32(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b) {
  // The shift goes first because a power of x is never zero here, while `crc_a` can be.
  return multiply_mod_p(shift_for_bytes(length_b), crc_a) ^ crc_b;
}

struct PartCrc {
  std::uint32_t crc = 0;
  // Bytes really read, which may be fewer than asked for; the sum over the parts reveals a changed
  // file.
  std::uint64_t length = 0;
  int error = 0;
};

// Reads [offset, offset + length) in pieces of the hash read size.
PartCrc crc_of_part(int fd, std::uint64_t offset, std::uint64_t length) {
  PartCrc part;
  auto buffer = std::make_unique_for_overwrite<char[]>(kHashReadSize);
  while (part.length < length) {
    std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kHashReadSize, length - part.length));
    // Reading at an explicit offset leaves the descriptor's shared position alone, so several
    // parts can use one descriptor at once.
    ssize_t got = ::pread(fd, buffer.get(), want, static_cast<off_t>(offset + part.length));
    if (got < 0) {
      if (errno == EINTR) continue;
      part.error = errno;
      return part;
    }
    if (got == 0) break;  // the file shrank: what was read decides
    part.crc = libdeflate_crc32(part.crc, buffer.get(), static_cast<std::size_t>(got));
    part.length += static_cast<std::uint64_t>(got);
  }
  return part;
}

// A large file is checked in a few parts at once: one core's CRC-32 is slower than reading a
// cached file, and game archives run to gigabytes.
constexpr std::uint64_t kPartedCrcFrom = 64ULL << 20;
constexpr unsigned kMaxCrcParts = 4;

// None when the file's length changed while it was read.
Result<std::optional<std::uint32_t>> crc_of_file(int fd, std::uint64_t size) {
  const unsigned parts = size >= kPartedCrcFrom ? common::hashing_threads(kMaxCrcParts) : 1;
  std::uint64_t part_size = (size / parts + kHashReadSize - 1) / kHashReadSize * kHashReadSize;
  std::vector<PartCrc> results(parts);
  common::for_each_index(parts, parts, [&](std::size_t i) {
    // Rounding the part size up can use up the file before the last part, so the offset is capped
    // to keep the subtraction below from wrapping. If the read size were 4, a file of 10 bytes in
    // 4 parts would give lengths 4, 4, 2 and 0.
    const std::uint64_t offset = std::min<std::uint64_t>(size, i * part_size);
    const std::uint64_t length =
        i + 1 == parts ? size - offset : std::min(part_size, size - offset);
    results[i] = crc_of_part(fd, offset, length);
  });
  std::uint32_t crc = 0;
  std::uint64_t total = 0;
  // Joining depends on order, so the parts are taken by index, whichever finished first. The
  // starting value 0 makes the first join return that part's own checksum.
  for (const PartCrc& part : results) {
    if (part.error != 0) return fail(platform::system_error_text(part.error));
    crc = combine_crc32(crc, part.crc, part.length);
    total += part.length;
  }
  char extra;
  // The one-byte read past the end catches a file that grew, whose first `size` bytes alone could
  // still match.
  if (total != size || ::pread(fd, &extra, 1, static_cast<off_t>(size)) > 0) {
    return std::optional<std::uint32_t>();
  }
  return std::optional<std::uint32_t>(crc);
}

}  // namespace

// Only what follows the last dot counts, in any ASCII case: "app.min.JS" is text, "README" is not.
bool is_text_file(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string extension = text::ascii_lower(name.substr(dot + 1));
  for (std::string_view text : {"js", "md", "svg", "txt", "ini", "cfg", "xml", "css", "yml", "csv",
                                "map", "json", "html", "toml", "yaml"}) {
    if (extension == text) return true;
  }
  return false;
}

std::optional<std::string> repair_text_download(std::string_view received,
                                                std::uint64_t declared_size,
                                                std::string_view sha256) {
  // The limit is tested first, so doubling the size cannot overflow. Turning LF into CRLF at most
  // doubles a text, and a NUL byte marks content that is not text.
  if (declared_size > kMaxRepairableTextBytes || received.size() > 2 * declared_size ||
      received.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string lf_form;
  lf_form.reserve(received.size());
  std::uint64_t line_feeds = 0;
  for (std::size_t i = 0; i < received.size(); ++i) {
    // Drops a CR only when an LF follows; a lone CR is content and stays.
    if (received[i] == '\r' && i + 1 < received.size() && received[i + 1] == '\n') continue;
    if (received[i] == '\n') ++line_feeds;
    lf_form.push_back(received[i]);
  }
  if (lf_form.size() == declared_size && common::sha256_hex(lf_form) == sha256) return lf_form;
  // Each LF gains one byte as CRLF: "a\nb\n" has 4 bytes and 2 line feeds, so it fits a declared
  // size of 6. Only uniform endings are tried, and nothing is returned unless its hash matches.
  if (declared_size == lf_form.size() + line_feeds) {
    std::string crlf_form;
    crlf_form.reserve(declared_size);
    for (char c : lf_form) {
      if (c == '\n') crlf_form.push_back('\r');
      crlf_form.push_back(c);
    }
    if (common::sha256_hex(crlf_form) == sha256) return crlf_form;
  }
  return std::nullopt;
}

Result<fs::path> download_resource(PreparationContext& context, std::string_view url,
                                   std::uint64_t size, std::string_view sha256,
                                   std::string_view display_name, bool allow_text_repair) {
  return download_resource(context, url, size, sha256, display_name, allow_text_repair,
                           kDownloadTimeout);
}

Result<fs::path> download_resource(PreparationContext& context, std::string_view url,
                                   std::uint64_t size, std::string_view sha256,
                                   std::string_view display_name, bool allow_text_repair,
                                   std::chrono::milliseconds timeout) {
  // A short file alone is hashed on the calling thread: threads would cost more than they save.
  DownloadQueue queue(context, size >= kThreadedHashFrom ? download_layout() : PipelineLayout{});
  auto path = queue.start(url, size, sha256, display_name, allow_text_repair, timeout);
  if (!path.ok()) return path;
  // The path is known before the bytes are accepted, so it may be returned only after this
  // succeeds.
  NOXAR_TRY(queue.finish());
  return path;
}

Status verify_game_file(const fs::path& path, const GameMod& mod) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return fail("Required game file missing: " + mod.filename +
                ". Install it from your own Skyrim installation.");
  }
  if (auto special = non_regular_file_text(path)) return fail(std::move(*special));
  if (mod.size == 0) return fail("Server published an empty file: " + mod.filename);
  const std::string size_mismatch =
      mod.filename + ": installed game/mod version differs from the server (size mismatch)";
  // Comparing sizes first spares reading a whole file that cannot match.
  if (static_cast<std::uint64_t>(info.st_size) != mod.size) return fail(size_mismatch);
  // Not blocking on open: a FIFO or device put in place of a game file must not hang the check.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return fail("Open game file: " + platform::system_error_text(errno));
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  auto crc = crc_of_file(fd.get(), mod.size);
  if (!crc.ok()) return fail("Verify game file: " + crc.error());
  // No checksum means the length changed during the read, which is reported like any other size
  // mismatch.
  if (!crc->has_value()) return fail(size_mismatch);
  if (**crc != mod.crc32_bits()) {
    return fail(mod.filename +
                ": CRC32 differs from the server; use the matching game/mod version");
  }
  return {};
}

Result<std::optional<fs::path>> original_file_path(const std::vector<JournalEntry>& entries,
                                                   const fs::path& state_dir,
                                                   const fs::path& skyrim_dir,
                                                   std::string_view relative) {
  // The first matching entry decides, and the game folder is then not consulted, since the file
  // there is no longer the original.
  for (const JournalEntry& entry : entries) {
    if (entry.root != InstallRoot::Game || !text::ascii_iequals(entry.path, relative)) continue;
    if (!entry.backup) return std::optional<fs::path>();
    auto backup = join_without_links(state_dir, *entry.backup);
    if (!backup.ok()) return std::move(backup).take_error();
    return std::optional<fs::path>(std::move(backup).value());
  }
  auto path = join_without_links(skyrim_dir, relative);
  if (!path.ok()) return std::move(path).take_error();
  // A missing file is an ordinary answer here, returned as none; only a failed lookup is an error.
  auto present = stat_if_present(*path, false);
  if (!present.ok()) return std::move(present).take_error();
  if (!present->has_value()) return std::optional<fs::path>();
  return std::optional<fs::path>(std::move(path).value());
}

}  // namespace noxar::connection
