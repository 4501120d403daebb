/*
 * Declares the two records of the settings import and how each maps to JSON. One record is what
 * gets read from the client settings file, the other is what the import reports back. The traits
 * at the end pair JSON keys with struct members, so the two records can use different key
 * spellings for the same setting.
 */
#pragma once
// Takes over the connection settings of an existing client settings file. Never fails: every
// outcome is a record with a message.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "common/environment.hpp"
#include "common/json.hpp"
#include "common/json_record.hpp"

namespace noxar::game {

// The part of the client settings file the import reads; all other keys are skipped.
struct ExistingNoxarClientSettings {
  // An optional keeps a missing value apart from an empty string or port 0.
  std::optional<std::string> server_ip;
  std::optional<std::uint16_t> server_port;
  std::optional<std::string> master;
  std::optional<std::string> server_master_key;
  // Held as a raw JSON value, so this record does not fix its inner shape.
  std::optional<json::Value> game_data;
};

struct ImportedNoxarClientSettings {
  bool found = false;
  std::optional<std::string> path;
  std::optional<std::string> server_ip;
  std::optional<std::uint16_t> server_port;
  std::optional<std::string> master;
  std::optional<std::string> server_master_key;
  bool offline = false;
  std::optional<std::uint32_t> profile_id;
  std::string message;

  // Compares member by member, so two results with equal settings but different messages are
  // unequal.
  bool operator==(const ImportedNoxarClientSettings&) const = default;
};

ImportedNoxarClientSettings import_noxar_settings(
    const std::optional<std::string>& skyrim_dir, const std::optional<std::string>& language,
    const Environment& environment = process_environment());

}  // namespace noxar::game

template <>
struct noxar::json::RecordTraits<noxar::game::ExistingNoxarClientSettings> {
  using R = noxar::game::ExistingNoxarClientSettings;
  static constexpr std::string_view name = "ExistingNoxarClientSettings";
  // The strings are the keys as the file spells them, so "server-ip" fills server_ip; changing one
  // changes what is read.
  static constexpr auto fields = std::make_tuple(
      field("server-ip", &R::server_ip), field("server-port", &R::server_port),
      field("master", &R::master), field("server-master-key", &R::server_master_key),
      field("gameData", &R::game_data));
};

template <>
struct noxar::json::RecordTraits<noxar::game::ImportedNoxarClientSettings> {
  using R = noxar::game::ImportedNoxarClientSettings;
  static constexpr std::string_view name = "ImportedNoxarClientSettings";
  // All members are listed here; a new one has to be added both to the struct and to this tuple.
  static constexpr auto fields = std::make_tuple(
      field("found", &R::found), field("path", &R::path), field("server_ip", &R::server_ip),
      field("server_port", &R::server_port), field("master", &R::master),
      field("server_master_key", &R::server_master_key), field("offline", &R::offline),
      field("profile_id", &R::profile_id), field("message", &R::message));
};
