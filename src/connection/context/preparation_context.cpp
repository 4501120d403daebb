/*
 * Builds the "server-preparation" event and hands it to the app; the overload with a context only
 * fills in the app and operation id, so both forms share one conversion and one way of dropping
 * errors.
 */
#include "connection/context/preparation_context.hpp"

#include "common/work_time.hpp"

namespace noxar::connection {

void emit_preparation_progress(const shell::App& app, std::string_view operation_id,
                               std::string_view stage, std::string_view file,
                               std::uint64_t completed, std::uint64_t total) {
  common::TimedWork timed(common::Work::kEvents);
  PreparationProgress progress{std::string(operation_id), std::string(stage), std::string(file),
                               completed, total};
  try {
    // The conversion to JSON stands inside the try as well, so an exception from it is dropped
    // like one from the sending.
    app.emit(kPreparationEvent, json::to_value(progress));
  } catch (...) {
    // A page that cannot be told is no reason to stop a preparation.
  }
}

void emit_preparation_progress(const PreparationContext& context, std::string_view stage,
                               std::string_view file, std::uint64_t completed,
                               std::uint64_t total) {
  emit_preparation_progress(context.app, context.request.operation_id, stage, file, completed,
                            total);
}

}  // namespace noxar::connection
