// An existing client settings file of any bytes: refused with a text, or rebuilt into a settings
// object that, built once more for the same request, stays byte for byte the same.
#include "connection/generated/client_settings.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace noxar::connection;
  std::string_view previous(reinterpret_cast<const char*>(data), size);
  ConnectRequest request;
  request.ip = "10.0.0.5";
  request.port = 7777;
  request.operation_id = "op";
  request.player_name = "Ann";
  request.offline = size % 2 == 0;
  request.master_url = "http://master.example/";
  if (size % 3 == 0) request.steam_proof = SteamProof{"1", "s", true};

  auto first = build_client_settings(previous, request, "10.0.0.5");
  if (!first.ok()) return 0;
  auto parsed = noxar::json::parse(*first);
  if (!parsed.ok() || !parsed->is_object()) __builtin_trap();
  auto second = build_client_settings(*first, request, "10.0.0.5");
  if (!second.ok() || *second != *first) __builtin_trap();
  return 0;
}
