/*
 * Decides whether a relative path can be stored under the same name on Windows. The path is cut at
 * each "/" and every piece has to pass on its own; the first bad piece fails the whole text, and
 * nothing is repaired. A file name is such a path with just one piece.
 */
#include "connection/request/request_paths.hpp"

#include <array>
#include <string>

namespace noxar::connection {
namespace {

bool is_control_byte_at(std::string_view segment, std::size_t i) {
  auto byte = static_cast<unsigned char>(segment[i]);
  if (byte < 0x20 || byte == 0x7f) return true;
  // U+0080..U+009F are C2 80..C2 9F in UTF-8.
  return byte == 0xc2 && i + 1 < segment.size() &&
         static_cast<unsigned char>(segment[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(segment[i + 1]) <= 0x9f;
}

// Windows looks only at the part before the first dot, in any letter case: "nul.tar.gz" gives the
// stem "NUL" and is refused, while "COM10" has five characters and passes.
bool is_reserved_device_name(std::string_view segment) {
  std::string stem(segment.substr(0, segment.find('.')));
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '0' && stem[3] <= '9';
}

bool is_safe_segment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  // Windows drops trailing spaces and dots, so "a." would land on the file "a".
  if (segment.back() == ' ' || segment.back() == '.') return false;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (is_control_byte_at(segment, i)) return false;
    if (std::string_view("<>:|?*\"").find(segment[i]) != std::string_view::npos) return false;
  }
  return !is_reserved_device_name(segment);
}

}  // namespace

Result<std::filesystem::path> validate_relative_path(std::string_view text) {
  if (text.empty() || text.size() > kMaxRelativePathBytes ||
      text.find('\\') != std::string_view::npos) {
    return fail("Unsafe path: " + std::string(text));
  }
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('/', start);
    std::string_view segment =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A leading, trailing or doubled "/" shows up here as an empty segment: "Data/" leaves ""
    // after the slash and fails.
    if (!is_safe_segment(segment)) return fail("Unsafe Windows path: " + std::string(text));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::filesystem::path(std::string(text));
}

Status validate_file_name(std::string_view text) {
  NOXAR_TRY(validate_relative_path(text));
  if (text.find('/') != std::string_view::npos) {
    return fail("Expected filename, got " + std::string(text));
  }
  return {};
}

}  // namespace noxar::connection
