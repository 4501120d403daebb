// Importing a local server build as connection data.

#include "common/json_record.hpp"
#include "connection/server_build/server_build_import.hpp"
#include "main/app/command_work.hpp"

namespace noxar::app::work {

JsonResult import_server_build(shell::App&, const std::string& build_dir,
                               const std::string& connect_host) {
  auto server = connection::load_server_build(build_dir, connect_host);
  NOXAR_TRY(server);
  return json::to_value(*server);
}

}  // namespace noxar::app::work
