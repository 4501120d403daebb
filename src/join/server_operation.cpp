/*
 * Runs a prepare or a join as one straight sequence, in which a failing step returns its error at
 * once; only the crash-report session may fail without ending a join. The request travels through
 * the sequence and gains the Steam proof before the file preparation reads it. The launch plan is
 * used in three places: to start the sign-in helper, to test early that a join can launch, and
 * within the launch system handed to the final start. Crash reporting joins in through callbacks
 * set on a copy of that launch system.
 */
#include "join/server_operation.hpp"

#include <utility>

#include "common/text.hpp"
#include "connection/preparation.hpp"
#include "crash_reports/sessions/game_session.hpp"
#include "crash_reports/store/report_context.hpp"
#include "steam_sign_in/player_name.hpp"
#include "steam_sign_in/server_sign_in.hpp"
#include "version_reader/game_version.hpp"
#include "version_reader/version_reader.hpp"

namespace noxar::join {

namespace fs = std::filesystem;

namespace {

// An unreadable version becomes an empty string, so a join goes on without it.
std::string version_text(const fs::path& file, std::string (*format)(const version_reader::GameVersion&)) {
  auto version = version_reader::read_file_version(file);
  return version ? format(*version) : std::string();
}

// The name the player chose goes to the server, into the client settings file and from there
// into the client's own log, which a report collects; no later report carries it. A name the
// rule refuses ends the operation before it is written anywhere.
void remember_chosen_name(const crash_reports::ReportStore& reports,
                          const std::optional<std::string>& name) {
  // Two cases record nothing: the rule refused the name, or it accepted the input but yielded no
  // name.
  const auto chosen = steam_sign_in::validate_player_name(name);
  if (!chosen.ok() || !chosen.value()) return;
  crash_reports::PlayerValues player;
  player.names.push_back(*chosen.value());
  reports.player->add(player);
}

}  // namespace

ServerSystem installed_server_system() {
  // The empty braces leave the launch and crash parts at their default member values. The helper
  // is set afterwards because it is built from system.launch.
  ServerSystem system{connection::installed_game_folders(), steam_sign_in::default_steam_runtime(),
                      {}, {}};
  system.steam.world_helper = world_helper_request(system.launch);
  return system;
}

steam_sign_in::HelperRequest world_helper_request(const game::LaunchSystem& launch) {
  // The captures copy the plan and the helper, so the returned function does not refer back to
  // `launch` and later changes to that object do not reach it.
  return [plan = launch.launch_plan, helper = launch.windows_helper](
             const std::filesystem::path& game_dir,
             const std::vector<std::string>& args) -> Result<platform::SpawnRequest> {
    auto started = plan(game_dir, helper, args);
    if (!started) return std::move(started).take_error();
    return platform::SpawnRequest{started->program, started->args, started->working_dir,
                                  started->environment};
  };
}

std::optional<std::string> server_id_from_key(const std::optional<std::string>& key) {
  // Only an absent key gives no id here; a key that is present but empty is still passed on.
  if (!key) return std::nullopt;
  return crash_reports::report_server_id(*key);
}

Result<connection::PreparedServer> run_server_operation(ServerOperationInput input,
                                            const ServerSystem& system) {
  // Both checks come before a name is recorded or a sign-in starts, so an operation refused here
  // leaves neither behind.
  if (session::is_game_launch_busy(input.session)) {
    return fail("Skyrim is already starting or running");
  }
  NOXAR_TRY(system.folders.ensure_skyrim_not_running());
  auto game_dir = system.folders.resolve_skyrim_dir(input.request.skyrim_dir);
  if (!game_dir) return std::move(game_dir).take_error();

  // A reference, not a copy: the proof stored through it below is what prepare_server_files
  // receives.
  connection::ConnectRequest& request = input.request;
  remember_chosen_name(input.reports, request.player_name);
  if (input.launch) {
    // Sent before the sign-in starts, so the Steam stage is announced while the sign-in runs.
    connection::emit_preparation_progress(input.app, request.operation_id,
                                          connection::stage::kSteam, "Steam", 0, 1);
    auto proof = steam_sign_in::steam_sign_in(
        system.steam, {request.ip, request.resource_url, request.player_name}, *game_dir);
    if (!proof) return std::move(proof).take_error();
    request.steam_proof = std::move(*proof);
  }

  auto profile_dir = system.folders.skyrim_profile_dir(*game_dir);
  if (!profile_dir) return std::move(profile_dir).take_error();
  if (input.launch) {
    // A runner that is missing fails the join before anything is installed.
    auto plan = system.launch.launch_plan(*game_dir, *game_dir / game::kSkseLoader, {});
    if (!plan) return std::move(plan).take_error();
  }

  // The result is kept whole until the end, since a successful join returns it too.
  auto prepared =
      connection::prepare_server_files(request, *game_dir, *profile_dir, input.cache_root, input.app);
  // A failed preparation and a finished prepare leave by the same return. Below this line
  // `prepared` holds a value and the operation is a join.
  if (!prepared || !input.launch) return prepared;

  // Read after the preparation, so the versions describe the files as it left them.
  std::string game_version = version_text(*game_dir / "SkyrimSE.exe", version_reader::format_game_version);
  std::string skse_version =
      version_text(*game_dir / "skse64_loader.exe", version_reader::format_skse_version);
  std::optional<std::string> server_id = server_id_from_key(request.server_master_key);
  // Resolved afresh after the preparation. A failure here ends the join although the files are
  // already prepared.
  auto profile_again = system.folders.skyrim_profile_dir(*game_dir);
  if (!profile_again) return std::move(profile_again).take_error();

  crash_reports::ReportContext context;
  context.game = game_dir->string();
  context.profile = profile_again->string();
  context.server_id = std::move(server_id);
  context.operation_id = request.operation_id;
  // Copied rather than moved, because `prepared` is still returned to the caller.
  context.verified_files = prepared->verified_files;
  context.game_version = std::move(game_version);
  context.skse_version = std::move(skse_version);
  context.runtime_manifest_sha256 = prepared->runtime_manifest_sha256;
  context.load_order = prepared->load_order;
  // A report session that cannot start never stops a join.
  (void)crash_reports::begin_game_crash_session(input.reports, std::move(context));

  // `system` is const, so the callbacks go onto a local copy. They capture the crash functions and
  // the report store by value and hold no reference to this call's locals.
  game::LaunchSystem launch = system.launch;
  launch.watch_game_process = [crash = system.crash, reports = input.reports](std::uint32_t pid) {
    crash.watch_game_process(reports, pid);
  };
  launch.watch_world_game = [crash = system.crash,
                             reports = input.reports](const game_world::CaptureThrough& capture) {
    crash.watch_world_game(reports, capture);
  };
  launch.finish_game_crash_session = [crash = system.crash, reports = input.reports](
                                         const session::GameStatus& status)
      -> std::optional<json::Value> {
    // No summary stays an empty optional instead of becoming a JSON null.
    auto summary = crash.finish_game_crash_session(reports, status);
    if (!summary) return std::nullopt;
    return json::to_value(*summary);
  };
  // A failed launch is returned as the join's error in place of `prepared`; nothing here undoes
  // the preparation.
  NOXAR_TRY(game::launch_with_skse_check(*game_dir, input.session, request.operation_id,
                                         game::GameLaunchContext{input.app, std::move(launch)}));
  return prepared;
}

}  // namespace noxar::join
