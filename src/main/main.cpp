// Noxar Launcher: a crash watcher when started as one, else the launcher window.

#include <span>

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
  return noxar::shell::run_shell(noxar::shell::launcher_window_config(),
                                 noxar::shell::embedded_assets(),
                                 noxar::app::launcher_handlers());
}
