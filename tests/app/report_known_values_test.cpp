// What the launcher learns about the player through its commands (the Steam account from the
// fake Steam library, the online account from the fake account service) and what the system says
// (home, OS account, host) never leaves in an export or an upload, in any form a log writes it:
// neither for a report built before the launcher knew the values nor for one built after.

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "common/text.hpp"
#include "crash_reports/assembly/crash_report.hpp"
#include "crash_reports/common/report_text.hpp"
#include "crash_reports/store/report_files.hpp"
#include "fakes/account_service.hpp"
#include "fakes/crash_report_service.hpp"
#include "fakes/file_text.hpp"
#include "launcher_account/account_service.hpp"
#include "launcher_account/memory_store.hpp"
#include "main/app/command_work.hpp"
#include "steam_sign_in/steam_fixture.hpp"

namespace noxar::app {
namespace {

namespace fs = std::filesystem;
using noxar_test::slurp;
using crash_reports::ReportStore;

class KnownValuesFlow : public steam_sign_in::testing::SteamFixture {
 protected:
  KnownValuesFlow() {
    env_.set("HOME", home_.string());
    env_.set("USER", "quintessa");
    env_.set("HOSTNAME", "brightforge-pc");
    env_.set("XDG_DOCUMENTS_DIR", (scratch_.path() / "Documents").string());
    ReportStore store(scratch_.path() / "crash-reports", scratch_.path() / "launcher.log");
    store.environment = &env_;
    store.identity = crash_reports::environment_identity;
    store.upload.endpoint = service_.endpoint();
    store_ = std::make_shared<ReportStore>(store);
    app_.manage(store_);
    launcher_account::AccountSetup setup;
    setup.api_base = account_service_.api_base();
    setup.store = std::make_shared<launcher_account::testing::MemoryStore>();
    app_.manage(std::make_shared<launcher_account::AccountService>(std::move(setup)));
  }

  // The launcher's log as the game session left it: every value in several forms.
  void write_log(const std::vector<std::string>& lines) {
    std::ofstream out(scratch_.path() / "launcher.log", std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << "\r\n";
  }

  std::string build_report(int n) {
    char id[33];
    std::snprintf(id, sizeof id, "%032x", n);
    crash_reports::ReportContext context;
    context.target = "launcher";
    context.id = id;
    context.started = crash_reports::unix_now() - 100;
    context.load_order = {"Mod.esp"};
    auto built = crash_reports::build_crash_report(*store_, context,
                                                   crash_reports::kLauncherCrash, 1, 5);
    EXPECT_TRUE(built.ok()) << built.error();
    return id;
  }

  noxar_test::ScratchDir scratch_;
  fs::path home_ = scratch_.path() / "players" / "quintessa";
  FakeEnvironment env_;
  fakes::FakeCrashReportService service_;
  fakes::FakeAccountService account_service_;
  shell::App app_ = shell::App::for_tests();
  std::shared_ptr<ReportStore> store_;
  const CommandWork& work_ = default_command_work();
};

TEST_F(KnownValuesFlow, NoneReachesTheExportOrTheUpload) {
  game::testing::put(game_dir() / "SkyrimSE.exe", "MZ");
  // Written before the launcher asked Steam or the account service: only the system's values
  // are known when this report is built.
  const auto log_lines = [&](const std::string& steam_id, const std::string& email,
                             const std::string& display, const std::string& token) {
    const std::uint64_t id = std::stoull(steam_id);
    const auto account = static_cast<std::uint32_t>(id & 0xFFFFFFFFu);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%" PRIX64, id);
    std::string wine_home = "Z:" + home_.string();
    std::replace(wine_home.begin(), wine_home.end(), '/', '\\');
    std::string upper_email = email;
    for (char& c : upper_email) c = text::ascii_lower(c) == c ? static_cast<char>(std::toupper(c)) : c;
    const std::string at = email.substr(0, email.find('@'));
    const std::string domain = email.substr(email.find('@') + 1);
    return std::vector<std::string>{
        "1700000000 launcher started version=0.2.1",
        "steam id " + steam_id + " signed in",
        "account [U:1:" + std::to_string(account) + "] and STEAM_0:" + std::to_string(account & 1) +
            ":" + std::to_string(account >> 1) + " and " + std::to_string(account),
        "steam hex 0x" + std::string(hex),
        "mail " + upper_email + " and " + at + "%40" + domain + " and " + at + "\\u0040" + domain,
        R"({"displayName":")" + display + R"(","persona":"LYDIA"})",
        "welcome " + display + ", persona lydia on Brightforge-PC as quintessa",
        "home " + home_.string() + "/mods and " + wine_home + "\\saves",
        "session " + token + " refreshed",
    };
  };
  write_log(log_lines("76561198000000001", "vex.quill@mail.test", "Vexmorrow Quill",
                      std::string(64, '7')));
  const std::string early = build_report(1);

  // The launcher learns the Steam account and the online account through its commands.
  auto steam = work_.steam_account(app_, game_dir().string());
  ASSERT_TRUE(steam.ok()) << steam.error();
  const std::string steam_id = (*steam)["steamId"];
  ASSERT_TRUE(work_.launcher_account_begin(app_, "launcher_account_begin", "en").ok());
  const std::string token(64, '7');
  const std::string profile =
      R"({"id":9,"displayName":"Vexmorrow Quill","loginName":"vexquill","email":"vex.quill@mail.test",)"
      R"("emailVerified":true,"discordLinked":false,"expiresAt":4102444800})";
  account_service_.status_replies({fakes::AccountReply::json(
      200, R"({"token":")" + token + R"(","profile":)" + profile + "}")});
  auto status = work_.launcher_account_status(app_, "launcher_account_status");
  ASSERT_TRUE(status.ok()) << status.error();
  const std::string email = (*status)["profile"]["email"];
  const std::string display = (*status)["profile"]["displayName"];
  ASSERT_EQ(email, "vex.quill@mail.test");

  const std::vector<std::string> lines = log_lines(steam_id, email, display, token);
  write_log(lines);
  const std::string late = build_report(2);

  for (const std::string& id : {early, late}) {
    SCOPED_TRACE(id);
    const CrashReportUpload upload{id, "I am " + display + ", " + email, "", false};
    ASSERT_TRUE(work_.crash_report_export(app_, "crash_report_export", upload).ok());
    ASSERT_TRUE(work_.crash_report_submit(app_, "crash_report_submit", upload).ok());
  }
  const auto requests = service_.report_requests();
  ASSERT_EQ(requests.size(), 2u);
  std::vector<std::pair<std::string, std::string>> places = {
      {"early export", slurp(store_->root / "exports" / early / "report.json")},
      {"late export", slurp(store_->root / "exports" / late / "report.json")},
      {"early upload", requests[0].body},
      {"late upload", requests[1].body},
      {"late record", slurp(store_->root / "reports" / late / "record.json")},
  };
  const std::vector<std::string> values = {
      steam_id,  "39734273", "19867136", "1100001025E4C01", "vex.quill", "VEX.QUILL",
      "Vexmorrow", "vexquill", "Lydia", "LYDIA", "lydia", "Brightforge", "quintessa",
      home_.string(), token};
  for (const auto& [place, content] : places) {
    for (const std::string& value : values) {
      EXPECT_EQ(content.find(value), std::string::npos) << value << " in the " << place;
    }
    // What is not the player's stays readable.
    EXPECT_NE(content.find("launcher started version=0.2.1"), std::string::npos) << place;
    EXPECT_NE(content.find("%USERPROFILE%/mods"), std::string::npos) << place;
  }
  // The record of the early report was stored before the values were known; it keeps them until
  // it leaves the machine.
  EXPECT_NE(slurp(store_->root / "reports" / early / "record.json").find(display), std::string::npos);
}

}  // namespace
}  // namespace noxar::app
