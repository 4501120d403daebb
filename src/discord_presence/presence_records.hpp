/*
 * Holds the two presence records and the traits that tie their members to camelCase JSON keys.
 * Whole-record equality on the request is how discord_presence_update tells a real change from a
 * repeat. The state strings are the values that the worker and the block's constructor put into
 * the status.
 */
#pragma once
// The presence settings the front end sends and the status it reads back.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/json_record.hpp"

namespace noxar::discord_presence {

// Also the settings in force inside the shared block.
struct PresenceRequest {
  // Must be "hidden", "disabled" or "enabled"; the type takes any text, and valid_request does the
  // check. Default construction leaves it empty, which that check refuses, so
  // default_presence_settings fills it in.
  std::string mode;
  bool streamer_mode = false;
  bool playing = false;
  std::optional<std::string> server_name;
  std::string language;

  bool operator==(const PresenceRequest&) const = default;
};

inline constexpr std::string_view kStateDisabled = "disabled";
inline constexpr std::string_view kStateNotConfigured = "notConfigured";
inline constexpr std::string_view kStateUnavailable = "unavailable";
// Covers the time from opening the pipe until the client's READY message arrives.
inline constexpr std::string_view kStateConnecting = "connecting";
inline constexpr std::string_view kStateConnected = "connected";

struct PresenceStatus {
  std::string state;
  // Only ever set while connected.
  std::optional<std::string> discord_user;

  bool operator==(const PresenceStatus&) const = default;
};

}  // namespace noxar::discord_presence

template <>
struct noxar::json::RecordTraits<noxar::discord_presence::PresenceRequest> {
  using R = noxar::discord_presence::PresenceRequest;
  static constexpr std::string_view name = "PresenceRequest";
  static constexpr bool deny_unknown_fields = true;
  static constexpr auto fields =
      std::make_tuple(field("mode", &R::mode), field("streamerMode", &R::streamer_mode, Default),
                      field("playing", &R::playing, Default), field("serverName", &R::server_name),
                      field("language", &R::language));
};

template <>
struct noxar::json::RecordTraits<noxar::discord_presence::PresenceStatus> {
  using R = noxar::discord_presence::PresenceStatus;
  static constexpr std::string_view name = "PresenceStatus";
  static constexpr auto fields =
      std::make_tuple(field("state", &R::state), field("discordUser", &R::discord_user));
};
