#pragma once
// Whether a line may carry a credential and is dropped whole. Three kinds condemn a line: the
// fixed words (a password, a cookie, an authorisation, a bearer value, a live token); a key whose
// name begins, at the start of a word, with a secret's word and is followed by ":" or "=", whatever
// its value ("sessionid=", "\"tokens\": [", "Credentials: "); and, for every other key whose name
// holds a secret's word ("userToken", "id_token", "license_key", "DoorKey"), a value that looks
// like a secret: long enough and varied enough, not a plain word, a file name or a short number.
// JSON web tokens, Basic credentials and the shapes of secret_shapes.hpp condemn their line
// wherever they stand. A key with an
// empty value takes the next line with it, one that opens an array or object the whole block.

#include <string_view>

namespace noxar::crash_reports {

enum class Credential { kNone, kLine, kLineAndNext, kLineAndBlock };

// `line` is valid UTF-8 without line ends.
Credential credential_in(std::string_view line);
inline bool bears_credential(std::string_view line) {
  return credential_in(line) != Credential::kNone;
}
// A value that looks like a secret by its length and the spread of its characters.
bool looks_like_secret(std::string_view value);

}  // namespace noxar::crash_reports
