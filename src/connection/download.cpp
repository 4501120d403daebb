/*
 * Fetches resources into cache files named by their SHA-256, checks installed game files by CRC32
 * and finds the original of a game path. download_resource charges the size to the context, tries
 * the cache and sends a request only on a miss. The body is hashed while it goes to a temporary
 * file, which takes the cache name only once size and hash fit. A text file that fails this check
 * gets one more chance, with its line ends converted. Running total and counters live in the
 * context and carry over from call to call.
 */
#include "connection/download.hpp"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "common/sha256.hpp"
#include "connection/atomic_write.hpp"
#include "connection/file_hash.hpp"
#include "connection/safe_path.hpp"
#include "connection/sha256_text.hpp"
#include "platform/file_ops.hpp"

namespace noxar::connection {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int error_number) {
  return platform::system_error_text(error_number);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

Status write_all(int fd, const char* data, std::size_t size) {
  // A write may take only part of the bytes, so the loop goes on from where it stopped. An
  // interrupted call wrote nothing and is simply repeated.
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

bool is_header_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 32 && byte <= 126);
  });
}

// Reads the whole (small) temporary file back through its path.
Result<std::string> read_back(const fs::path& path) {
  // A new descriptor starts at offset 0, whereas the one in the TempFile stands behind the last
  // byte written. O_NOFOLLOW makes the open fail if the name has become a symbolic link.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return fail(errno_text(errno));
  std::string bytes;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// Replaces the temporary file's content with the repaired bytes.
Status rewrite_repaired(const TempFile& temp, std::string_view bytes) {
  // Both steps are needed, since ftruncate leaves the file offset where it was. After 100 received
  // bytes, a write without the lseek would start at offset 100 and leave 100 zero bytes in front
  // of the text.
  if (::ftruncate(temp.fd(), 0) != 0) return fail("Reset downloaded text: " + errno_text(errno));
  if (::lseek(temp.fd(), 0, SEEK_SET) != 0) {
    return fail("Rewind downloaded text: " + errno_text(errno));
  }
  Status written = write_all(temp.fd(), bytes.data(), bytes.size());
  if (!written.ok()) return fail("Save verified original text: " + written.error());
  return {};
}

}  // namespace

// Goes by the name alone, in any ASCII letter case. A leading dot counts here, so ".json" is a
// text file.
bool is_text_file(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string extension = ascii_lower(name.substr(dot + 1));
  for (std::string_view text : {"js", "md", "svg", "txt", "ini", "cfg", "xml", "css", "yml", "csv",
                                "map", "json", "html", "toml", "yaml"}) {
    if (extension == text) return true;
  }
  return false;
}

std::optional<std::string> repair_text_download(std::string_view received,
                                                std::uint64_t declared_size,
                                                std::string_view sha256) {
  // Turning every line feed into CR LF at most doubles a text, so anything longer cannot be a
  // converted form of the original. The size cap is tested first, which keeps the doubling on a
  // bounded value. A zero byte marks the content as something other than plain text.
  if (declared_size > kMaxRepairableTextBytes || received.size() > 2 * declared_size ||
      received.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string lf_form;
  lf_form.reserve(received.size());
  std::uint64_t line_feeds = 0;
  for (std::size_t i = 0; i < received.size(); ++i) {
    // Only a carriage return directly before a line feed is dropped; a lone one stays. "a\r\nb\rc"
    // becomes "a\nb\rc".
    if (received[i] == '\r' && i + 1 < received.size() && received[i + 1] == '\n') continue;
    if (received[i] == '\n') ++line_feeds;
    lf_form.push_back(received[i]);
  }
  // First guess: the original had plain line feeds. The size is compared first, so a text of the
  // wrong length is not hashed.
  if (lf_form.size() == declared_size && common::sha256_hex(lf_form) == sha256) return lf_form;
  // Second guess: the original had CR LF throughout, one byte more for each line feed. "a\nb\n"
  // has 4 bytes and 2 line feeds, so it is tried when 6 are declared. An original with mixed line
  // ends fits neither guess and gives none.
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
  const std::string name(display_name);
  // The size is charged before the cache or the network is tried, so a call that fails later has
  // still used its share of the package limit. The subtraction keeps the sum from wrapping.
  if (size > UINT64_MAX - context.running_total) return fail("Download size overflow");
  context.running_total += size;
  if (size > kMaxFileBytes || context.running_total > kMaxPackageBytes) {
    return fail("Download exceeds the file/package size limit");
  }
  auto hash = parse_sha256_text(sha256);
  if (!hash.ok()) return std::move(hash).take_error();
  const bool repairable =
      allow_text_repair && is_text_file(display_name) && size <= kMaxRepairableTextBytes;
  // A text whose line feeds became CR LF on the way may be up to twice as long and still be
  // repairable: an .ini declared with 1000 bytes may bring 2000, an .esp no more than 1000.
  const std::uint64_t allowance = repairable ? 2 * size : size;

  auto cache_path = join_without_links(context.cache_dir, *hash);
  if (!cache_path.ok()) return std::move(cache_path).take_error();
  // A hit needs the right size and hash, not just a file of that name. A damaged cache file
  // therefore leads to a new download aimed at the same path.
  if (verify_file(*cache_path, size, *hash)) {
    ++context.cached_files;
    emit_preparation_progress(context, stage::kCached, name, size, size);
    return cache_path;
  }

  emit_preparation_progress(context, stage::kDownloading, name, 0, size);
  auto response = http_get(context.http, url, timeout);
  if (!response.ok()) return std::move(response).take_error();
  if (!response->is_success()) {
    return fail("Download " + name + " from " + std::string(url) + ": HTTP " +
                status_text(response->status()));
  }
  // The header is optional. When present it is checked before the body is read, so a file that
  // changed since the manifest is reported without fetching it; otherwise the check after the
  // download finds the difference.
  if (auto header = response->header("X-Resource-Hash")) {
    if (!is_header_text(*header)) {
      return fail("Invalid resource hash header: failed to convert header to a str");
    }
    auto served = parse_sha256_text(*header);
    if (!served.ok()) return std::move(served).take_error();
    if (*served != *hash) {
      return fail(name + " changed on the server. Retry to fetch a fresh manifest.");
    }
  }

  // From here the temporary file is removed on every way out but the final move.
  auto temp = create_temp_file(context.cache_dir);
  if (!temp.ok()) return fail("Create download: " + temp.error());

  common::Sha256 digest;
  std::uint64_t received = 0;
  auto buffer = std::make_unique_for_overwrite<char[]>(kDownloadPieceSize);
  auto last_event = context.clock->now_monotonic();
  while (true) {
    auto got = response->read(buffer.get(), kDownloadPieceSize);
    if (!got.ok()) return fail("Download interrupted: " + name + ": " + got.error());
    if (*got == 0) break;
    received += *got;
    // Tested before the write, so the temporary file never grows beyond the allowance, however
    // much the server sends.
    if (received > allowance) return fail(name + ": download is larger than declared");
    Status saved = write_all(temp->fd(), buffer.get(), *got);
    if (!saved.ok()) return fail("Save download: " + saved.error());
    digest.update(buffer.get(), *got);
    auto now = context.clock->now_monotonic();
    // The interval counts from the start of the reading, so a quick download may send no event
    // between the first one and the last.
    if (now - last_event >= kProgressInterval) {
      emit_preparation_progress(context, stage::kDownloading, name, received, size);
      last_event = now;
    }
  }

  bool accepted = received == size && digest.finish_hex() == *hash;
  // The digest covers the bytes as received and says nothing about a repaired text. No second
  // check is needed, because repair_text_download returns only bytes that match the declared size
  // and hash.
  if (!accepted && repairable) {
    auto text = read_back(temp->path());
    if (!text.ok()) return fail("Read downloaded text: " + text.error());
    if (auto repaired = repair_text_download(*text, size, *hash)) {
      NOXAR_TRY(rewrite_repaired(*temp, *repaired));
      accepted = true;
    }
  }
  if (!accepted) {
    return fail(name + ": SHA-256 or size verification failed (expected " + std::to_string(size) +
                " bytes, received " + std::to_string(received) +
                "). The file host must serve the original package bytes; upload in binary mode. "
                "Game was not started.");
  }
  // The data must reach the disk before the file gets its final name; otherwise a crash could
  // leave a cache entry with incomplete content.
  if (Status flushed = platform::sync_file(temp->fd()); !flushed.ok()) {
    return fail("Flush download: " + flushed.error());
  }
  NOXAR_TRY(persist_with_retry(std::move(temp).value(), *cache_path));
  ++context.downloaded_files;
  emit_preparation_progress(context, stage::kDownloaded, name, size, size);
  return cache_path;
}

Status verify_game_file(const fs::path& path, const GameMod& mod) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return fail("Required game file missing: " + mod.filename +
                ". Install it from your own Skyrim installation.");
  }
  if (mod.size == 0) return fail("Server published an empty file: " + mod.filename);
  // Comparing sizes first spares reading a large file that cannot match anyway.
  if (static_cast<std::uint64_t>(info.st_size) != mod.size) {
    return fail(mod.filename +
                ": installed game/mod version differs from the server (size "
                "mismatch)");
  }
  // Not blocking on open: a FIFO or device put in place of a game file must not hang the check.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return fail("Open game file: " + errno_text(errno));
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  auto buffer = std::make_unique_for_overwrite<char[]>(kHashReadSize);
  std::uint32_t crc = 0;
  while (true) {
    ssize_t got = ::read(fd.get(), buffer.get(), kHashReadSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail("Verify game file: " + errno_text(errno));
    }
    if (got == 0) break;
    // Each call continues from the previous value, beginning with 0, so the result is the CRC32 of
    // the whole file wherever the reads happen to split it.
    crc = libdeflate_crc32(crc, buffer.get(), static_cast<std::size_t>(got));
  }
  if (crc != mod.crc32_bits()) {
    return fail(mod.filename +
                ": CRC32 differs from the server; use the matching game/mod version");
  }
  return {};
}

Result<std::optional<fs::path>> original_file_path(const std::vector<JournalEntry>& entries,
                                                   const fs::path& state_dir,
                                                   const fs::path& skyrim_dir,
                                                   std::string_view relative) {
  // The journal is asked before the disk, because a file now standing at a listed path need not be
  // the one from before the activation. The first matching entry decides.
  for (const JournalEntry& entry : entries) {
    if (entry.root != InstallRoot::Game || !iequals(entry.path, relative)) continue;
    // An entry without a backup means there was nothing to preserve, so the answer is none even if
    // a file stands at that path now.
    if (!entry.backup) return std::optional<fs::path>();
    auto backup = join_without_links(state_dir, *entry.backup);
    if (!backup.ok()) return std::move(backup).take_error();
    return std::optional<fs::path>(std::move(backup).value());
  }
  auto path = join_without_links(skyrim_dir, relative);
  if (!path.ok()) return std::move(path).take_error();
  auto present = stat_if_present(*path, false);
  if (!present.ok()) return std::move(present).take_error();
  // Absence is a valid answer here, while a failed lookup was passed on as an error above; callers
  // rely on the difference.
  if (!present->has_value()) return std::optional<fs::path>();
  return std::optional<fs::path>(std::move(path).value());
}

}  // namespace noxar::connection
