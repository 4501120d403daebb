/*
 * Reads and changes environment variables, either the process's own through the C library or a map
 * held in memory. Both kinds return an owned copy and hold a mutex for the whole call, so a result
 * stays valid after a later change.
 */
#include "common/environment.hpp"

#include <cstdlib>

namespace noxar {
namespace {

class ProcessEnvironment : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    // Copied while the lock is held, because a later setenv or unsetenv may invalidate the pointer
    // from getenv. A variable set to empty text gives an empty string, not nullopt.
    return std::string(value);
  }
  void set(std::string_view name, std::string_view value) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
  }
  void unset(std::string_view name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ::unsetenv(std::string(name).c_str());
  }

 private:
  mutable std::mutex mutex_;
};

}  // namespace

Environment& process_environment() {
  // Never destroyed: threads still running while the process ends read it.
  static ProcessEnvironment* const environment = new ProcessEnvironment();
  return *environment;
}

std::optional<std::string> FakeEnvironment::get(std::string_view name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void FakeEnvironment::set(std::string_view name, std::string_view value) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_[std::string(name)] = std::string(value);
}

void FakeEnvironment::unset(std::string_view name) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = values_.find(name);
  // Removing a name that is not set does nothing.
  if (it != values_.end()) values_.erase(it);
}

}  // namespace noxar
