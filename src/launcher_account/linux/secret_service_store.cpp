// The credential in the Secret Service (libsecret) of the session bus. Each operation opens its
// own connection to the service, so a keyring daemon that was restarted meanwhile is found again.

#include <libsecret/secret.h>

#include "launcher_account/credential_store.hpp"

namespace noxar::launcher_account {
namespace {

// Static because libsecret is handed a pointer to it. With SECRET_SCHEMA_NONE the schema name
// takes part in matching, so changing it or the attributes would leave credentials already stored
// unfound. The entry with a null name ends the attribute list.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = {"io.noxar.launcher.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// Owns what libsecret hands out; the error text is the library's and stays inside this file.
struct Call {
  // All three may stay null when opening fails, so the destructor tests each one.
  GError* error = nullptr;
  SecretService* service = nullptr;
  GHashTable* attributes = nullptr;

  Call() {
    // libsecret takes C strings, and a string_view does not promise a terminating zero; the static
    // copies do.
    static const std::string target(kCredentialTarget);
    static const std::string user(kCredentialUser);
    service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                       nullptr, &error);
    // The final nullptr ends the variable argument list and must stay last.
    attributes = secret_attributes_build(credential_schema(), "target", target.c_str(), "user",
                                         user.c_str(), nullptr);
  }
  ~Call() {
    if (error != nullptr) g_error_free(error);
    if (service != nullptr) g_object_unref(service);
    if (attributes != nullptr) g_hash_table_unref(attributes);
  }
  // A copy would release the same pointers a second time.
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  bool ready() const { return service != nullptr && attributes != nullptr && error == nullptr; }
  // The service can be missing without a GError, hence the fixed text. load_stored_session and its
  // siblings replace either text with kStorageUnavailable.
  Error failure() const {
    return Error{error != nullptr ? std::string(error->message) : "secret service unavailable"};
  }
};

class SecretServiceStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read() override {
    Call call;
    if (!call.ready()) return call.failure();
    SecretValue* value = secret_service_lookup_sync(call.service, credential_schema(),
                                                    call.attributes, nullptr, &call.error);
    // A null value means either a failure or no match, so the error is tested first; otherwise a
    // keyring that cannot be reached would look like one without a credential.
    if (call.error != nullptr) {
      if (value != nullptr) secret_value_unref(value);
      return call.failure();
    }
    if (value == nullptr) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The bytes belong to value, so they are copied before it is released. The length is passed
    // along, which keeps zero bytes inside the blob.
    std::string blob = bytes != nullptr ? std::string(bytes, length) : std::string();
    secret_value_unref(value);
    return std::optional<std::string>(std::move(blob));
  }

  Status write(std::string_view blob) override {
    Call call;
    if (!call.ready()) return call.failure();
    static const std::string label(kCredentialTarget);
    // The explicit length matters because blob need not end in a zero; the value takes its own
    // copy of the bytes.
    SecretValue* value =
        secret_value_new(blob.data(), static_cast<gssize>(blob.size()), "application/json");
    // An item with the same attributes is replaced, not added beside the old one. The default
    // collection lasts beyond the login session, unlike the session collection.
    const gboolean stored = secret_service_store_sync(call.service, credential_schema(),
                                                      call.attributes, SECRET_COLLECTION_DEFAULT,
                                                      label.c_str(), value, nullptr, &call.error);
    // Our reference is given up whether or not storing worked, before either return.
    secret_value_unref(value);
    if (!stored || call.error != nullptr) return call.failure();
    return {};
  }

  Status remove() override {
    Call call;
    if (!call.ready()) return call.failure();
    // False without an error: nothing was stored, which counts as removed.
    secret_service_clear_sync(call.service, credential_schema(), call.attributes, nullptr,
                              &call.error);
    if (call.error != nullptr) return call.failure();
    return {};
  }
};

}  // namespace

// The object holds no connection or other state, so separate instances work on the same
// credential.
std::shared_ptr<CredentialStore> secret_service_store() {
  return std::make_shared<SecretServiceStore>();
}

}  // namespace noxar::launcher_account
