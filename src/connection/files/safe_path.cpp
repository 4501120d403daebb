/*
 * Builds full paths from a root and a relative text, and reports file system failures in one form.
 * `join_without_links` validates the text, joins it and asks `stat_if_present` about each level
 * from the full path upwards.
 */
#include "connection/files/safe_path.hpp"

#include <cerrno>
#include <string>

#include "connection/request/request_paths.hpp"

namespace noxar::connection {

namespace fs = std::filesystem;

Error io_error_with_context(std::string_view context, std::error_code error) {
  std::string text(context);
  text += ": ";
  text += error.message();
  return Error{std::move(text)};
}

std::string path_text(const fs::path& path) {
  return path.string();
}

Result<std::optional<struct stat>> stat_if_present(const fs::path& path, bool follow_links) {
  struct stat st {};
  // `lstat` describes a link itself, `stat` what it points to; the link check above a path needs
  // the former.
  int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc == 0) return std::optional<struct stat>(st);
  int err = errno;
  // ENOTDIR: a component on the way is a file, so nothing can exist there.
  if (err == ENOENT || err == ENOTDIR) return std::optional<struct stat>();
  return io_error_with_context("Inspect " + path_text(path),
                               std::error_code(err, std::generic_category()));
}

Result<fs::path> join_without_links(const fs::path& root, std::string_view text) {
  auto checked = validate_relative_path(text);
  if (!checked.ok()) return std::move(checked).take_error();

  // Joining an absolute path would discard `root`, so the text has to pass validation first.
  fs::path full = root / fs::path(std::string(text));
  fs::path current = full;
  while (!current.empty()) {
    auto st = stat_if_present(current, /*follow_links=*/false);
    if (!st.ok()) return std::move(st).take_error();
    if (st->has_value() && S_ISLNK((*st)->st_mode)) {
      return fail("Links/junctions are not allowed: " + path_text(current));
    }
    fs::path parent = current.parent_path();
    // "/" is its own parent, which ends the walk for absolute paths: "/g/a", "/g", "/". A relative
    // path ends on the empty parent instead.
    if (parent == current) break;
    current = std::move(parent);
  }
  return full;
}

}  // namespace noxar::connection
