#pragma once

#include <cstdint>
#include <string_view>

namespace noxar::http {

// The canonical reason phrase of an HTTP status ("Not Found" for 404); empty when unknown.
std::string_view reason_phrase(std::uint16_t status);

}  // namespace noxar::http
