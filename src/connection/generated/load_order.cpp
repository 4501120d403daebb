/*
 * Checks the server's load order and produces the files an activation generates itself.
 * `stage_generated_files` finds the settings content to build on, merges the request into it,
 * derives the plugin lists from the load order and adds two marker files. Each content goes
 * through `stage`, which writes it to the cache and appends a `StagedFile` to the caller's list.
 * The list writers copy entries as given; names are judged in `check_load_order`.
 */
#include "connection/generated/load_order.hpp"

#include <sys/stat.h>

#include "common/text.hpp"
#include "connection/generated/client_settings.hpp"
#include "connection/files/file_bytes.hpp"
#include "connection/request/request_paths.hpp"
#include "connection/files/safe_path.hpp"
#include "connection/files/non_regular_file.hpp"

namespace noxar::connection {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The text after the last dot decides: "a.b.ESP" passes, while ".esp" fails because nothing stands
// before the dot.
bool is_plugin_extension(std::string_view entry) {
  const auto dot = entry.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string extension = text::ascii_lower(entry.substr(dot + 1));
  return extension == "esm" || extension == "esp" || extension == "esl";
}

bool is_cc_entry(std::string_view entry) {
  return entry.size() >= 2 && text::ascii_lower(entry[0]) == 'c' &&
         text::ascii_lower(entry[1]) == 'c';
}

// Any failure to look counts as absent, unlike `stat_if_present`, which reports failures other
// than a missing entry.
bool metadata_readable(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Every line ends with the line end, the last one included. With prefix "*", the entry "A.esm"
// gives the header line and then "*A.esm".
std::string managed_list(const std::vector<std::string>& load_order, std::string_view prefix) {
  std::string content(kManagedHeader);
  content += kLineEnd;
  for (const auto& entry : load_order) {
    content += prefix;
    content += entry;
    content += kLineEnd;
  }
  return content;
}

Status stage(const std::filesystem::path& cache_dir, InstallRoot root, std::string_view target,
             std::string_view bytes, std::vector<StagedFile>& staged) {
  auto file = stage_content(cache_dir, root, target, bytes);
  if (!file) return std::move(file).take_error();
  staged.push_back(std::move(*file));
  return {};
}

}  // namespace

// Gives the lower-case names, which also serve to find duplicates: after "A.esp", the entry
// "a.ESP" fails because its name is already in the set.
Result<std::set<std::string>> check_load_order(const std::vector<std::string>& entries) {
  if (entries.empty() || entries.size() > kMaxLoadOrderEntries)
    return fail("Server load order is empty/too large");
  std::set<std::string> names;
  for (const auto& entry : entries) {
    NOXAR_TRY(validate_file_name(entry));
    if (!is_plugin_extension(entry) || !names.insert(text::ascii_lower(entry)).second)
      return fail("Invalid/duplicate plugin in load order: " + entry);
  }
  return names;
}

std::string plugins_txt_content(const std::vector<std::string>& load_order) {
  return managed_list(load_order, "*");
}

std::string loadorder_txt_content(const std::vector<std::string>& load_order) {
  return managed_list(load_order, "");
}

// Line ends go between entries only, so there is none at the end, and a load order without
// matching entries gives an empty text.
std::string skyrim_ccc_content(const std::vector<std::string>& load_order) {
  std::string content;
  for (const auto& entry : load_order) {
    if (!is_cc_entry(entry)) continue;
    if (!content.empty()) content += kLineEnd;
    content += entry;
  }
  return content;
}

namespace {

// A pipe, socket or device is named: the bare description would not say which file it is.
Result<std::optional<std::string>> settings_bytes(const std::filesystem::path& path) {
  if (auto special = non_regular_file_text(path)) return fail(std::move(*special));
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::move(bytes).take_error();
  return std::optional<std::string>(std::move(*bytes));
}

}  // namespace

// Chooses the settings as they were before the recorded activation. If the journal names the
// settings file, the installed copy holds the launcher's values, so the backup is read instead.
Result<std::optional<std::string>> client_settings_base(const Journal& journal,
                                                        const std::filesystem::path& state_dir,
                                                        const std::filesystem::path& skyrim_dir) {
  for (const auto& entry : journal.entries) {
    if (entry.root != InstallRoot::Game ||
        !text::ascii_iequals(entry.path, kClientSettingsPath))
      continue;
    // An entry without a backup means there is no earlier content; the installed file must not
    // stand in for it.
    if (!entry.backup) return std::optional<std::string>();
    auto backup = join_without_links(state_dir, *entry.backup);
    if (!backup) return std::move(backup).take_error();
    return settings_bytes(*backup);
  }
  auto current = join_without_links(skyrim_dir, kClientSettingsPath);
  if (!current) return std::move(current).take_error();
  // A missing file is normal on a first activation and gives none; a file that exists but cannot
  // be read fails below.
  if (!metadata_readable(*current)) return std::optional<std::string>();
  return settings_bytes(*current);
}

// Files are appended one by one, so after a failure `staged` may already hold the earlier ones.
Status stage_generated_files(const GeneratedFilesInput& input, std::vector<StagedFile>& staged) {
  auto base = client_settings_base(input.journal, input.state_dir, input.skyrim_dir);
  if (!base) return std::move(base).take_error();
  std::optional<std::string_view> previous;
  // `previous` only views the text inside `base`, which has to stay alive and unchanged until the
  // settings are built.
  if (*base) previous = **base;
  auto settings = build_client_settings(previous, input.request, input.host);
  if (!settings) return std::move(settings).take_error();
  const auto& cache = input.cache_dir;
  NOXAR_TRY(stage(cache, InstallRoot::Game, kClientSettingsPath, *settings, staged));

  NOXAR_TRY(stage(cache, InstallRoot::Profile, kPluginsFile, plugins_txt_content(input.load_order),
                  staged));
  NOXAR_TRY(stage(cache, InstallRoot::Profile, kLoadOrderFile,
                  loadorder_txt_content(input.load_order), staged));

  auto ccc = join_without_links(input.skyrim_dir, kCreationClubFile);
  if (!ccc) return std::move(ccc).take_error();
  bool any_cc = false;
  for (const auto& entry : input.load_order) any_cc = any_cc || is_cc_entry(entry);
  // An existing file is replaced even when no entry starts with "cc", with empty content, so that
  // its old lines do not stay in effect. If it is absent and there are no such entries, none is
  // staged.
  if (metadata_readable(*ccc) || any_cc) {
    NOXAR_TRY(stage(cache, InstallRoot::Game, kCreationClubFile,
                    skyrim_ccc_content(input.load_order), staged));
  }

  NOXAR_TRY(stage(cache, InstallRoot::Game, kAuthMarkerJs, kAuthMarkerContent, staged));
  NOXAR_TRY(stage(cache, InstallRoot::Game, kAuthMarkerTxt, kAuthMarkerContent, staged));
  return {};
}

}  // namespace noxar::connection
