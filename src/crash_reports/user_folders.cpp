#include "common/text.hpp"
#include "crash_reports/user_folders.hpp"

#include <optional>

#include "crash_reports/text_scan.hpp"

namespace noxar::crash_reports {
namespace {

using scan::is_separator;

// Shared profiles that belong to no one person stay readable.
bool is_shared_profile(std::string_view name) {
  return text::ascii_iequals(name, "public") || text::ascii_iequals(name, "default");
}

std::size_t skip_separators(std::string_view line, std::size_t i) {
  while (i < line.size() && is_separator(line[i])) ++i;
  return i;
}

// The folder name from `i` to the next separator, quote or tab; blanks stop it too when asked.
std::size_t name_end(std::string_view line, std::size_t i, bool blank_ends) {
  while (i < line.size() && !is_separator(line[i]) && !scan::is_quote(line[i]) && line[i] != '\t') {
    const scan::CodePoint c = scan::at(line, i);
    if (blank_ends && scan::is_space(c.value)) break;
    i += c.size;
  }
  return i;
}

// One path part after separators: where it ends, or nothing when no separator comes first.
struct Part {
  std::string_view text;
  std::size_t end = 0;
};
std::optional<Part> part_after(std::string_view line, std::size_t i) {
  const std::size_t start = skip_separators(line, i);
  if (start == i) return std::nullopt;
  const std::size_t end = name_end(line, start, false);
  return Part{line.substr(start, end - start), end};
}

// Windows profiles: "Users" or "Documents and Settings", then the name, blanks included.
std::optional<std::size_t> profile_end(std::string_view line, std::size_t i) {
  auto folder = part_after(line, i);
  if (!folder) return std::nullopt;
  if (!text::ascii_iequals(folder->text, "users") &&
      !text::ascii_iequals(folder->text, "documents and settings")) {
    return std::nullopt;
  }
  auto name = part_after(line, folder->end);
  if (!name || name->text.empty() || is_shared_profile(name->text)) return std::nullopt;
  return name->end;
}

// A drive as other systems mount it ("/mnt/c", "/c") directly before a Windows profile.
std::optional<std::size_t> mounted_profile_end(std::string_view line, std::size_t i) {
  auto first = part_after(line, i);
  if (!first) return std::nullopt;
  std::size_t drive_end = first->end;
  if (first->text == "mnt") {
    auto drive = part_after(line, first->end);
    if (!drive) return std::nullopt;
    first = drive;
    drive_end = drive->end;
  }
  if (first->text.size() != 1 || !scan::is_ascii_letter(first->text[0])) return std::nullopt;
  return profile_end(line, drive_end);
}

bool continues_folder_name(char c);

// Unix homes: "home", "/media" and "/run/media" with a name up to a blank, and root's own home.
// Removable media are a home only where the path begins.
std::optional<std::size_t> unix_home_end(std::string_view line, std::size_t i) {
  auto folder = part_after(line, i);
  if (!folder) return std::nullopt;
  const bool path_start = i == 0 || (!continues_folder_name(line[i - 1]) && line[i - 1] != '.');
  if (folder->text == "run" && path_start) {
    folder = part_after(line, folder->end);
    if (!folder || folder->text != "media") return std::nullopt;
  } else if (folder->text == "media" && !path_start) {
    return std::nullopt;
  }
  if (folder->text == "home" || folder->text == "media") {
    const std::size_t start = skip_separators(line, folder->end);
    if (start == folder->end) return std::nullopt;
    const std::size_t end = name_end(line, start, true);
    if (end == start) return std::nullopt;
    return end;
  }
  // Root's home: the part is "root", or "root" and a blank begin it.
  const std::string_view text = folder->text;
  if (text == "root" || (text.starts_with("root") && scan::is_space(scan::at(text, 4).value))) {
    return folder->end - text.size() + 4;
  }
  return std::nullopt;
}

bool continues_folder_name(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// One of the user's own homes, its parts apart by any separators, unless its last name runs on.
std::optional<std::size_t> own_home_end(std::string_view line, std::size_t i,
                                        const std::vector<std::string>& homes) {
  for (const std::string& home : homes) {
    std::size_t at = i;
    bool matched = true;
    bool any_part = false;
    for (std::size_t start = 0; matched && start < home.size();) {
      const std::size_t slash = home.find('/', start);
      const std::size_t stop = slash == std::string::npos ? home.size() : slash;
      const std::string_view part(home.data() + start, stop - start);
      start = stop + 1;
      if (part.empty()) continue;
      const std::size_t after = skip_separators(line, at);
      matched = after > at && line.substr(after).starts_with(part);
      at = after + part.size();
      any_part = true;
    }
    if (matched && any_part && (at == line.size() || !continues_folder_name(line[at]))) return at;
  }
  return std::nullopt;
}

std::optional<std::size_t> folder_end(std::string_view line, std::size_t i,
                                      const std::vector<std::string>& homes) {
  if (auto end = own_home_end(line, i, homes)) return end;
  if (auto end = profile_end(line, i)) return end;
  if (auto end = mounted_profile_end(line, i)) return end;
  return unix_home_end(line, i);
}

}  // namespace

std::string replace_user_folders(std::string_view line, const std::vector<std::string>& homes) {
  return scan::replace_found(
      line,
      [&homes](std::string_view text) {
        std::vector<scan::Range> found;
        std::size_t copied = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
          // Matches start at the first separator of a run.
          if (!is_separator(text[i]) || (i > 0 && is_separator(text[i - 1]))) continue;
          const auto end = folder_end(text, i, homes);
          if (!end) continue;
          // A drive letter directly before belongs to the folder.
          std::size_t begin = i;
          const bool after_colon = i >= 2 && text[i - 1] == ':' && scan::is_ascii_letter(text[i - 2]);
          if (after_colon && (i == 2 || !scan::is_word(scan::before(text, i - 2).value))) {
            begin = i - 2;
          } else if (after_colon && text.substr(i).starts_with("//")) {
            // A scheme's "//" ("file:///home/jane") stays.
            begin = i + 2;
          }
          if (begin < copied) begin = copied;
          found.push_back({begin, *end});
          copied = *end;
          i = *end - 1;
        }
        return found;
      },
      kUserProfile);
}

}  // namespace noxar::crash_reports
