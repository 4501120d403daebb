#pragma once
// Checks of the game server's address and of the http(s) base addresses that requests, servers
// and runtime packages name.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/url.hpp"

namespace noxar::connection {

// The host as the player typed it (trimmed, brackets removed), once host and port would form a
// valid address.
Result<std::string> validate_server_address(std::string_view host, std::uint16_t port);

// "http://{host}:8080/", an IPv6 host in brackets: the file service's default port.
std::string default_base_url(std::string_view host);

// A plain http(s) address without credentials, query or fragment; its path ends in exactly one
// "/", so relative endpoint paths resolve below it.
Result<common::Url> validate_http_url(std::string_view text);

}  // namespace noxar::connection
