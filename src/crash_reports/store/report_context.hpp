#pragma once
// What a launcher or game session records for a later report: "session.json" in the session's
// report folder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/json_record.hpp"

namespace noxar::crash_reports {

inline constexpr std::string_view kTargetGame = "game";
inline constexpr std::string_view kTargetLauncher = "launcher";

// Every member has an initializer: a designated initializer may name only some.
struct ReportContext {
  std::string target{};
  // Folder paths as their native bytes; one that is not valid UTF-8 cannot be written.
  std::string game{};
  std::string profile{};
  std::optional<std::string> server_id{};
  std::string operation_id{};
  std::uint64_t verified_files = 0;
  std::string game_version{};
  std::string skse_version{};
  std::optional<std::string> runtime_manifest_sha256{};
  std::vector<std::string> load_order{};
  std::uint64_t started = 0;
  std::string id{};

  bool operator==(const ReportContext&) const = default;
};

// The server id a report names: the request's serverMasterKey when it is 4 to 128 bytes of ASCII
// letters, digits and "_" beginning "srv_"; otherwise none. The join applies it before it hands
// its context over.
inline std::optional<std::string> report_server_id(std::string_view master_key) {
  if (master_key.size() < 4 || master_key.size() > 128 || !master_key.starts_with("srv_")) {
    return std::nullopt;
  }
  for (char c : master_key) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!allowed) return std::nullopt;
  }
  return std::string(master_key);
}

}  // namespace noxar::crash_reports

template <>
struct noxar::json::RecordTraits<noxar::crash_reports::ReportContext> {
  using R = noxar::crash_reports::ReportContext;
  static constexpr std::string_view name = "ReportContext";
  static constexpr auto fields = std::make_tuple(
      field("target", &R::target, Default), field("game", &R::game), field("profile", &R::profile),
      field("server_id", &R::server_id), field("operation_id", &R::operation_id),
      field("verified_files", &R::verified_files), field("game_version", &R::game_version),
      field("skse_version", &R::skse_version),
      field("runtime_manifest_sha256", &R::runtime_manifest_sha256),
      field("load_order", &R::load_order), field("started", &R::started), field("id", &R::id));
};
