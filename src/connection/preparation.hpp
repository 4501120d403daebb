#pragma once
// Makes one Skyrim installation ready for one game server, under the installation's lock.
// Nothing in the game or profile folder changes before the stage "installing": a failure before
// it leaves the game, its profile files and the previous activation as they were.

#include <filesystem>
#include <string>

#include "common/result.hpp"
#include "common/shutdown.hpp"
#include "connection/context/preparation_context.hpp"
#include "connection/request/request.hpp"
#include "shell/app.hpp"

namespace noxar::connection {

inline constexpr std::string_view kInstallationBusy =
    "Another launcher operation is already preparing this Skyrim installation";

// The name of a server's cache folder under the cache root.
std::string server_cache_name(std::string_view host, std::uint16_t port,
                              std::string_view resource_url);

// Runs on a blocking worker thread; the request is not changed. A stop ends the run at its next
// safe point with kShutdownText: before "installing" nothing in the game or profile folder has
// changed; while installing, the journal names every file that may have.
Result<PreparedServer> prepare_server_files(const ConnectRequest& request,
                                            const std::filesystem::path& game_dir,
                                            const std::filesystem::path& profile_dir,
                                            const std::filesystem::path& cache_root,
                                            const shell::App& app,
                                            const StopSignal& stop = shutdown_signal());

}  // namespace noxar::connection
