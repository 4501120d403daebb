#pragma once
// The blocking body of prepare_server and join_server: a prepare makes the installation ready
// for the server; a join also proves the player's Steam identity first and afterwards records
// the crash-report context of the game session and starts the game.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "connection/context/preparation_context.hpp"
#include "connection/files/restore.hpp"
#include "connection/request/request.hpp"
#include "crash_reports/sessions/game_session.hpp"
#include "crash_reports/store/report_store.hpp"
#include "game/game_launch.hpp"
#include "session/session_state.hpp"
#include "shell/app.hpp"
#include "steam_sign_in/steam_session.hpp"

namespace noxar::join {

struct ServerOperationInput {
  connection::ConnectRequest request;
  shell::App app;
  bool launch = false;  // join
  std::filesystem::path cache_root;
  session::SessionState session;
  crash_reports::ReportStore reports;
};

// The crash reports' part in a launched game's session.
struct CrashSessionSystem {
  std::function<void(const crash_reports::ReportStore&, std::uint32_t pid)> watch_game_process =
      crash_reports::watch_game_process;
  std::function<void(const crash_reports::ReportStore&, const game_world::CaptureThrough& capture)>
      watch_world_game = crash_reports::watch_world_game;
  std::function<std::optional<crash_reports::ReportSummary>(const crash_reports::ReportStore&,
                                                            const session::GameStatus&)>
      finish_game_crash_session = crash_reports::finish_game_crash_session;
};

// How the operation reaches this machine: the launcher passes installed_server_system(); tests
// hand in their own folders, Steam runtime and process tools, and the real steps run over them.
struct ServerSystem {
  connection::GameFolders folders;
  steam_sign_in::SteamRuntime steam;
  game::LaunchSystem launch;
  CrashSessionSystem crash;
};

// The launcher's own: a Windows Steam library is asked through the helper wherever the launch
// has a plan for the game's world.
ServerSystem installed_server_system();

// Starts the helper for the Steam sign-in through the launch's plan for the game's world.
steam_sign_in::HelperRequest world_helper_request(const game::LaunchSystem& launch);

Result<connection::PreparedServer> run_server_operation(ServerOperationInput input, const ServerSystem& system);

// The server id recorded with crash reports (crash_reports::report_server_id), none without a key.
std::optional<std::string> server_id_from_key(const std::optional<std::string>& key);

}  // namespace noxar::join
