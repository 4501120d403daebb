#include "main/app/dispatch.hpp"

#include <array>
#include <memory>
#include <variant>

#include "main/app/command_handlers.hpp"
#include "shell/handlers.hpp"

namespace noxar::app {
namespace {

struct Entry {
  std::string_view name;
  std::variant<SyncHandler, AsyncHandler> handler;
};

namespace c = commands;

constexpr auto kCommands = std::to_array<Entry>({
    {"check_skyrim_install",
     SyncHandler{c::folder_command<&CommandWork::check_skyrim_install, false>}},
    {"check_skyrim_install_with_language",
     SyncHandler{c::folder_command<&CommandWork::check_skyrim_install, true>}},
    {"check_skyrim_environment",
     SyncHandler{c::folder_command<&CommandWork::check_skyrim_environment, false>}},
    {"check_skyrim_environment_with_language",
     SyncHandler{c::folder_command<&CommandWork::check_skyrim_environment, true>}},
    {"import_noxar_settings",
     SyncHandler{c::folder_command<&CommandWork::import_noxar_settings, false>}},
    {"import_noxar_settings_with_language",
     SyncHandler{c::folder_command<&CommandWork::import_noxar_settings, true>}},
    {"import_server_build", SyncHandler{c::import_server_build}},
    {"prepare_server", AsyncHandler{c::prepare_server}},
    {"join_server", AsyncHandler{c::join_server}},
    {"restore_skyrim", AsyncHandler{c::restore_skyrim}},
    {"game_launch_status", SyncHandler{c::game_launch_status}},
    {"steam_account", AsyncHandler{c::steam_account}},
    {"launcher_account_status", AsyncHandler{c::launcher_account_status}},
    {"launcher_account_begin", SyncHandler{c::launcher_account_begin}},
    {"launcher_account_cancel", SyncHandler{c::launcher_account_cancel}},
    {"launcher_account_logout", AsyncHandler{c::launcher_account_logout}},
    {"discord_presence_update", SyncHandler{c::discord_presence_update}},
    {"discord_presence_status", SyncHandler{c::discord_presence_status}},
    {"crash_capture_setting", SyncHandler{c::crash_capture_setting}},
    {"set_crash_capture", SyncHandler{c::set_crash_capture}},
    {"crash_reports_list", AsyncHandler{c::crash_reports_list}},
    {"crash_report_submit", AsyncHandler{c::crash_report_submit}},
    {"crash_report_export", AsyncHandler{c::crash_report_export}},
    {"crash_report_dismiss", SyncHandler{c::crash_report_dismiss}},
    {"set_crash_report_language", SyncHandler{c::set_crash_report_language}},
});

constexpr auto kNames = [] {
  std::array<std::string_view, kCommands.size()> names{};
  for (std::size_t i = 0; i < kCommands.size(); ++i) names[i] = kCommands[i].name;
  return names;
}();

}  // namespace

std::span<const std::string_view> command_names() {
  return kNames;
}

void answer(const shell::Reply& reply, JsonResult result) {
  if (result.ok()) {
    reply.ok(std::move(result).value());
  } else {
    reply.err(result.error());
  }
}

void dispatch_command(shell::App& app, shell::CommandMessage message) {
  static const CommandContext context{default_command_work(), AsyncRuntime::global()};
  dispatch_command_with(context, app, std::move(message));
}

void dispatch_command_with(const CommandContext& context, shell::App& app,
                           shell::CommandMessage message) {
  const Entry* entry = nullptr;
  for (const Entry& candidate : kCommands) {
    if (candidate.name == message.name) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) {
    message.reply.err(shell::command_not_found_text(message.name));
    return;
  }

  if (const auto* sync = std::get_if<SyncHandler>(&entry->handler)) {
    const CommandArgs args(entry->name, message.args);
    answer(message.reply, (*sync)(context, app, args));
    return;
  }

  const AsyncHandler handler = std::get<AsyncHandler>(entry->handler);
  const std::string_view name = entry->name;
  context.runtime.spawn(
      [context, handler, name, app, args = std::move(message.args), reply = message.reply]() {
        const CommandArgs decoded(name, args);
        handler(context, app, decoded, reply);
      });
}

}  // namespace noxar::app
