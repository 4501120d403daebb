#pragma once
// A move-only `void()` callable, so tasks can own move-only things such as a PreparationGuard.

#include <memory>
#include <type_traits>
#include <utility>

namespace noxar::app {

class UniqueTask {
 public:
  UniqueTask() = default;
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, UniqueTask>)
  UniqueTask(F&& fn) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(fn))) {}

  explicit operator bool() const { return impl_ != nullptr; }
  void operator()() { impl_->call(); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void call() = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F f) : fn(std::move(f)) {}
    void call() override { fn(); }
    F fn;
  };
  std::unique_ptr<Base> impl_;
};

}  // namespace noxar::app
