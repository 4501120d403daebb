#include "common/text.hpp"
#include "crash_reports/redaction/user_folders.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "crash_reports/common/text_scan.hpp"
#include "crash_reports/redaction/known_values.hpp"

namespace noxar::crash_reports {
namespace {

using scan::is_separator;

// Profiles that belong to no one person stay readable: Windows' shared ones and the one account
// of every Proton prefix.
constexpr std::array<std::string_view, 6> kSharedProfiles = {
    "public", "default", "default user", "all users", "defaultuser0", "steamuser"};
// UNC hosts that name no machine of the player's.
constexpr std::array<std::string_view, 3> kSharedHosts = {"localhost", "wsl$", "wsl.localhost"};

bool is_shared_profile(std::string_view name) {
  return std::any_of(kSharedProfiles.begin(), kSharedProfiles.end(),
                     [&](std::string_view shared) { return text::ascii_iequals(name, shared); });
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

// A run of exactly two backslashes, or four as an escaping log writes them, from `i`: where it
// ends.
std::optional<std::size_t> unc_slashes_end(std::string_view line, std::size_t i) {
  std::size_t end = i;
  while (end < line.size() && line[end] == '\\') ++end;
  if (end - i != 2 && end - i != 4) return std::nullopt;
  return end;
}

bool is_host_char(char c) {
  return continues_folder_name(c) || c == '.' || c == '$';
}

// Four dotted numbers: an address rather than a machine's name.
bool is_dotted_address(std::string_view host) {
  std::size_t dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (!scan::is_ascii_digit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return dots == 3;
}

// The machine's name in a UNC path ("\\DESKTOP-7QJ1K2L\C$\…", also after "\\?\UNC\") that a
// separator follows, when it names the player's machine; and where the share's name ends.
struct UncPath {
  std::optional<scan::Range> host;
  std::size_t share_end = 0;
};
std::optional<UncPath> unc_path_at(std::string_view line, std::size_t i) {
  if (i > 0 && (line[i - 1] == ':' || scan::is_word(scan::before(line, i).value))) {
    return std::nullopt;
  }
  const auto slashes = unc_slashes_end(line, i);
  if (!slashes) return std::nullopt;
  std::size_t start = *slashes;
  // The long-path form: "\\?\UNC\host\share".
  if (start < line.size() && line[start] == '?') {
    const auto unc = part_after(line, start + 1);
    if (!unc || !text::ascii_iequals(unc->text, "unc")) return std::nullopt;
    start = skip_separators(line, unc->end);
    if (start == unc->end) return std::nullopt;
  }
  std::size_t end = start;
  while (end < line.size() && is_host_char(line[end])) ++end;
  const std::string_view host = line.substr(start, end - start);
  // One backslash after the host for two before it, as written or escaped alike; an escaped
  // path from the root ("\\Data\\x") is none.
  std::size_t separator = end;
  while (separator < line.size() && line[separator] == '\\') ++separator;
  if (host.find_first_not_of('.') == std::string_view::npos ||
      2 * (separator - end) != *slashes - i) {
    return std::nullopt;
  }
  const auto share = part_after(line, end);
  if (!share || share->text.empty()) return std::nullopt;
  UncPath path{std::nullopt, share->end};
  const bool shared =
      is_dotted_address(host) ||
      std::any_of(kSharedHosts.begin(), kSharedHosts.end(),
                  [&](std::string_view name) { return text::ascii_iequals(host, name); });
  if (!shared) path.host = scan::Range{start, end, kNameRemoved};
  return path;
}

}  // namespace

std::string replace_user_folders(std::string_view line, const std::vector<std::string>& homes) {
  return scan::replace_found(
      line,
      [&homes](std::string_view text) {
        std::vector<scan::Range> found;
        std::size_t copied = 0;
        std::size_t share_end = std::string_view::npos;  // of the last UNC path's share
        for (std::size_t i = 0; i < text.size(); ++i) {
          // Matches start at the first separator of a run.
          if (!is_separator(text[i]) || (i > 0 && is_separator(text[i - 1]))) continue;
          const auto end = folder_end(text, i, homes);
          if (!end) {
            if (const auto unc = unc_path_at(text, i)) {
              if (unc->host) found.push_back(*unc->host);
              share_end = unc->share_end;
              copied = unc->share_end;
              i = unc->share_end - 1;
            }
            continue;
          }
          // A drive letter directly before belongs to the folder.
          std::size_t begin = i;
          const bool after_colon = i >= 2 && text[i - 1] == ':' && scan::is_ascii_letter(text[i - 2]);
          if (after_colon && (i == 2 || !scan::is_word(scan::before(text, i - 2).value))) {
            begin = i - 2;
          } else if (after_colon && text.substr(i).starts_with("//")) {
            // A scheme's "//" ("file:///home/jane") stays.
            begin = i + 2;
          } else if (i == share_end) {
            // A UNC path's share stands for the drive; the separator after it stays.
            begin = skip_separators(text, i);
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
