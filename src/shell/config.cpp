/*
 * Supplies the launcher's window configuration, which is exactly the defaults of WindowConfig.
 */
#include "shell/config.hpp"

namespace noxar::shell {

WindowConfig launcher_window_config() {
  return WindowConfig{};
}

}  // namespace noxar::shell
