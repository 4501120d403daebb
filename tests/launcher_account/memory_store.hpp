/*
 * Keeps one blob in memory; tests set public flags to refuse an operation and read counters to see
 * what was called. Each operation counts itself before checking its flag, so a refused call is
 * counted but leaves the blob unchanged.
 */
#pragma once
// A credential store in memory whose every operation can be made to fail.

#include <mutex>
#include <optional>
#include <string>

#include "launcher_account/credential_store.hpp"

namespace noxar::launcher_account::testing {

class MemoryStore : public CredentialStore {
 public:
  Result<std::optional<std::string>> read() override {
    std::lock_guard lock(mutex_);
    ++reads;
    if (fail_read) return fail("read refused");
    return blob;
  }
  Status write(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    ++writes;
    if (fail_write) return fail("write refused");
    blob = std::string(bytes);
    return {};
  }
  Status remove() override {
    std::lock_guard lock(mutex_);
    ++removes;
    if (fail_remove) return fail("remove refused");
    blob.reset();
    return {};
  }

  // Tests touch these fields without the mutex, so only while no other thread is using the store.
  std::optional<std::string> blob;
  bool fail_read = false;
  bool fail_write = false;
  bool fail_remove = false;
  int reads = 0;
  int writes = 0;
  int removes = 0;

 private:
  std::mutex mutex_;
};

}  // namespace noxar::launcher_account::testing
