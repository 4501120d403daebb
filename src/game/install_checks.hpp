#pragma once
// The two read-only checks of a game folder that the setup screen shows. They never fail: every
// problem is a false flag, and the message says what was found.

#include <optional>
#include <string>
#include <tuple>

#include "common/clock.hpp"
#include "common/environment.hpp"
#include "common/json_record.hpp"

namespace noxar::game {

struct SkyrimInstallCheck {
  std::optional<std::string> resolved_path;
  bool has_game = false;
  bool has_skse = false;
  std::string message;

  bool operator==(const SkyrimInstallCheck&) const = default;
};

struct SkyrimEnvironmentStatus {
  std::optional<std::string> resolved_path;
  bool has_game = false;
  bool has_skse = false;
  bool has_plugins_dir = false;
  bool can_write_plugins = false;
  bool has_existing_settings = false;
  std::string message;

  bool operator==(const SkyrimEnvironmentStatus&) const = default;
};

SkyrimInstallCheck check_skyrim_install(const std::optional<std::string>& skyrim_dir,
                                        const std::optional<std::string>& language,
                                        const Environment& environment = process_environment());

// With the game present, also proves that the client plug-in folder can be written: creates it
// when missing, and writes and deletes a probe file there.
SkyrimEnvironmentStatus check_skyrim_environment(
    const std::optional<std::string>& skyrim_dir, const std::optional<std::string>& language,
    const Environment& environment = process_environment(), const Clock& clock = system_clock());

}  // namespace noxar::game

template <>
struct noxar::json::RecordTraits<noxar::game::SkyrimInstallCheck> {
  using R = noxar::game::SkyrimInstallCheck;
  static constexpr std::string_view name = "SkyrimInstallCheck";
  static constexpr auto fields =
      std::make_tuple(field("resolved_path", &R::resolved_path), field("has_game", &R::has_game),
                      field("has_skse", &R::has_skse), field("message", &R::message));
};

template <>
struct noxar::json::RecordTraits<noxar::game::SkyrimEnvironmentStatus> {
  using R = noxar::game::SkyrimEnvironmentStatus;
  static constexpr std::string_view name = "SkyrimEnvironmentStatus";
  static constexpr auto fields = std::make_tuple(
      field("resolved_path", &R::resolved_path), field("has_game", &R::has_game),
      field("has_skse", &R::has_skse), field("has_plugins_dir", &R::has_plugins_dir),
      field("can_write_plugins", &R::can_write_plugins),
      field("has_existing_settings", &R::has_existing_settings), field("message", &R::message));
};
