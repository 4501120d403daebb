#pragma once
// What one preparation's steps share while it runs, the progress events the page follows and
// the result of prepare and join.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "common/clock.hpp"
#include "common/json_record.hpp"
#include "common/shutdown.hpp"
#include "connection/files/activation.hpp"
#include "http/http_client.hpp"
#include "connection/request/request.hpp"
#include "shell/app.hpp"

namespace noxar::connection {

inline constexpr std::string_view kPreparationEvent = "server-preparation";

// Stage values of "server-preparation", in the order a run first reaches them.
namespace stage {
inline constexpr std::string_view kSteam = "steam";
inline constexpr std::string_view kManifest = "manifest";
inline constexpr std::string_view kVerifying = "verifying";
inline constexpr std::string_view kDownloading = "downloading";
inline constexpr std::string_view kCached = "cached";
inline constexpr std::string_view kDownloaded = "downloaded";
inline constexpr std::string_view kRuntime = "runtime";
inline constexpr std::string_view kInstalling = "installing";
inline constexpr std::string_view kReady = "ready";
}  // namespace stage

struct PreparationProgress {
  std::string operation_id;
  std::string stage;
  std::string file;
  std::uint64_t completed = 0;
  std::uint64_t total = 0;
};

struct PreparedServer {
  std::string resource_url;
  std::uint64_t downloaded_files = 0;
  std::uint64_t cached_files = 0;
  std::vector<std::string> load_order;
  std::vector<PreservedFile> preserved_files;
  std::optional<std::string> runtime_manifest_sha256;  // null when no runtime manifest was used
  std::uint64_t verified_files = 0;
};

// One per preparation, used by its worker thread only.
struct PreparationContext {
  PreparationContext(ConnectRequest request, shell::App app, std::filesystem::path cache_dir,
                     http::HttpClient http)
      : request(std::move(request)),
        app(std::move(app)),
        cache_dir(std::move(cache_dir)),
        http(std::move(http)) {}

  ConnectRequest request;  // the pipeline's working copy
  shell::App app;
  std::filesystem::path cache_dir;  // the server cache
  http::HttpClient http;
  std::optional<std::string> runtime_manifest_sha256;
  std::uint64_t downloaded_files = 0;
  std::uint64_t cached_files = 0;
  // Sizes of every file fetched or taken from a local client folder in this run, cache hits
  // included.
  std::uint64_t running_total = 0;
  // Cache files already verified this run ("{sha256}:{size}"), taken as hits without a new read.
  std::unordered_set<std::string> checked_cache_files;
  // Spaces the "downloading" events; tests hand in a manual clock.
  const Clock* clock = &system_clock();
  // Ends the run between two files: each download, cache check and runtime copy looks first.
  const StopSignal* stop = &shutdown_signal();
  // The hashes the check of the previous activation took: a cached file that is an installed
  // file itself, under a second name, and unchanged since, is not read again.
  FileHashMemo* hashed = nullptr;
};

// Sends one "server-preparation" event; a failure never reaches the caller.
void emit_preparation_progress(const PreparationContext& context, std::string_view stage,
                               std::string_view file, std::uint64_t completed, std::uint64_t total);
// The same event before any context exists (the "steam" stage of a join).
void emit_preparation_progress(const shell::App& app, std::string_view operation_id,
                               std::string_view stage, std::string_view file,
                               std::uint64_t completed, std::uint64_t total);

}  // namespace noxar::connection

template <>
struct noxar::json::RecordTraits<noxar::connection::PreparationProgress> {
  using T = noxar::connection::PreparationProgress;
  static constexpr std::string_view name = "PreparationProgress";
  static constexpr auto fields = std::make_tuple(
      field("operationId", &T::operation_id), field("stage", &T::stage), field("file", &T::file),
      field("completed", &T::completed), field("total", &T::total));
};

template <>
struct noxar::json::RecordTraits<noxar::connection::PreparedServer> {
  using T = noxar::connection::PreparedServer;
  static constexpr std::string_view name = "PreparedServer";
  static constexpr auto fields = std::make_tuple(
      field("resourceUrl", &T::resource_url), field("downloadedFiles", &T::downloaded_files),
      field("cachedFiles", &T::cached_files), field("loadOrder", &T::load_order),
      field("preservedFiles", &T::preserved_files),
      field("runtimeManifestSha256", &T::runtime_manifest_sha256),
      field("verifiedFiles", &T::verified_files));
};
