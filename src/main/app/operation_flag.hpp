#pragma once
// The process-wide operation-in-progress flag: one prepare, join or restore owns the game
// installation at a time. Only a PreparationGuard releases it.

#include <atomic>
#include <optional>

namespace noxar::app {

inline constexpr const char* kOperationBusyText = "A server is already being prepared";

// Ownership of the flag; destroying it, on any path and thread, frees the flag.
class PreparationGuard {
 public:
  PreparationGuard(PreparationGuard&& other) noexcept : flag_(other.flag_) {
    other.flag_ = nullptr;
  }
  PreparationGuard& operator=(PreparationGuard&&) = delete;
  PreparationGuard(const PreparationGuard&) = delete;
  PreparationGuard& operator=(const PreparationGuard&) = delete;
  ~PreparationGuard() {
    if (flag_ != nullptr) flag_->exchange(false);
  }

 private:
  friend std::optional<PreparationGuard> try_take_operation_flag();
  explicit PreparationGuard(std::atomic<bool>* flag) : flag_(flag) {}
  std::atomic<bool>* flag_;
};

// Takes the flag in one compare-and-swap; nothing when another operation owns it.
std::optional<PreparationGuard> try_take_operation_flag();

bool operation_in_progress();

}  // namespace noxar::app
