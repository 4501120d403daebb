#pragma once
// Whether a line may carry a credential and is dropped whole: it names a password, a cookie, an
// authorisation or a live token anywhere, or gives a value to a key whose name begins or ends with
// a secret's word ("id_token=", "userToken: ", "\"apiKey\": ", "license_key ABCD").

#include <string_view>

namespace noxar::crash_reports {

// `line` is valid UTF-8 without line ends.
bool bears_credential(std::string_view line);

}  // namespace noxar::crash_reports
