// Restore work of restore_skyrim.

#include "common/json_record.hpp"
#include "main/app/command_work.hpp"

namespace noxar::app {

std::function<JsonResult(RestoreOperation)> work::restore_work(connection::GameFolders game) {
  return [game = std::move(game)](RestoreOperation op) -> JsonResult {
    // `game` is passed without a move because the returned function can be called again; what `op`
    // holds, its guard included, belongs to one run and is handed over.
    auto preserved = connection::restore_original_files(
        std::move(op.skyrim_dir), std::move(op.session), std::move(op.guard), game);
    if (!preserved.ok()) return std::move(preserved).take_error();
    return json::to_value(*preserved);
  };
}

}  // namespace noxar::app
