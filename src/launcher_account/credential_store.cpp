/*
 * Turns a Session into the bytes a CredentialStore holds and back, reducing store failures to the
 * single text kStorageUnavailable.
 */
#include "launcher_account/credential_store.hpp"

namespace noxar::launcher_account {
namespace {

Error storage_unavailable() {
  return Error{std::string(kStorageUnavailable)};
}

}  // namespace

Result<std::optional<Session>> load_stored_session(CredentialStore& store) {
  auto blob = store.read();
  if (!blob.ok()) return storage_unavailable();
  // An empty or oversized blob counts as no session, not as a failure: 2560 bytes are read, 2561
  // are not.
  if (!*blob || (*blob)->empty() || (*blob)->size() > kMaxCredentialBlob) {
    return std::optional<Session>();
  }
  return read_session_blob(**blob);
}

Status store_session(CredentialStore& store, const Session& session) {
  const std::string blob = session_blob(session);
  // Refuses to write what load_stored_session would ignore.
  if (blob.empty() || blob.size() > kMaxCredentialBlob) return storage_unavailable();
  if (!store.write(blob).ok()) return storage_unavailable();
  return {};
}

Status delete_stored_session(CredentialStore& store) {
  if (!store.remove().ok()) return storage_unavailable();
  return {};
}

}  // namespace noxar::launcher_account
