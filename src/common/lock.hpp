#pragma once
// A mutex that is marked broken when its holder fails while holding it: a guard destroyed while
// an exception (a Panic or any other) unwinds through it poisons the lock. Later holders see the
// mark and answer with their own unavailability text, or take the lock over as if it were free.

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace noxar {

template <class T>
class Poisonable {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          poisoned_(other.poisoned_),
          exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) {
        owner_->poisoned_ = true;
      }
    }

    // False when the lock was broken before this guard took it (the lock is still held).
    explicit operator bool() const { return !poisoned_; }
    bool poisoned() const { return poisoned_; }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }
    T& get() const { return owner_->value_; }

   private:
    friend class Poisonable;
    Guard(Poisonable* owner, std::unique_lock<std::mutex> lock, bool poisoned)
        : owner_(owner),
          lock_(std::move(lock)),
          poisoned_(poisoned),
          exceptions_(std::uncaught_exceptions()) {}

    Poisonable* owner_;
    std::unique_lock<std::mutex> lock_;
    bool poisoned_;
    int exceptions_;
  };

  Poisonable() = default;
  template <class... Args>
  explicit Poisonable(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
  explicit Poisonable(T value) : value_(std::move(value)) {}
  Poisonable(const Poisonable&) = delete;
  Poisonable& operator=(const Poisonable&) = delete;

  // Blocks; the guard converts to false when the lock is broken.
  Guard lock() {
    std::unique_lock<std::mutex> held(mutex_);
    const bool broken = poisoned_;
    return Guard(this, std::move(held), broken);
  }

  // Takes the lock as if it had never been broken; the mark stays for is_poisoned().
  Guard lock_ignoring_poison() {
    std::unique_lock<std::mutex> held(mutex_);
    return Guard(this, std::move(held), false);
  }

  // Empty when another holder has it; otherwise as lock().
  std::optional<Guard> try_lock() {
    std::unique_lock<std::mutex> held(mutex_, std::try_to_lock);
    if (!held.owns_lock()) return std::nullopt;
    const bool broken = poisoned_;
    return Guard(this, std::move(held), broken);
  }

  bool is_poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

// A poisonable lock guarding no data.
using PoisonableMutex = Poisonable<std::monostate>;

}  // namespace noxar
