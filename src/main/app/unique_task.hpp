#pragma once
// Move-only callables, so tasks can own move-only things such as a PreparationGuard.

#include <memory>
#include <type_traits>
#include <utility>

namespace noxar::app {

// A move-only `R()` callable.
template <class R>
class UniqueCall {
 public:
  UniqueCall() = default;
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, UniqueCall>)
  UniqueCall(F&& fn) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(fn))) {}

  explicit operator bool() const { return impl_ != nullptr; }
  R operator()() { return impl_->call(); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual R call() = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F f) : fn(std::move(f)) {}
    R call() override { return fn(); }
    F fn;
  };
  std::unique_ptr<Base> impl_;
};

using UniqueTask = UniqueCall<void>;

}  // namespace noxar::app
