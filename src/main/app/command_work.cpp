#include "main/app/command_work.hpp"

#include "common/environment.hpp"
#include "main/app/launcher_folders.hpp"

namespace noxar::app {

std::optional<std::filesystem::path> work::cache_dir() {
  return launcher_cache_dir(process_environment());
}

const CommandWork& default_command_work() {
  // Never destroyed: command tasks still running while the process ends use it.
  static const CommandWork* const work = new CommandWork();
  return *work;
}

}  // namespace noxar::app
