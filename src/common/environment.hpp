#pragma once
// Environment variables behind an interface, so tests never touch the process environment.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace noxar {

class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::optional<std::string> get(std::string_view name) const = 0;
  virtual void set(std::string_view name, std::string_view value) = 0;
  virtual void unset(std::string_view name) = 0;
};

// The process environment (getenv/setenv/unsetenv, serialised with one lock).
Environment& process_environment();

class FakeEnvironment : public Environment {
 public:
  FakeEnvironment() = default;
  FakeEnvironment(std::initializer_list<std::pair<const std::string, std::string>> values)
      : values_(values) {}

  std::optional<std::string> get(std::string_view name) const override;
  void set(std::string_view name, std::string_view value) override;
  void unset(std::string_view name) override;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace noxar
