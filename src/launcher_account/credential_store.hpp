#pragma once
// The session kept in the system's credential store, so that a sign-in survives a restart. The
// store itself sits behind a small interface: the Secret Service here, a fake in unit tests.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "launcher_account/account_records.hpp"

namespace noxar::launcher_account {

inline constexpr std::string_view kCredentialTarget = "Noxhold/LauncherAccount/v1";
inline constexpr std::string_view kCredentialUser = "Noxhold";
inline constexpr std::string_view kStorageUnavailable = "storageUnavailable";
inline constexpr std::size_t kMaxCredentialBlob = 2560;

// One credential of the current user under kCredentialTarget, as raw bytes. Every failure is
// reported by the caller as "storageUnavailable"; the text is never shown or logged.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Nothing when no credential exists.
  virtual Result<std::optional<std::string>> read() = 0;
  // Replaces an existing credential.
  virtual Status write(std::string_view blob) = 0;
  // A credential that does not exist counts as removed.
  virtual Status remove() = 0;
};

// The Secret Service of the session bus. No file is ever written in its place.
std::shared_ptr<CredentialStore> secret_service_store();

// Nothing when no credential exists or it does not hold a session; the credential is then left
// as it is. No validity rule is applied here.
Result<std::optional<Session>> load_stored_session(CredentialStore& store);
Status store_session(CredentialStore& store, const Session& session);
Status delete_stored_session(CredentialStore& store);

}  // namespace noxar::launcher_account
