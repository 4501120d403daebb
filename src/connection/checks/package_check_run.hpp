#pragma once
// What a server requires, decided and fetched before anything is installed: the manifests
// chosen and checked, the player's base-game files verified, the server's files downloaded into
// the server cache in manifest order, and every plugin of the load order proven available.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "http/http_client.hpp"
#include "connection/files/journal.hpp"
#include "connection/context/preparation_context.hpp"
#include "connection/request/request.hpp"
#include "connection/files/staging.hpp"
#include "shell/app.hpp"

namespace noxar::connection {

struct PackageCheckInput {
  const ConnectRequest& request;
  std::string_view resource_url;  // the base address's text form, ending in "/"
  const std::filesystem::path& game_dir;
  const std::filesystem::path& state_dir;
  const Journal& journal;
  const std::filesystem::path& cache_dir;
  http::HttpClient http;
  shell::App app;
  const StopSignal* stop = &shutdown_signal();
  FileHashMemo* hashed = nullptr;  // see PreparationContext::hashed
};

struct PackageCheckOutcome {
  std::unique_ptr<PreparationContext> context;  // holds the working request
  std::vector<std::string> load_order;          // as published
};

// Appends the downloads to `staged`.
Result<PackageCheckOutcome> run_package_checks(PackageCheckInput input,
                                               std::vector<StagedFile>& staged);

// After the client runtime was staged: every required runtime file is staged or has an original.
Status check_required_runtime(const std::vector<StagedFile>& staged, const Journal& journal,
                              const std::filesystem::path& state_dir,
                              const std::filesystem::path& game_dir);

}  // namespace noxar::connection
