// A stored credential's bytes: a session is read only from a blob of 1 to 2,560 bytes, and the
// session it gives, written as a blob and read again, is the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "launcher_account/credential_store.hpp"

namespace {

struct BytesStore : noxar::launcher_account::CredentialStore {
  std::string bytes;
  noxar::Result<std::optional<std::string>> read() override {
    return std::optional<std::string>(bytes);
  }
  noxar::Status write(std::string_view) override { return {}; }
  noxar::Status remove() override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace noxar::launcher_account;
  BytesStore store;
  store.bytes.assign(reinterpret_cast<const char*>(data), size);
  auto loaded = load_stored_session(store);
  if (!loaded.ok()) __builtin_trap();
  if (!*loaded) return 0;
  if (size == 0 || size > kMaxCredentialBlob) __builtin_trap();
  if (read_session_blob(session_blob(**loaded)) != **loaded) __builtin_trap();
  return 0;
}
