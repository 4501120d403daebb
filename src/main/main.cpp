// Noxar Launcher: a crash watcher when started as one, else the launcher window.

#include <cstdlib>
#include <span>

#include <nlohmann/json.hpp>

#include "main/app/crash_watch.hpp"
#include "main/app/startup.hpp"
#include "shell/assets.hpp"
#include "shell/config.hpp"
#include "shell/gtk/shell.hpp"

int main(int argc, char** argv) {
  if (noxar::app::run_crash_watch(std::span<char* const>(argv, static_cast<std::size_t>(argc)))) {
    return 0;
  }
  noxar::app::allow_tracing_by_own_watcher();
  noxar::shell::WindowConfig config = noxar::shell::launcher_window_config();
#ifdef NOXAR_E2E_SERVICE_VARIABLE
  // The end-to-end build's page reaches its fake online service where the journey started it.
  if (const char* service = std::getenv(NOXAR_E2E_SERVICE_VARIABLE)) {
    config.start_script =
        "window.__NOXAR_E2E_SERVICE__ = " +
        nlohmann::json(service).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
        ";";
  }
#endif
  return noxar::shell::run_shell(config,
                                 noxar::shell::embedded_assets(),
                                 noxar::app::launcher_handlers());
}
