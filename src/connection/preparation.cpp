#include "connection/preparation.hpp"

#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "common/parallel.hpp"
#include "common/sha256.hpp"
#include "common/text.hpp"
#include "common/work_time.hpp"
#include "connection/files/activation.hpp"
#include "connection/files/atomic_write.hpp"
#include "connection/generated/client_settings.hpp"
#include "http/http_client.hpp"
#include "connection/files/install_progress.hpp"
#include "connection/files/install_root.hpp"
#include "connection/files/journal.hpp"
#include "connection/generated/load_order.hpp"
#include "connection/checks/package_check_run.hpp"
#include "connection/files/path_case.hpp"
#include "connection/runtime/runtime_source.hpp"
#include "connection/files/safe_path.hpp"
#include "connection/request/server_address.hpp"
#include "connection/files/staging.hpp"
#include "platform/file_lock.hpp"

namespace noxar::connection {

namespace fs = std::filesystem;

std::string server_cache_name(std::string_view host, std::uint16_t port,
                              std::string_view resource_url) {
  return common::sha256_hex(std::string(host) + ":" + std::to_string(port) + "|" +
                            std::string(resource_url));
}

namespace {

Status create_folder(const fs::path& folder, std::string_view context) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return io_error_with_context(context, error);
  return {};
}

Status check_targets(const std::vector<StagedFile>& staged, const fs::path& game_dir,
                     const fs::path& profile_dir) {
  // Each join looks at every folder on the way: side by side, told in list order.
  std::vector<Status> joined(staged.size());
  common::for_each_index(staged.size(), common::usable_cores(), [&](std::size_t i) {
    const StagedFile& file = staged[i];
    auto path =
        join_without_links(file.root == InstallRoot::Game ? game_dir : profile_dir, file.target);
    if (!path.ok()) joined[i] = std::move(path).take_error();
  });
  std::set<std::string> keys;
  for (std::size_t i = 0; i < staged.size(); ++i) {
    if (!keys.insert(target_key(staged[i].root, staged[i].target)).second) {
      return fail("Duplicate installation target: " + staged[i].target);
    }
    NOXAR_TRY(std::move(joined[i]));
  }
  return {};
}

// Held by every preparation that uses the server cache: shared, and taken alone only to delete
// the temporary files of downloads and copies that a killed run left there, which no other
// preparation can then be writing.
Result<platform::UniqueFd> lock_server_cache(const fs::path& cache_dir) {
  auto folder = open_folder_without_links(cache_dir, /*create=*/false);
  if (!folder) return fail("Create server cache: " + folder.error());
  if (platform::try_lock_alone(folder->get())) {
    remove_stale_temp_files(cache_dir, TempOwnership::kName);
  }
  Status shared = platform::lock_shared(folder->get());
  if (!shared) return fail("Create server cache: " + shared.error());
  return folder;
}

}  // namespace

Result<PreparedServer> prepare_server_files(const ConnectRequest& request, const fs::path& game_dir,
                                            const fs::path& profile_dir, const fs::path& cache_root,
                                            const shell::App& app, const StopSignal& stop) {
  auto host = validate_server_address(request.ip, request.port);
  if (!host) return std::move(host).take_error();

  const bool own_resource_url =
      request.resource_url && !text::trim_white_space(*request.resource_url).empty();
  auto base = validate_http_url(own_resource_url ? *request.resource_url : default_base_url(*host));
  if (!base) return std::move(base).take_error();
  const std::string resource_url = base->href();

  // Settings that can never be written fail before anything is created.
  NOXAR_TRY(build_client_settings(std::nullopt, request, *host));

  auto state_dir = join_without_links(game_dir, kStateDirName);
  if (!state_dir) return std::move(state_dir).take_error();
  // Each new folder's entry is flushed in its parent: a journal written into a folder whose own
  // name a power cut could lose would name the originals to nobody.
  if (Status created = create_folders(*state_dir); !created) {
    return fail("Create launcher state directory: " + created.error());
  }

  auto lock_path = join_without_links(*state_dir, kOperationLockName);
  if (!lock_path) return std::move(lock_path).take_error();
  auto folder = open_folder_without_links(*state_dir, /*create=*/false);
  if (!folder) return fail("Open operation lock: " + folder.error());
  // Held until this function returns, on every path.
  auto lock = platform::FileLock::try_lock_exclusive_at(folder->get(), *lock_path);
  if (!lock) {
    if (lock.failure() == platform::LockFailure::kOpen) {
      return fail("Open operation lock: " + lock.error());
    }
    return fail(std::string(kInstallationBusy));
  }

  auto journal = read_journal(*state_dir);
  if (!journal) return std::move(journal).take_error();
  // The activation checks the previous one again; what this check read and is unchanged since
  // need not be read twice.
  FileHashMemo hashed;
  {
    common::TimedPhase timed(common::Phase::kCheck);
    NOXAR_TRY(
        check_previous_activation(*journal, *state_dir, game_dir, profile_dir, stop, &hashed));
  }

  auto cache_dir =
      join_without_links(cache_root, server_cache_name(*host, request.port, resource_url));
  if (!cache_dir) return std::move(cache_dir).take_error();
  NOXAR_TRY(create_folder(*cache_dir, "Create server cache"));
  auto cache_lock = lock_server_cache(*cache_dir);  // held until this function returns
  if (!cache_lock) return std::move(cache_lock).take_error();

  http::HttpClientOptions http_options;
  http_options.stop = &stop;
  auto http = http::build_http_client(http_options);
  if (!http) return std::move(http).take_error();

  emit_preparation_progress(app, request.operation_id, stage::kManifest, resource_url, 0, 0);

  std::vector<StagedFile> staged;
  std::optional<common::TimedPhase> downloading(common::Phase::kDownloads);
  auto checked = run_package_checks({request, resource_url, game_dir, *state_dir, *journal,
                                     *cache_dir, std::move(*http), app, &stop, &hashed},
                                    staged);
  if (!checked) return std::move(checked).take_error();
  downloading.reset();
  PreparationContext& context = *checked->context;

  std::vector<StagedFile> runtime;
  NOXAR_TRY(resolve_client_runtime(context, runtime, game_dir));
  staged.insert(staged.end(), std::make_move_iterator(runtime.begin()),
                std::make_move_iterator(runtime.end()));

  NOXAR_TRY(check_required_runtime(staged, *journal, *state_dir, game_dir));

  NOXAR_TRY(stage_generated_files(
      {*journal, *state_dir, game_dir, context.request, *host, checked->load_order, *cache_dir},
      staged));

  NOXAR_TRY(check_targets(staged, game_dir, profile_dir));
  NOXAR_TRY(stop_point(stop));

  const std::uint64_t total = staged.size();
  // Installing counts the previous activation's files it undoes (or keeps) and the files it
  // puts in place, one unit each.
  InstallProgress installing(
      journal->entries.size() + total,
      [&context](std::string_view file, std::uint64_t completed, std::uint64_t all) {
        emit_preparation_progress(context, stage::kInstalling, file, completed, all);
      },
      *context.clock);
  installing.start();
  NOXAR_TRY(prepare_plugin_folders(game_dir));
  auto preserved = activate_staged_files(staged, *state_dir, game_dir, profile_dir, stop, &hashed,
                                         &installing, plugin_folders());
  if (!preserved) return std::move(preserved).take_error();
  emit_preparation_progress(context, stage::kReady, "", total, total);

  return PreparedServer{resource_url,
                        context.downloaded_files,
                        context.cached_files,
                        std::move(checked->load_order),
                        std::move(*preserved),
                        context.runtime_manifest_sha256,
                        total};
}

}  // namespace noxar::connection
