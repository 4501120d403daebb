// Restore work of restore_skyrim.

#include "common/json_record.hpp"
#include "connection/restore.hpp"
#include "main/app/work_parts.hpp"

namespace noxar::app {

void add_restore_work(CommandWork& work) {
  work.restore_original_files = [](RestoreOperation op) -> JsonResult {
    auto preserved = connection::restore_original_files(std::move(op.skyrim_dir),
                                                        std::move(op.session), std::move(op.guard));
    if (!preserved.ok()) return std::move(preserved).take_error();
    return json::to_value(*preserved);
  };
}

}  // namespace noxar::app
