/*
 * Reads a JSON file under a size cap, and writes one by filling a temporary file beside the target
 * and renaming it into place. The exclusive create settles which writer owns a temporary name.
 * From then on each failing step closes and removes that file before it returns.
 */
#include "crash_reports/json_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

#include "crash_reports/json_values.hpp"
#include "platform/file_ops.hpp"
#include "platform/file_read.hpp"

namespace noxar::crash_reports {
namespace {

// Temporary names only need to differ from their neighbours, not to be secret.
std::string temporary_name() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 generator(std::random_device{}());
  // Both bounds are inclusive and sizeof counts the closing NUL: 62 characters give 63 - 2 = 61,
  // the index of '9'.
  std::uniform_int_distribution<int> pick(0, sizeof(kChars) - 2);
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) name.push_back(kChars[pick(generator)]);
  return name;
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // One call may take fewer bytes than asked: if 4 of 10 go out, done becomes 4 and the next
    // call offers the other 6.
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      // A signal came before any byte was written, so the same rest is offered again.
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

// An unreadable file and malformed JSON give the caller the same empty result.
std::optional<json::Value> read_json_file(const std::filesystem::path& path, std::uint64_t cap) {
  auto read = platform::read_whole_file(path, {.cap = cap});
  if (!read.ok()) return std::nullopt;
  auto value = json::parse(read.bytes);
  if (!value) return std::nullopt;
  return std::move(value).value();
}

Status write_json_atomically(const std::filesystem::path& target, const json::Value& value) {
  const std::filesystem::path folder = target.parent_path();
  if (folder.empty() || !target.has_filename()) return fail("Invalid report directory");

  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail("Report directory unavailable");

  std::filesystem::path temporary;
  platform::UniqueFd fd;
  // A name that is taken is drawn again; anything else is a real failure.
  for (int attempt = 0; attempt < 64 && !fd.valid(); ++attempt) {
    // Sharing the target's folder keeps both names on one file system, which rename needs.
    temporary = folder / temporary_name();
    auto created = platform::create_exclusive(temporary);
    if (created) {
      fd = std::move(created).value();
    } else if (!std::filesystem::exists(std::filesystem::symlink_status(temporary, error))) {
      return fail("Cannot create report");
    }
  }
  if (!fd.valid()) return fail("Cannot create report");

  auto discard = [&] {
    fd.reset();
    // With an error code a failed removal does not throw, and the caller still gets the failure
    // that led here.
    std::filesystem::remove(temporary, error);
  };

  // A string that is not valid text cannot be written.
  if (!is_encodable(value)) {
    discard();
    return fail("Cannot encode report");
  }
  const std::string text = json::to_pretty(value);
  if (!write_all(fd.get(), text)) {
    discard();
    return fail("Cannot encode report");
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    discard();
    return fail("Cannot save report");
  }
  // The descriptor follows the file, not its name, so it can be closed after the rename.
  fd.reset();
  return {};
}

}  // namespace noxar::crash_reports
