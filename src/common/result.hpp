/*
 * Carries an outcome as either a value or an error text, so failures travel by return value. An
 * Error converts implicitly to a Result of any value type, which lets NOXAR_TRY hand a failure up
 * through functions that return different types. Test ok() before reading the value or the error.
 */
#pragma once
// Every operation gives its value or one human-readable error text.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace noxar {

struct Error {
  std::string text;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}
  // Accepts anything T can be built from, so a function returning Result<std::string> can return a
  // string literal. The exclusions leave Result, Error and T itself to the other constructors.
  template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, Result> &&
             !std::is_same_v<std::decay_t<U>, Error> && !std::is_same_v<std::decay_t<U>, T>)
  Result(U&& value) : state_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // On a failed Result, std::get throws std::bad_variant_access.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(state_).text; }
  Error take_error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

// With no value to carry, an empty optional means success, so return {} reports success.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Valid only after a failure, because the optional is dereferenced unchecked.
  const std::string& error() const { return error_->text; }
  Error take_error() && { return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace noxar

// Returns the error of a failed Result from the enclosing function.
#define NOXAR_TRY(expr)                                        \
  do {                                                         \
    auto&& noxar_try_result_ = (expr);                         \
    if (!noxar_try_result_.ok())                               \
      return ::noxar::Error{noxar_try_result_.error()};        \
  } while (0)
