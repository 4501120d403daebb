/*
 * Loads an executable from disk within a size limit and hands its bytes to parse_file_version,
 * adding the path to read and parse errors. The size is tested before the read and again by the
 * read's own cap.
 */
#include "version_reader/version_reader.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "version_reader/pe_reads.hpp"
#include "platform/file_ops.hpp"
#include "platform/file_read.hpp"

namespace noxar::version_reader {

namespace {

constexpr const char* kTooLarge = "Executable exceeds version-inspection limit";

Error read_error(const std::filesystem::path& path, const std::string& cause) {
  return fail("Read " + path.string() + ": " + cause);
}

}  // namespace

Result<GameVersion> read_file_version(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return read_error(path, platform::system_error_text(errno));
  if (static_cast<std::uintmax_t>(info.st_size) > kVersionInspectionLimit) return fail(kTooLarge);

  // Never waits on a pipe put in the executable's place, and never holds more than the limit.
  auto read = platform::read_whole_file(path, {.cap = kVersionInspectionLimit});
  // The file can grow after the stat call, so the cap can still be hit here; both cases give the
  // same message.
  if (read.error && read.error->failure == platform::ReadFailure::kTooLarge) return fail(kTooLarge);
  if (!read.ok()) return read_error(path, read.error->description());

  // This view borrows read.bytes, which must outlive the parse; the returned version holds only
  // numbers.
  auto version = parse_file_version(
      Bytes(reinterpret_cast<const std::uint8_t*>(read.bytes.data()), read.bytes.size()));
  if (!version) {
    return fail("Cannot read executable version from " + path.string() + ": " + version.error());
  }
  return version;
}

}  // namespace noxar::version_reader
