/*
 * Hands out the process's one operation flag as a move-only guard, so that of two callers racing
 * for it exactly one gets it.
 */
#include "main/app/operation_flag.hpp"

namespace noxar::app {
namespace {

std::atomic<bool> g_operation_in_progress{false};

}  // namespace

std::optional<PreparationGuard> try_take_operation_flag() {
  bool expected = false;
  if (!g_operation_in_progress.compare_exchange_strong(expected, true)) return std::nullopt;
  return PreparationGuard(&g_operation_in_progress);
}

bool operation_in_progress() { return g_operation_in_progress.load(); }

}  // namespace noxar::app
