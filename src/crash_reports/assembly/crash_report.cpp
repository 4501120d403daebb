/*
 * Assembles a crash report as one JSON document and stores it as a draft record in the report's
 * folder. The exception record, the game's files, the settings, the environment and the log tails
 * are read and merged with the session's facts; load order entries and log text are redacted on
 * the way in. The finished document must be encodable and within the size limit, with the logs
 * shortened once if it is not. Only then is record.json written and its summary returned.
 */
#include "crash_reports/assembly/crash_report.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "common/text.hpp"
#include "crash_capture/exception_record.hpp"
#include "crash_reports/common/json_file.hpp"
#include "crash_reports/common/json_values.hpp"
#include "crash_reports/common/report_text.hpp"
#include "crash_reports/redaction/redaction.hpp"
#include "crash_reports/store/capture_settings.hpp"
#include "crash_reports/store/report_ids.hpp"
#include "game/skyrim_paths.hpp"
#include "platform/file_hash.hpp"
#include "platform/file_ops.hpp"
#include "platform/file_read.hpp"
#include "platform/known_folders.hpp"
#include "version_reader/version_reader.hpp"
#include "windows_diagnostics/environment.hpp"

namespace noxar::crash_reports {
namespace {

// Paths relative to the game folder; they also serve as the names in the report.
constexpr const char* kBinaries[] = {
    "SkyrimSE.exe",
    "skse64_loader.exe",
    "Data/SKSE/Plugins/Tessarin.dll",
    "Data/SKSE/Plugins/Korvane.dll",
    "Data/Platform/Distribution/RuntimeDependencies/TessarinImpl.dll",
};

constexpr const char* kSkseLogs[] = {"skse64_loader.log", "skse64.log", "tessarin.log",
                                     "TessarinImpl.log"};

// Files that are not there are left out, while one that is there but cannot be hashed or has no
// readable version stays listed with null in that place. An empty game folder gives an empty
// array.
json::Value binaries_of(const std::string& game_folder) {
  json::Value binaries = json::Value::array();
  if (game_folder.empty()) return binaries;
  for (const char* name : kBinaries) {
    const std::filesystem::path path = std::filesystem::path(game_folder) / name;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) continue;
    const auto version = version_reader::read_file_version(path);
    const auto hashed = platform::hash_regular_file(path, kHashCapBytes);
    json::Value entry = json::Value::object();
    entry["name"] = name;
    entry["sha256"] = hashed.ok() ? json::Value(hashed.sha256) : json::Value(nullptr);
    entry["version"] =
        version.ok() ? json::Value(version_reader::format_game_version(*version)) : json::Value(nullptr);
    entry["source"] = "installed";
    binaries.push_back(std::move(entry));
  }
  return binaries;
}

// Has the same members as an excerpt that was read, so a log that is missing, stale or unreadable
// still appears under its name.
json::Value unavailable_log(std::string_view name) {
  json::Value excerpt = json::Value::object();
  excerpt["name"] = std::string(name);
  excerpt["available"] = false;
  excerpt["truncated"] = false;
  excerpt["contents"] = "";
  return excerpt;
}

// The encoding the file's first bytes announce.
LogEncoding file_encoding(int fd) {
  char mark[2] = {};
  // pread leaves the file position alone. A file shorter than two bytes, or one that cannot be
  // read, is treated as UTF-8.
  if (::pread(fd, mark, sizeof mark, 0) != 2) return LogEncoding::kUtf8;
  return log_encoding(std::string_view(mark, sizeof mark));
}

json::Value game_object(const ReportContext& context, const KnownValues& known) {
  json::Value game = json::Value::object();
  game["version"] = context.game_version;
  game["skseVersion"] = context.skse_version;
  game["runtimeManifestSha256"] = context.runtime_manifest_sha256
                                      ? json::Value(*context.runtime_manifest_sha256)
                                      : json::Value(nullptr);
  game["verifiedFiles"] = context.verified_files;
  json::Value load_order = json::Value::array();
  // Entries beyond the limit are dropped from the end without a mark in the report.
  for (std::size_t i = 0; i < context.load_order.size() && i < kMaxLoadOrderEntries; ++i) {
    load_order.push_back(redact_text(context.load_order[i], known));
  }
  game["loadOrder"] = std::move(load_order);
  return game;
}

// Every excerpt cut to its first characters and marked truncated, available or not.
void cut_logs(json::Value& document) {
  for (json::Value& excerpt : document["logs"]) {
    const json::Value& contents = excerpt["contents"];
    // This must be a copy: contents refers to the very member that the next line overwrites.
    const std::string text = contents.is_string() ? contents.get<std::string>() : std::string();
    excerpt["contents"] = first_chars(text, kCutLogChars);
    excerpt["truncated"] = true;
  }
}

}  // namespace

// Gives nothing when the file cannot be taken, and callers carry on without it.
std::optional<json::Value> read_exception_record(const std::filesystem::path& folder) {
  return read_json_file(folder / crash_capture::kExceptionFileName, kMaxExceptionFileBytes);
}

std::string exit_code_text(std::uint32_t code) {
  // Two characters of prefix, eight digits and the terminating zero. Code 11 becomes "0x0000000B",
  // a form that exception_code_value reads back to 11.
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

std::filesystem::path skse_log_folder(const std::filesystem::path& game_dir,
                                      const Environment& env) {
  std::filesystem::path documents;
  // A report of the launcher alone names no game folder.
  auto world = game_dir.empty() ? Result<std::optional<platform::WindowsWorld>>(std::nullopt)
                                : game::skyrim_world(game_dir, env);
  // USERPROFILE comes first, then the documents folder of the game's Windows world, then the one
  // found from the environment. A failed world lookup is not an error here; it just leaves the
  // choice to the next source.
  if (auto profile = env.get("USERPROFILE")) {
    documents = std::filesystem::path(*profile) / "Documents";
  } else if (world.ok() && world->has_value()) {
    documents = (*world)->documents();
  } else if (auto folder = windows_diagnostics::documents_folder(env)) {
    documents = *folder;
  } else {
    return {};
  }
  return documents / "My Games" / "Skyrim Special Edition" / "SKSE";
}

// Returns an excerpt in every case: an unavailable one if the log cannot be opened, read or placed
// in this session, otherwise at most the last kMaxLogTailBytes bytes, decoded and redacted.
json::Value read_log_tail(std::string_view name, const std::filesystem::path& path,
                          std::uint64_t session_start, const KnownValues& known) {
  auto opened = platform::open_regular_file(path);
  if (!std::holds_alternative<platform::OpenedFile>(opened)) return unavailable_log(name);
  const platform::UniqueFd fd = std::move(std::get<platform::OpenedFile>(opened).fd);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return unavailable_log(name);
  // A time before 1970 would become a huge number in the unsigned conversion below and pass as
  // recent.
  if (info.st_mtim.tv_sec < 0) return unavailable_log(name);
  const auto written = static_cast<std::uint64_t>(info.st_mtim.tv_sec);
  // A log last written before the session belongs to an earlier run. Two seconds of leeway are
  // given: with a start of 1000, a log written at 998 is taken and one at 997 is not. Adding to
  // the left side avoids a subtraction that could wrap.
  if (written + 2 < session_start) return unavailable_log(name);

  const auto size = static_cast<std::uint64_t>(info.st_size);
  const bool truncated = size > kMaxLogTailBytes;
  // A UTF-16 log read from its middle is still UTF-16: its tail starts on a unit boundary.
  const LogEncoding encoding = file_encoding(fd.get());
  off_t offset = truncated ? static_cast<off_t>(size - kMaxLogTailBytes) : 0;
  // A log 5 bytes over the limit would start at offset 5; in UTF-16 that is the middle of a unit,
  // so reading starts at 6.
  if (encoding != LogEncoding::kUtf8 && offset % 2 != 0) ++offset;
  if (::lseek(fd.get(), offset, SEEK_SET) < 0) return unavailable_log(name);
  std::string bytes;
  std::vector<char> buffer(kMaxLogTailBytes);
  // A read may return fewer bytes than asked for, hence the loop. Its bound also holds when the
  // log grows after its size was taken, so the tail stays within the limit.
  while (bytes.size() < kMaxLogTailBytes) {
    const ssize_t got = ::read(fd.get(), buffer.data(), kMaxLogTailBytes - bytes.size());
    if (got < 0) {
      // A signal interrupted the read before any data came; it is simply repeated.
      if (errno == EINTR) continue;
      return unavailable_log(name);
    }
    if (got == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }

  // Decoding comes before the line cut and the redaction, since both work on text and would not
  // find their matches in raw UTF-16 bytes.
  std::string text = decode_log(bytes, encoding);
  if (truncated) {
    // The first line read may be cut.
    const std::size_t newline = text.find('\n');
    text = newline == std::string::npos ? std::string() : text.substr(newline + 1);
  }
  json::Value excerpt = json::Value::object();
  excerpt["name"] = std::string(name);
  excerpt["available"] = true;
  excerpt["truncated"] = truncated;
  excerpt["contents"] = redact_text(text, known);
  return excerpt;
}

// Repeats the redaction with the values known now, on log contents, load order and comment. Parts
// that are missing or of another type are skipped, and all other members pass through unchanged.
json::Value redact_document_again(json::Value document, const KnownValues& known) {
  if (!document.is_object()) return document;
  const auto again = [&known](json::Value& text) {
    if (text.is_string()) text = redact_text(text.get<std::string>(), known);
  };
  if (auto logs = document.find("logs"); logs != document.end() && logs->is_array()) {
    for (json::Value& excerpt : *logs) {
      if (!excerpt.is_object()) continue;
      if (auto contents = excerpt.find("contents"); contents != excerpt.end()) again(*contents);
    }
  }
  if (auto game = document.find("game"); game != document.end() && game->is_object()) {
    if (auto order = game->find("loadOrder"); order != game->end() && order->is_array()) {
      for (json::Value& entry : *order) again(entry);
    }
  }
  if (auto comment = document.find("comment"); comment != document.end()) again(*comment);
  return document;
}

// The folder must resolve from the context's id, or the error is returned before anything is
// gathered. Missing inputs such as the exception record or a log do not fail the build; they
// appear as null or unavailable.
Result<ReportSummary> build_crash_report(const ReportStore& store, const ReportContext& context,
                                         std::string_view event_kind,
                                         std::optional<std::uint32_t> exit_code,
                                         std::uint64_t elapsed_seconds) {
  auto folder = report_folder(store.root, context.id);
  if (!folder) return std::move(folder).take_error();

  const std::optional<json::Value> native = read_exception_record(*folder);
  json::Value binaries = binaries_of(context.game);
  const std::filesystem::path skse_logs = skse_log_folder(context.game, *store.environment);
  const KnownValues known = known_values(store);
  // The current time is only the fallback: a valid "capturedAtUnix" wins, because the report may
  // be built at a later start, long after the crash.
  std::uint64_t occurred_at = unix_now(*store.clock);
  if (native && native->is_object()) {
    if (auto at = native->find("capturedAtUnix"); at != native->end()) {
      occurred_at = non_negative_integer(*at).value_or(occurred_at);
    }
  }
  // Decides the last confirmed phase below: these two kinds imply that the game process had
  // started, any other kind only that the launcher was running.
  const bool game_event = event_kind == kGameCrash || event_kind == kGameExitUnknown;

  json::Value document = json::Value::object();
  document["schemaVersion"] = 1;
  document["clientReportId"] = context.id;
  document["occurredAtUnix"] = occurred_at;
  document["eventKind"] = std::string(event_kind);
  {
    const json::Value settings = read_capture_settings(store.root);
    const auto language = settings.find("language");
    // A setting that is absent or not a string becomes "unknown", so the member is always a
    // string.
    document["language"] =
        language != settings.end() && language->is_string() ? *language : json::Value("unknown");
  }
  json::Value launcher = json::Value::object();
  launcher["version"] = kLauncherVersion;
  launcher["buildId"] = kLauncherBuildId;
  document["launcher"] = std::move(launcher);
  document["game"] = game_object(context, known);
  document["serverId"] = context.server_id ? json::Value(*context.server_id) : json::Value(nullptr);
  json::Value crash = json::Value::object();
  crash["exitCode"] = exit_code ? json::Value(exit_code_text(*exit_code)) : json::Value(nullptr);
  // The exception record goes in as it was read, whatever its shape.
  crash["native"] = native ? *native : json::Value(nullptr);
  document["crash"] = std::move(crash);
  json::Value timeline = json::Value::object();
  timeline["startedAtUnix"] = context.started;
  timeline["elapsedSeconds"] = elapsed_seconds;
  timeline["lastConfirmedPhase"] = game_event ? "gameProcessStarted" : "launcherRunning";
  document["timeline"] = std::move(timeline);
  document["environment"] = windows_diagnostics::collect_environment(*store.system);
  document["binaries"] = std::move(binaries);
  json::Value logs = json::Value::array();
  // The session's start is passed along so that logs left by earlier runs are reported as
  // unavailable.
  logs.push_back(read_log_tail("launcher.log", store.log_file, context.started, known));
  for (const char* name : kSkseLogs) {
    logs.push_back(read_log_tail(name, skse_logs / name, context.started, known));
  }
  document["logs"] = std::move(logs);
  document["comment"] = "";
  document["contact"] = "";

  // Checked before the document is serialised to measure it.
  if (!is_encodable(document)) return fail("Cannot encode report");
  // The limit applies to the compact text of the report alone, without the record around it.
  if (json::to_compact(document).size() > kMaxReportBytes) {
    // Only the logs are shortened. If the rest is too large by itself, the second measurement
    // fails the build.
    cut_logs(document);
    if (!is_encodable(document)) return fail("Cannot encode report");
    if (json::to_compact(document).size() > kMaxReportBytes) {
      return fail("Report exceeds size limit");
    }
  }

  LocalReport record;
  record.id = context.id;
  record.report = std::move(document);
  record.state = std::string(kStateDraft);
  // The only write to record.json here, placed after the checks, so a report that fails them
  // leaves an existing record as it was.
  NOXAR_TRY(write_json_atomically(*folder / "record.json", record));
  return summarize_report(store.root, record);
}

}  // namespace noxar::crash_reports
