#pragma once
// The journeys' fixture: the real launcher (its end-to-end build) driven by WebKitWebDriver,
// with a fake online service on loopback, a fake Skyrim folder and, on demand, a fake game
// server. Screenshots go to e2e-screenshots/ in the working folder (test artefacts).

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "connection/preparation_fixture.hpp"
#include "fakes/http_server.hpp"
#include "fakes/scratch_dir.hpp"
#include "fakes/steam_fake_control.hpp"
#include "game/launch_fixture.hpp"
#include "game/launch_plan.hpp"
#include "platform/process.hpp"
#include "version_reader/pe_builder.hpp"
#include "webdriver_client.hpp"

#if defined(NOXAR_LAUNCHER_E2E_EXE) && defined(NOXAR_FAKE_STEAM_LIBRARY)

namespace noxar::shell::testing {

namespace fs = std::filesystem;
inline constexpr const char* kDriver = "/usr/bin/WebKitWebDriver";

inline std::string decode_base64(const std::string& text) {
  std::string out;
  int value = 0;
  int bits = -8;
  for (unsigned char c : text) {
    int d;
    if (c >= 'A' && c <= 'Z')
      d = c - 'A';
    else if (c >= 'a' && c <= 'z')
      d = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      d = c - '0' + 52;
    else if (c == '+')
      d = 62;
    else if (c == '/')
      d = 63;
    else
      continue;
    value = (value << 6) | d;
    bits += 6;
    if (bits >= 0) {
      out.push_back(static_cast<char>((value >> bits) & 0xff));
      bits -= 8;
    }
  }
  return out;
}

// Three public servers, one malformed entry the page drops, and links it must not follow.
// `whiterun_service` adds fields to the first one.
inline std::string server_list(const JsonValue& whiterun_service) {
  JsonValue list = JsonValue::array({
      {{"id", "wr"},
       {"name", "Whiterun Roleplay"},
       {"ip", "127.0.0.1"},
       {"port", 7777},
       {"current_players", 42},
       {"max_players", 50},
       {"gamemode", "Roleplay"},
       {"country_code", "de"},
       {"server_status", "online"},
       {"description", "Hold the walls of Whiterun together."},
       {"tags", "economy, factions,,economy"},
       {"website", "javascript:alert(1)"},
       {"discordUrl", "https://discord.test/whiterun"},
       {"banner_url", "http://insecure.test/banner.png"}},
      {{"name", "Riften Outlaws"},
       {"ip", "127.0.0.2"},
       {"port", "7778"},
       {"players", 3},
       {"maxPlayers", 40},
       {"gamemode", "PvP"},
       {"country_code", "RU"},
       {"description", "<b>not bold</b>"}},
      {{"name", "Dawnstar Quiet"},
       {"ip", "127.0.0.3"},
       {"port", 7779},
       {"gamemode", "Roleplay"},
       {"server_status", "offline"}},
      {{"name", "Broken"}, {"ip", "127.0.0.4"}, {"port", 0}},
  });
  list[0].update(whiterun_service);
  return list.dump();
}

// Outside text at its worst: a 140-character name without blanks with a long game mode and
// description, and a host that ends in an unterminated right-to-left override.
inline JsonValue hostile_servers() {
  return JsonValue::array({
      {{"id", "long"},
       {"name", std::string(140, 'W')},
       {"ip", "127.0.0.5"},
       {"port", 7780},
       {"gamemode", std::string(90, 'G')},
       {"description", std::string(300, 'D')},
       {"server_status", "online"}},
      {{"id", "rlo"}, {"name", "Mirror Hall"}, {"ip", "127.0.0.6\xe2\x80\xae"}, {"port", 7781}},
  });
}

// A stable release newer than the page's own version, with its Windows build on the release
// pages, and a prerelease asset hosted elsewhere that must never be offered.
inline std::string newer_release() {
  const std::string base = "https://github.com/noxhold/noxar-launcher/releases";
  return JsonValue{
      {"draft", false},
      {"prerelease", false},
      {"tag_name", "v0.3.0"},
      {"html_url", base + "/tag/v0.3.0"},
      {"assets",
       JsonValue::array({{{"name", "NoxarLauncher.exe"},
                          {"browser_download_url", "https://evil.test/NoxarLauncher.exe"}},
                         {{"name", "NoxarLauncher.exe"},
                          {"browser_download_url", base + "/download/v0.3.0/NoxarLauncher.exe"}}})}}
      .dump();
}

// `count` ordinary servers, "Hold 0" to "Hold {count - 1}", fewer players further down the list.
inline JsonValue bulk_servers(int count) {
  JsonValue list = JsonValue::array();
  for (int i = 0; i < count; ++i)
    list.push_back({{"id", "bulk-" + std::to_string(i)},
                    {"name", "Hold " + std::to_string(i)},
                    {"ip", "127.0.1." + std::to_string(1 + i % 250)},
                    {"port", 20000 + i},
                    {"current_players", 40 - i * 40 / count},
                    {"max_players", 60},
                    {"gamemode", i % 2 ? "Roleplay" : "PvP"},
                    {"country_code", i % 3 ? "de" : "ru"},
                    {"description", "A quiet hold number " + std::to_string(i)}});
  return list;
}

class FrontendJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kDriver)) GTEST_SKIP() << kDriver << " is not installed";
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test runs Xvfb)";
    home_ = scratch_.path();
    game_ = game_folder();
    fs::create_directories(game_ / "Data");
    std::ofstream(game_ / "SkyrimSE.exe") << "MZ";
    fs::create_directories(home_ / "drives");
    fs::create_directories(home_ / "local");

    // The page finds its online service wherever the launcher is told it runs.
    service_ = std::make_unique<fakes::FakeHttpServer>();
    service_->set_handler([this](const fakes::ReceivedRequest& request) {
      const fakes::HeaderList cors = {{"Content-Type", "application/json"},
                                      {"Access-Control-Allow-Origin", "*"}};
      if (request.target == "/github-api/repos/noxhold/noxar-launcher/releases/latest") {
        if (!release_published_) return fakes::FakeReply::answer(404, "{}", cors);
        return fakes::FakeReply::answer(200, newer_release(), cors);
      }
      // The beta channel's version document: a changelog link the page must not offer.
      if (request.target == "/updates/version.json" && hostile_)
        return fakes::FakeReply::answer(
            200,
            JsonValue{{"version", "0.3.0"},
                      {"releaseDate", "2026-12-01"},
                      {"channel", std::string(80, 'C')},
                      {"changelog", {{"en", JsonValue::array({std::string(200, 'L')})}}}}
                .dump(),
            cors);
      if (request.target == "/updates/version.json")
        return fakes::FakeReply::answer(
            200,
            R"j({"version":"0.3.0","releaseDate":"2026-12-01","channel":"beta",)j"
            R"j("changelogUrl":"javascript:alert(1)","changelog":{"en":["Faster start"]}})j",
            cors);
      if (request.target == "/updates/channels/release.json")
        return fakes::FakeReply::answer(200, R"({"available":false})", cors);
      if (request.target.rfind("/updates/", 0) == 0) return fakes::FakeReply::answer(404, "", cors);
      if (request.target.rfind("/list.php", 0) != 0) return fakes::FakeReply::answer(404, "");
      if (list_down_)
        return fakes::FakeReply::answer(503, "down", {{"Access-Control-Allow-Origin", "*"}});
      std::lock_guard lock(list_mutex_);
      JsonValue list = JsonValue::parse(server_list(whiterun_service_));
      if (hostile_)
        for (const JsonValue& entry : hostile_servers()) list.push_back(entry);
      for (const JsonValue& entry : bulk_servers(bulk_servers_)) list.push_back(entry);
      return fakes::FakeReply::answer(
          200, list.dump(),
          {{"Content-Type", "application/json"}, {"Access-Control-Allow-Origin", "*"}});
    });

    std::vector<std::string> environment = {
        "HOME=" + home_.string(),
        "XDG_DATA_HOME=" + (home_ / "data").string(),
        "XDG_CACHE_HOME=" + (home_ / "cache").string(),
        "XDG_RUNTIME_DIR=" + home_.string(),
        "LOCALAPPDATA=" + (home_ / "local").string(),
        "ProgramFiles(x86)=" + (home_ / "pf").string(),
        "NOXAR_DRIVES_ROOT=" + (home_ / "drives").string(),
        "NOXAR_E2E_SERVICE=http://127.0.0.1:" + std::to_string(service_->port()),
        "LANG=en_US.UTF-8",
        "LANGUAGE=en",
        std::string(fakes::kFakeSteamScriptVariable) + "=" + (home_ / "steam-script.txt").string(),
        std::string(game::kWindowsRunnerVariable) + "=" + (home_ / "runner.sh").string()};
    environment.insert(environment.end(), launcher_env_.begin(), launcher_env_.end());
    before_start(environment);
    ASSERT_TRUE(driver_.start(kDriver, environment).ok());
    auto session = driver_.new_session(NOXAR_LAUNCHER_E2E_EXE, {});
    ASSERT_TRUE(session.ok()) << session.error();
    resize(1280, 820);
    auto nav = driver_.command("POST", "/url", {{"url", "app://localhost/index.html"}});
    ASSERT_TRUE(nav.ok()) << nav.error();
    keep_frames_coming();
  }

  // The driver's snapshots and clicks wait for the next painted frame, which a page at rest
  // without compositing never paints: a one-pixel mark keeps frames coming.
  void keep_frames_coming() {
    script(
        "const d = document.createElement('div');"
        "d.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none';"
        "document.documentElement.append(d); let n = 0;"
        "const tick = () => { d.style.opacity = (n++ % 2) ? '0.01' : '0.02';"
        "  requestAnimationFrame(tick); }; tick();");
  }

  void TearDown() override {
    if (home_.empty()) return;
    // A stand-in game the journey did not see end would wait for its release for ever.
    std::ifstream game_pid(game_ / "game.pid");
    pid_t pid = 0;
    if (!game_ended_ && game_pid >> pid && pid > 0) ::kill(pid, SIGKILL);
    (void)driver_.delete_session();
  }

  // Where the player's Skyrim is; the launcher finds it there at its first start.
  virtual fs::path game_folder() const {
    return home_ / "pf" / "Steam" / "steamapps" / "common" / "Skyrim Special Edition";
  }
  // The home as the launcher meets it, and its environment, just before it starts.
  virtual void before_start(std::vector<std::string>& environment) { (void)environment; }

  // A game server for "Whiterun Roleplay": its file service (listed with the server, with the
  // client package folder), and its Steam policy and sign-in, whose answer is `steam_answer`.
  // The Skyrim folder gets versioned executables, the script extender and the fake Steam
  // library, which signs in as "Lydia" and issues ticket 7. The loader is started through a runner
  // that records how it was asked and starts the stand-in game once "runner.go" exists.
  void arrange_join(fakes::FakeReply steam_answer) {
    arrange_server(std::move(steam_answer));
    game::testing::write_game_and_skse(game_);
    fakes::install_fake_steam_library(NOXAR_FAKE_STEAM_LIBRARY, game_);
    std::ofstream(home_ / "steam-script.txt")
        << "persona Lydia\nticket 7\nrecord " << (home_ / "steam-calls.txt").string() << "\n";

    fs::create_directories(home_ / "bin");
    fs::create_symlink(game::testing::kPrograms / "game_fake", home_ / "bin" / "SkyrimSE.exe");
    const std::string home = home_.string();
    std::ofstream(home_ / "runner.sh")
        << "#!/bin/sh\n"
        << "printf '%s\\n' \"$PWD\" \"$@\" > '" << home << "/runner.args'\n"
        << "while [ ! -e '" << home << "/runner.go' ] && [ -d '" << home
        << "' ]; do sleep 0.02; done\n"
        << "[ -e '" << home << "/runner.go' ] || exit 1\n"
        << "'" << home << "/bin/SkyrimSE.exe' &\n";
    fs::permissions(home_ / "runner.sh", fs::perms::owner_all);
  }

  // The server's side of a join: its file service, Steam policy and sign-in (answered with
  // `steam_answer`), listed as "Whiterun Roleplay"; the game folder gets the base game's master.
  void arrange_server(fakes::FakeReply steam_answer) {
    server_ = std::make_unique<connection::testing_support::FakeInstallation>();
    fakes::FakeHttpServer& http = server_->launcher_.http();
    http.script(
        "/api/launcher/auth-policy",
        {fakes::FakeReply::answer(200, R"({"steamRequired":true,"steamConfigured":true,)"
                                       R"("steamAppId":489830,"ticketIdentity":"noxar-test"})")});
    http.script("/api/launcher/auth/steam", {std::move(steam_answer)});
    {
      std::lock_guard lock(list_mutex_);
      whiterun_service_ = {{"resource_url", server_->launcher_.base_url()},
                           {"runtimeSource", server_->client_.string()}};
    }

    connection::testing_support::put(game_ / "Data" / "Skyrim.esm",
                                     connection::testing_support::FakeInstallation::kSkyrimEsm);
  }

  // Every line of a file.
  static std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // From here on the page keeps, in window.splashSteps, each new set of the splash's step
  // classes, so stages passed between two looks are seen too.
  void record_splash_steps() {
    script(
        "window.splashSteps = []; const look = () => {"
        "  const now = [...document.querySelectorAll('.splash-steps li')].map(l => l.className);"
        "  const last = window.splashSteps[window.splashSteps.length - 1];"
        "  if (now.length && JSON.stringify(now) !== JSON.stringify(last))"
        "    window.splashSteps.push(now); };"
        "new MutationObserver(look).observe(document.body,"
        "  {subtree: true, childList: true, attributes: true, attributeFilter: ['class']});");
  }

  fs::path log_folder() const { return home_ / "data" / "io.noxar.launcher" / "logs"; }

  void resize(int width, int height) {
    auto rect = driver_.command("POST", "/window/rect", {{"width", width}, {"height", height}});
    ASSERT_TRUE(rect.ok()) << rect.error();
    // The page lays itself out for the new size before anything is looked at.
    if (script("return document.readyState").is_string())
      wait_for("innerWidth === " + std::to_string(width) +
               " && innerHeight === " + std::to_string(height) +
               " && document.body.getBoundingClientRect().width <= " + std::to_string(width));
  }

  JsonValue script(const std::string& body) {
    auto value =
        driver_.command("POST", "/execute/sync", {{"script", body}, {"args", JsonValue::array()}});
    EXPECT_TRUE(value.ok()) << value.error();
    return value.ok() ? *value : JsonValue();
  }

  // Polls `condition` (a JS expression) in the page until it is truthy, and returns its value;
  // the page's own timers drive the waiting, bounded to 20 s.
  JsonValue wait_for(const std::string& condition) {
    auto value = driver_.command(
        "POST", "/execute/async",
        {{"script",
          "const done = arguments[arguments.length - 1]; const end = Date.now() + 20000;"
          "const poll = () => { let v; try { v = (" +
              condition +
              "); } catch (e) { v = undefined; }"
              "  if (v || Date.now() > end) done(v === undefined ? null : v); else "
              "setTimeout(poll, 25); };"
              "poll();"},
         {"args", JsonValue::array()}});
    EXPECT_TRUE(value.ok()) << value.error();
    EXPECT_TRUE(value.ok() && !value->is_null() && *value != false) << "never true: " << condition;
    return value.ok() ? *value : JsonValue();
  }

  std::string element(const std::string& css) {
    auto found = driver_.command("POST", "/element", {{"using", "css selector"}, {"value", css}});
    EXPECT_TRUE(found.ok()) << css << ": " << found.error();
    return found.ok() ? found->begin().value().get<std::string>() : std::string();
  }

  void click(const std::string& css) {
    auto clicked = driver_.command("POST", "/element/" + element(css) + "/click");
    EXPECT_TRUE(clicked.ok()) << css << ": " << clicked.error();
  }

  void press_enter(const std::string& css) {
    script("document.querySelector(" + JsonValue(css).dump() + ").focus()");
    type(css, "\xee\x80\x87");  // WebDriver's Enter key, U+E007
  }

  // Presses a key as the player does, on whatever holds the focus (a WebDriver key code such as
  // "\xee\x80\x84" for Tab).
  void press(const std::string& key) {
    const JsonValue keys = JsonValue::array(
        {{{"type", "keyDown"}, {"value", key}}, {{"type", "keyUp"}, {"value", key}}});
    auto pressed = driver_.command(
        "POST", "/actions",
        {{"actions",
          JsonValue::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", keys}}})}});
    EXPECT_TRUE(pressed.ok()) << pressed.error();
  }

  void type(const std::string& css, const std::string& text) {
    auto typed = driver_.command("POST", "/element/" + element(css) + "/value", {{"text", text}});
    EXPECT_TRUE(typed.ok()) << css << ": " << typed.error();
  }

  std::string text(const std::string& css) {
    const JsonValue v = script("const e = document.querySelector(" + JsonValue(css).dump() +
                               "); return e ? e.textContent : null;");
    return v.is_string() ? v.get<std::string>() : std::string("<missing " + css + ">");
  }

  void screenshot(const std::string& name) {
    auto shot = driver_.command("GET", "/screenshot");
    ASSERT_TRUE(shot.ok()) << shot.error();
    fs::create_directories("e2e-screenshots");
    std::ofstream("e2e-screenshots/" + name + ".png", std::ios::binary)
        << decode_base64(shot->get<std::string>());
  }

  static std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  // A report in the launcher's store, as the crash capture leaves it.
  fs::path place_report(const std::string& id, const std::string& state, const JsonValue& report) {
    const fs::path folder =
        home_ / "data" / "io.noxar.launcher" / "logs" / "crash-reports" / "reports" / id;
    fs::create_directories(folder);
    std::ofstream(folder / "record.json") << JsonValue{
        {"id", id},
        {"report", report},
        {"dismissed", false},
        {"consented", false},
        {"dumpConsented", false},
        {"serverReportId", nullptr},
        {"uploadToken", nullptr},
        {"dumpUploaded", false},
        {"state", state}}.dump();
    return folder / "record.json";
  }

  void reload() {
    // The old page may still answer a while; only the new one lacks the mark.
    script("window.noxarLeft = true; location.reload()");
    const std::string loaded =
        "!window.noxarLeft && document.readyState === 'complete' && "
        "document.querySelector('.app-header')";
    bool done = false;
    for (int attempt = 0; attempt < 10 && !done; ++attempt) {
      // A poll that the navigation cuts off fails; the next one asks the new page.
      auto value = driver_.command(
          "POST", "/execute/async",
          {{"script",
            "const done = arguments[arguments.length - 1]; const end = Date.now() + 5000;"
            "const poll = () => { const v = !!(" +
                loaded +
                "); if (v || Date.now() > end) done(v); else setTimeout(poll, 25); };"
                "poll();"},
           {"args", JsonValue::array()}});
      done = value.ok() && *value == true;
    }
    ASSERT_TRUE(done) << "the page did not load again";
    keep_frames_coming();
  }

  void finish_setup() {
    wait_for(
        "document.querySelector('#setup-path') && document.querySelector('#setup-path').value");
    click("#setup-save");
    wait_for("!document.querySelector('#setup-path')");
  }

  // Added to the launcher's environment (WebDriver::start's forms), set before SetUp runs.
  std::vector<std::string> launcher_env_;
  fs::path home_;
  fs::path game_;
  std::atomic<bool> list_down_{false};
  std::atomic<bool> release_published_{false};
  std::atomic<bool> hostile_{false};
  std::atomic<int> bulk_servers_{0};
  std::mutex list_mutex_;
  JsonValue whiterun_service_ = JsonValue::object();
  std::unique_ptr<connection::testing_support::FakeInstallation> server_;
  bool game_ended_ = false;
  noxar_test::ScratchDir scratch_;
  std::unique_ptr<fakes::FakeHttpServer> service_;
  WebDriver driver_;
};

}  // namespace noxar::shell::testing

#endif
