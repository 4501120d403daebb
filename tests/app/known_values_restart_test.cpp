// A crash ends the launcher after it learned the player; the next start reports that run before
// anything is learned again. Run 1 learns the Steam persona and ID (fake Steam library), the
// Discord user (fake Discord client), the name chosen for a join and the join's Steam ticket and
// server session (fake game server), and never closes its session. Run 2 learns nothing: its
// start-up report of run 1, as stored, exported and uploaded, holds none of them in any form the
// game's logs and Windows programs write them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "command_harness.hpp"
#include "common/base64.hpp"
#include "common/hex.hpp"
#include "common/text.hpp"
#include "crash_reports/redaction/known_values.hpp"
#include "crash_reports/redaction/known_values_file.hpp"
#include "crash_reports/redaction/redaction.hpp"
#include "discord_presence/community_config.hpp"
#include "discord_presence/presence_state.hpp"
#include "fakes/crash_report_service.hpp"
#include "fakes/deadline.hpp"
#include "fakes/discord_client.hpp"
#include "fakes/file_text.hpp"
#include "fakes/steam_game_server.hpp"
#include "main/app/background_threads.hpp"
#include "main/app/startup.hpp"
#include "steam_sign_in/steam_fixture.hpp"

namespace noxar::app {
namespace {

namespace fs = std::filesystem;
using noxar_test::slurp;
using shell::JsonValue;

constexpr std::uint64_t kSteamId = 76561198012345678u;
const std::string kPersona = "Ysolda Brightw\xc3\xa4ter";
const std::string kDiscordUser = "mirabelle_ervine";
const std::string kChosenName = "Sigr\xc3\xban Frostvale";
const std::string kSession = "5e0c9b2a7d4f61830a9e2c5b7f1d4a6c8e0b3d5f7a9c1e2b4d6f8a0c2e4b6d8f";
// The ticket the fake Steam library issues, as its bytes.
const std::vector<std::uint8_t> kTicket = {
    0x14, 0x00, 0x00, 0x00, 0x6a, 0x8b, 0x1f, 0x0c, 0x33, 0xe2, 0xa1, 0xb7, 0x01, 0x00,
    0x10, 0x01, 0x45, 0xc2, 0x6b, 0x5f, 0x18, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};

// Every form the game's logs write a name in, as a player's logs bring them: the value, its
// letter cases, percent-escaped (a blank as %20 or +) and JSON-escaped.
const std::vector<std::string> kNameForms = {
    kPersona,
    "YSOLDA BRIGHTW\xc3\x84TER",
    "ysolda brightw\xc3\xa4ter",
    "Ysolda%20Brightw%C3%A4ter",
    "Ysolda+Brightw%C3%A4ter",
    "YSOLDA%20BRIGHTW%C3%84TER",
    R"(Ysolda Brightw\u00e4ter)",
    R"(YSOLDA BRIGHTW\u00C4TER)",
    kDiscordUser,
    "MIRABELLE_ERVINE",
    "Mirabelle_ervine",
    kChosenName,
    "SIGR\xc3\x9aN FROSTVALE",
    "sigr\xc3\xban frostvale",
    "Sigr%C3%BAn%20Frostvale",
    "Sigr%C3%BAn+Frostvale",
    R"(Sigr\u00fan Frostvale)",
    // As other writers put them: decomposed, without accents, with a no-break space or character
    // references between and in the words, and in Windows-1252 bytes.
    "Ysolda Brightwa\xcc\x88ter",
    "Ysolda Brightwater",
    "Ysolda\xc2\xa0"
    "Brightw\xc3\xa4ter",
    "Ysolda&nbsp;Brightw&auml;ter",
    "Sigr&#250;n Frostvale",
    "SIGR&#xDA;N\xe2\x80\xaf"
    "FROSTVALE",
    "Ysolda Brightw\xe4ter",
    "Sigr\xfan Frostvale",
};
// No part of any of the names may stay, whatever else was done to it (ASCII letters folded).
const std::vector<std::string> kNameParts = {"ysolda", "brightw", "mirabelle",
                                             "ervine", "sigr",    "frostvale"};

// The player's Steam ID as logs write it. Those the launcher's redaction takes out once the ID
// is known are planted and must not come out; as it learns more forms, more are checked.
struct SteamForm {
  std::string line;
  std::string leak;  // what must not come out
};
std::vector<SteamForm> steam_id_forms() {
  const std::uint64_t account = kSteamId & 0xFFFFFFFFu;
  const std::string digits = std::to_string(account);
  char padded[19];
  std::snprintf(padded, sizeof padded, "%016llX", static_cast<unsigned long long>(kSteamId));
  char bare[17];
  std::snprintf(bare, sizeof bare, "%llx", static_cast<unsigned long long>(kSteamId));
  const std::string steam2 = std::to_string(account & 1) + ":" + std::to_string(account >> 1);
  return {
      {"peer " + std::to_string(kSteamId) + " connected", std::to_string(kSteamId)},
      {"peer [U:1:" + digits + "] connected", digits},
      {"peer U:1:" + digits + " connected", digits},
      {"peer STEAM_0:" + steam2 + " connected", steam2},
      {"peer STEAM_1:" + steam2 + " connected", steam2},
      {"peer 0x" + std::string(padded) + " connected", padded},
      {"peer 0x" + text::ascii_lower(padded) + " connected", text::ascii_lower(padded)},
      {"peer " + std::string(bare) + " connected", bare},
      {"account " + digits + " signed on", digits},
      {"accountid=" + digits, digits},
      {R"(C:\Program Files (x86)\Steam\userdata\)" + digits + R"(\config\localconfig.vdf)", digits},
      {"/home/deck/.steam/steam/userdata/" + digits + "/config", digits},
  };
}

// Every text of a JSON document, decoded, one after another.
void collect_text(const JsonValue& value, std::string& out) {
  if (value.is_string()) {
    out += value.get<std::string>();
    out += '\n';
  } else if (value.is_structured()) {
    for (const JsonValue& item : value) collect_text(item, out);
  }
}
std::string text_of(const std::string& json_text) {
  std::string out;
  collect_text(JsonValue::parse(json_text), out);
  return out;
}

class KnownValuesRestart : public steam_sign_in::testing::SteamFixture {
 protected:
  KnownValuesRestart() {
    env_.set("XDG_DATA_HOME", (scratch_.path() / "data").string());
    env_.set("XDG_CACHE_HOME", (scratch_.path() / "cache").string());
    env_.set("XDG_DOCUMENTS_DIR", (scratch_.path() / "Documents").string());
    env_.set("XDG_RUNTIME_DIR", (scratch_.path() / "run").string());
    fs::create_directories(scratch_.path() / "run");
    store_root_ = scratch_.path() / "data" / "io.noxar.launcher" / "logs" / "crash-reports";
    game::testing::put(game_dir() / "SkyrimSE.exe", "MZ");
  }

  SetupSources sources() {
    SetupSources setup{.environment = &env_, .clock = &clock_};
    setup.upload.endpoint = service_.endpoint();
    setup.exit = ExitSources{.shutdown = &shutdown_, .runtime = &runtime_, .end_now = [] {}};
    return setup;
  }

  // The game's four logs, as the client and its plugins wrote them while run 1 played; one of
  // them in UTF-16 with its byte-order mark, as some plugins write.
  void plant_logs(const std::vector<std::string>& lines) {
    std::string text = "skse64 runtime 1.6.1170 loaded\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    const fs::path logs =
        scratch_.path() / "Documents" / "My Games" / "Skyrim Special Edition" / "SKSE";
    noxar_test::put(logs / "skse64_loader.log", text);
    noxar_test::put(logs / "skse64.log", text);
    noxar_test::put(logs / "tessarin.log", text);
    std::string utf16 = "\xff\xfe";
    for (char16_t unit : text::text_to_utf16(text)) {
      utf16 += static_cast<char>(unit & 0xFF);
      utf16 += static_cast<char>(unit >> 8);
    }
    noxar_test::put(logs / "TessarinImpl.log", utf16);
  }

  // Learns the player through the commands, as the page would have them run.
  void learn_the_player(testing::CommandHarness& harness) {
    fakes::FakeSteamScript steam;
    fakes::FakeSteamCallback ticket;
    ticket.payload = fakes::ticket_answer(steam.ticket_handle, 1, kTicket);
    steam.callbacks.push_back(ticket);
    steam.steam_id = kSteamId;
    steam.persona_017 = kPersona;
    steam.persona_015 = kPersona;
    fakes::reset_fake_steam(std::move(steam));
    const testing::Answer account =
        harness.call("steam_account", JsonValue{{"skyrimDir", game_dir().string()}});
    ASSERT_TRUE(account.ok) << account.error();
    ASSERT_EQ(account.value["personaName"], kPersona);

    fakes::FakeDiscordClient discord(scratch_.path() / "run", 0,
                                     discord_presence::read_discord_application_id());
    discord.set_ready_payload(fakes::FakeDiscordClient::ready_payload(kDiscordUser));
    ASSERT_TRUE(harness
                    .call("discord_presence_update",
                          JsonValue::parse(R"({"request":{"mode":"enabled","language":"en"}})"))
                    .ok);
    ASSERT_TRUE(noxar_test::eventually(
        [&] {
          return harness.call("discord_presence_status").value["discordUser"] == kDiscordUser;
        },
        noxar_test::kThreadDeadline));

    // The game server signs the player in with the Steam ticket; the join ends when it finds no
    // manifest there, after it took the name, the ticket and the session.
    server_.policy(true, true, 489830, "noxar-test");
    server_.proof(std::to_string(kSteamId), kSession, false);
    join::ServerSystem system = join::installed_server_system();
    system.folders.ensure_skyrim_not_running = [] { return Status{}; };
    harness.work.run_server_operation = work::server_work(system);
    JsonValue request = JsonValue::parse(R"({"ip":"127.0.0.1","port":1,"operationId":"op-1"})");
    request["skyrimDir"] = game_dir().string();
    request["resourceUrl"] = server_.resource_url("/files/");
    request["playerName"] = " " + kChosenName + " ";
    const testing::Answer joined = harness.call("join_server", JsonValue{{"request", request}});
    EXPECT_FALSE(joined.ok);
  }

  // The end of a process that crashed: its threads stop with it, its session stays open.
  static void end_uncleanly(shell::App& app) {
    app.state<BackgroundThreads>()->stop_and_join();
    discord_presence::stop_discord_presence_worker(*app.state<discord_presence::DiscordPresence>());
  }

  noxar_test::ScratchDir scratch_{"/tmp"};
  FakeEnvironment env_;
  ManualClock clock_;
  StopSignal shutdown_;
  AsyncRuntime runtime_;
  fakes::FakeCrashReportService service_;
  fakes::FakeSteamGameServer server_;
  fs::path store_root_;
};

TEST_F(KnownValuesRestart, TheStartUpReportLeavesOutWhatEarlierRunsLearned) {
  std::vector<std::string> lines;
  for (const std::string& form : kNameForms) lines.push_back("player name set: " + form);
  lines.push_back(R"({"event":"ready","persona":")" + kPersona + R"(","discord":")" + kDiscordUser +
                  R"("})");
  // Forms the redaction catches once it knows the ID; the rest are another piece of work.
  crash_reports::PlayerValues id_only;
  id_only.steam_ids = {kSteamId};
  const crash_reports::KnownValues knows_the_id(id_only);
  std::vector<std::string> steam_leaks;
  for (const SteamForm& form : steam_id_forms()) {
    if (crash_reports::redact_text(form.line, knows_the_id).find(form.leak) != std::string::npos) {
      continue;
    }
    lines.push_back(form.line);
    steam_leaks.push_back(form.leak);
  }
  // The forms taken out already: the ID itself, ID3 and both Steam2 forms, the account id.
  ASSERT_GE(steam_leaks.size(), 5u);
  // The ticket and the session inside longer words, in base64 and in grouped hexadecimal.
  const std::string ticket_hex = to_hex(kTicket);
  std::string grouped;
  for (std::size_t at = 0; at < ticket_hex.size(); at += 2) {
    grouped += (at == 0 ? "" : " ") + ticket_hex.substr(at, 2);
  }
  const std::vector<std::uint8_t> session_bytes(kSession.begin(), kSession.end());
  const std::vector<std::string> token_leaks = {ticket_hex, kSession, grouped,
                                                to_base64(kTicket, Base64Alphabet::kStandard),
                                                to_base64(session_bytes, Base64Alphabet::kUrl)};
  lines.push_back("restoring sess_" + kSession);
  lines.push_back("buffer 0x" + ticket_hex + ", 28 bytes");
  lines.push_back("dump: " + grouped);
  lines.push_back("cached " + token_leaks[3]);
  lines.push_back("cached " + token_leaks[4]);

  {
    shell::App app = shell::App::for_tests();
    ASSERT_TRUE(setup_launcher_with(app, sources()).ok());
    testing::CommandHarness harness;
    harness.app = app;
    learn_the_player(harness);
    plant_logs(lines);
    end_uncleanly(app);
  }
  // What run 1 learned is on disk, for the user alone.
  ASSERT_NE(slurp(store_root_ / crash_reports::kKnownValuesFileName).find(kChosenName),
            std::string::npos);

  clock_.advance(std::chrono::minutes(3));
  shell::App app = shell::App::for_tests();
  ASSERT_TRUE(setup_launcher_with(app, sources()).ok());
  testing::CommandHarness harness;
  harness.app = app;
  const testing::Answer listed = harness.call("crash_reports_list");
  ASSERT_TRUE(listed.ok) << listed.error();
  ASSERT_EQ(listed.value.size(), 1u) << listed.value.dump();
  ASSERT_EQ(listed.value[0]["eventKind"], "launcherExitUnknown");
  const std::string id = listed.value[0]["id"];
  const std::string draft = slurp(store_root_ / "reports" / id / "record.json");

  const JsonValue upload{{"id", id},
                         {"comment", "I am " + kPersona + ", " + kDiscordUser + " on Discord"},
                         {"contact", ""},
                         {"includeDump", false}};
  const testing::Answer exported = harness.call("crash_report_export", upload);
  ASSERT_TRUE(exported.ok) << exported.error();
  const testing::Answer submitted = harness.call("crash_report_submit", upload);
  ASSERT_TRUE(submitted.ok) << submitted.error();
  std::vector<std::pair<std::string, std::string>> places = {
      {"stored draft", text_of(draft)},
      {"export", text_of(slurp(fs::path(exported.value.get<std::string>()) / "report.json"))},
  };
  // The maintenance passes may have sent it too, in the meantime.
  ASSERT_FALSE(service_.report_requests().empty());
  for (const auto& request : service_.report_requests())
    places.emplace_back("upload", text_of(request.body));
  for (const auto& [place, text] : places) {
    SCOPED_TRACE(place);
    // The game's logs were read, and what is not the player's stays.
    std::size_t read = 0;
    for (std::size_t at = text.find("skse64 runtime 1.6.1170 loaded"); at != std::string::npos;
         at = text.find("skse64 runtime 1.6.1170 loaded", at + 1)) {
      ++read;
    }
    EXPECT_EQ(read, 4u);
    for (const std::string& form : kNameForms) {
      EXPECT_EQ(text.find(form), std::string::npos) << form;
    }
    const std::string folded = text::ascii_lower(text);
    for (const std::string& part : kNameParts) {
      EXPECT_EQ(folded.find(part), std::string::npos) << part;
    }
    for (const std::string& leak : steam_leaks) {
      EXPECT_EQ(folded.find(text::ascii_lower(leak)), std::string::npos) << leak;
    }
    for (const std::string& leak : token_leaks) {
      EXPECT_EQ(folded.find(text::ascii_lower(leak)), std::string::npos) << leak;
    }
  }

  on_run_event(app, shell::RunEvent::ExitRequested);
  on_run_event(app, shell::RunEvent::Exit);
}

}  // namespace
}  // namespace noxar::app
