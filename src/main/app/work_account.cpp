// Launcher account work: browser sign-in, status, cancel and sign-out on the managed `account`.

#include "launcher_account/account_service.hpp"
#include "main/app/managed_state.hpp"
#include "main/app/command_work.hpp"
#include "main/app/player_values.hpp"

namespace noxar::app::work {
namespace {

using launcher_account::AccountService;

// The signed-in account's names, e-mail and token are kept out of every later report.
JsonResult status_json(const shell::App& app, const AccountService& account,
                       const Result<launcher_account::AccountStatus>& status) {
  if (!status.ok()) return Error{status.error()};
  crash_reports::PlayerValues player;
  if (const auto& profile = status.value().profile) {
    player.names = {profile->display_name, profile->login_name};
    if (!profile->email.empty()) player.emails.push_back(profile->email);
  }
  if (auto token = launcher_account::session_token(account)) player.secrets.push_back(*token);
  remember_player(app, player);
  return launcher_account::account_status_json(status.value());
}

// The blocking work runs on its own copy of the service; the copy shares the account state.
Result<AccountService> account_copy(const shell::App& app, std::string_view command) {
  auto account = managed_state<AccountService>(app, "account", command);
  NOXAR_TRY(account);
  return AccountService(*account.value());
}

}  // namespace

JsonResult launcher_account_begin(shell::App& app, std::string_view command,
                                  const std::string& language) {
  auto account = managed_state<AccountService>(app, "account", command);
  NOXAR_TRY(account);
  auto address = launcher_account::start_sign_in(*account.value(), language);
  NOXAR_TRY(address);
  return JsonValue(std::move(address).value());
}

JsonResult launcher_account_cancel(shell::App& app, std::string_view command) {
  auto account = managed_state<AccountService>(app, "account", command);
  NOXAR_TRY(account);
  NOXAR_TRY(launcher_account::launcher_account_cancel(*account.value()));
  return JsonValue(nullptr);
}

JsonResult launcher_account_status(shell::App& app, std::string_view command) {
  auto account = account_copy(app, command);
  NOXAR_TRY(account);
  return status_json(app, *account, launcher_account::poll_account_status(*account));
}

JsonResult launcher_account_logout(shell::App& app, std::string_view command) {
  auto account = account_copy(app, command);
  NOXAR_TRY(account);
  return status_json(app, *account, launcher_account::sign_out(*account));
}

}  // namespace noxar::app::work
