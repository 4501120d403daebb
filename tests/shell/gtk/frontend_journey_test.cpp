// The player's journeys through the real launcher window: the front end built against a fake
// online service on loopback, driven by WebKitWebDriver, with a fake Skyrim folder.

#include "frontend_journey.hpp"

#if defined(NOXAR_LAUNCHER_E2E_EXE) && defined(NOXAR_FAKE_STEAM_LIBRARY)

namespace noxar::shell::testing {
namespace {

TEST_F(FrontendJourney, FirstStartAsksForTheGameFolderAndSavesIt) {
  // Detection fills the field at once; nothing is saved and the checklist stays crossed.
  const JsonValue detected = wait_for(
      "document.querySelector('#setup-path') && document.querySelector('#setup-path').value");
  EXPECT_EQ(detected, game_.string());
  EXPECT_EQ(text("#setup-checklist"),
            "✗ Skyrim Special Edition✗ Plugins directory✗ Plugins write access✗ "
            "Existing Noxar settings");
  EXPECT_EQ(script("return localStorage.getItem('noxar.launcher.setupDone')"), nullptr);
  // The dialog holds the focus; the page behind it takes none.
  EXPECT_EQ(script("return [!!document.activeElement.closest('#setup-dialog'),"
                   " document.querySelector('.app').inert]"),
            (JsonValue::array({true, true})));
  EXPECT_EQ(script("return localStorage.getItem('noxar.launcher.language')"), "en");
  screenshot("first-start-setup-1280x820");

  click("#setup-save");
  wait_for("!document.querySelector('#setup-path')");
  EXPECT_EQ(script("return [localStorage.getItem('noxar.launcher.skyrimDir'),"
                   " localStorage.getItem('noxar.launcher.setupDone')]"),
            (JsonValue::array({game_.string(), "1"})));
  EXPECT_TRUE(fs::exists(game_ / "Data" / "Platform" / "Plugins"));

  // Home shows the folder as ready.
  click(".brand");
  wait_for("document.querySelector('#readiness.ready')");
  EXPECT_EQ(text("#readiness h2"), "Ready for Skyrim");
  wait_for("document.querySelector('#release-panel li')");
  EXPECT_EQ(script("return [...document.querySelectorAll('#release-panel dd, #release-panel li')]"
                   ".map(e => e.textContent)"),
            (JsonValue::array({"0.3.0", "2026-12-01", "beta", "Faster start"})));
  EXPECT_EQ(script("return document.querySelectorAll('#release-panel button').length"), 0);
  screenshot("home-1280x820");
  resize(860, 620);
  screenshot("home-860x620");

  // The language row switches every text; the choice is kept.
  click("[data-language='de']");
  wait_for("document.querySelector('#readiness h2').textContent === 'Bereit für Skyrim'");
  EXPECT_EQ(script("return [document.documentElement.lang, "
                   "localStorage.getItem('noxar.launcher.language')]"),
            (JsonValue::array({"en", "de"})));
  click("[data-language='ru']");
  wait_for("document.querySelector('#readiness h2').textContent === 'Всё готово к игре'");
  EXPECT_EQ(script("return document.fonts.check('16px \"Noto Sans\"', 'Готово')"), true);
  screenshot("home-ru-860x620");
}

TEST_F(FrontendJourney, BrowserSearchesFiltersAndOpensDetails) {
  finish_setup();
  wait_for("document.querySelector('#browser-status').textContent === '3 servers found'");
  EXPECT_EQ(text("#metrics"), "45 Players · 3 Servers");
  // Most players first; the malformed entry is gone.
  EXPECT_EQ(script("return [...document.querySelectorAll('.server-name')].map(e => e.textContent)"),
            (JsonValue::array({"Whiterun Roleplay", "Riften Outlaws", "Dawnstar Quiet"})));
  // Outside text stays text.
  EXPECT_EQ(script("return document.querySelectorAll('.server-line b').length"), 0);
  screenshot("browser-1280x820");

  type("#browser-search", "roleplay");
  wait_for("document.querySelector('#browser-status').textContent === '2 servers found'");
  click("#browser-filters");
  click("#filter-population");
  script(
      "const s = document.querySelector('#filter-population');"
      "const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;"
      "set.call(s, 'busy'); s.dispatchEvent(new Event('change', {bubbles: true}));");
  wait_for("document.querySelector('#browser-status').textContent === '1 server found'");
  EXPECT_EQ(text("#browser-filters .badge"), "1");
  type("#browser-search", " nothing-like-this");
  wait_for("document.querySelector('#browser-empty')");
  EXPECT_NE(text("#browser-empty").find("No matching servers found."), std::string::npos);
  resize(860, 620);
  screenshot("browser-filtered-860x620");
  resize(1280, 820);
  click("#browser-empty button");
  wait_for("document.querySelector('#browser-status').textContent === '3 servers found'");

  // Favourite, then the details page of the first server.
  click("[data-server-id='wr'] .favourite");
  wait_for(
      "document.querySelector(\"[data-server-id='wr'] .favourite\").getAttribute('aria-pressed') "
      "=== 'true'");
  EXPECT_EQ(script("return localStorage.getItem('noxar.launcher.favorites')"),
            "[\"127.0.0.1:7777\"]");
  // Enter on the row opens the details, and the focus lands on their heading.
  press_enter("[data-server-id='wr']");
  wait_for("document.activeElement && document.activeElement.id === 'details-name'");
  EXPECT_EQ(text("#details-name"), "Whiterun Roleplay");
  EXPECT_EQ(text("#details-address"), "127.0.0.1:7777");
  EXPECT_NE(text(".details").find("Hold the walls of Whiterun together."), std::string::npos);
  // Only the https Discord link passed; the javascript: website and the http banner did not.
  EXPECT_EQ(
      script("return [...document.querySelectorAll('.details button')].map(b => b.textContent)"
             ".filter(t => t.includes('↗'))"),
      (JsonValue::array({"Discord ↗", "Noxar Discord ↗"})));
  EXPECT_EQ(script("return document.querySelectorAll('.details-cover img').length"), 0);
  EXPECT_EQ(script("return document.querySelector('.details .flag').getAttribute('src')"),
            "/flags/de.svg");
  EXPECT_EQ(script("return document.querySelector('.details .flag').naturalWidth > 0"), true);
  screenshot("details-1280x820");
  resize(860, 620);
  screenshot("details-860x620");
  resize(1280, 820);

  // Joining: no game server listens at the listed address, so the real join ends at its Steam
  // step and the page shows that answer as a failure.
  click("#connect-button");
  wait_for("document.querySelector('#splash-failed')");
  // The Steam step asks the server's file service, whose address nothing answers at.
  const std::string no_policy =
      "Server Steam policy is unavailable: no answer from http://127.0.0.1:8080/api/launcher/"
      "auth-policy (";
  EXPECT_TRUE(text("#splash-file").starts_with(no_policy)) << text("#splash-file");
  EXPECT_TRUE(text("#connection-failure").starts_with("Preparation failed: " + no_policy))
      << text("#connection-failure");
  EXPECT_EQ(script("return document.getElementById('root').inert"), true);
  // The Steam step belongs to discovering the server, which the failure left unfinished.
  EXPECT_EQ(
      script("return [...document.querySelectorAll('.splash-steps li')].map(l => l.className)"),
      (JsonValue::array({"", "", "", ""})));
  screenshot("splash-failed-1280x820");
  resize(860, 620);
  screenshot("splash-failed-860x620");
  resize(1280, 820);
  click("#splash-close");
  wait_for("!document.querySelector('#splash') && !document.getElementById('root').inert");
  // The join saved the target as a profile first.
  EXPECT_NE(script("return localStorage.getItem('noxar.launcher.serverProfiles.v1')")
                .get<std::string>()
                .find("\"name\":\"Whiterun Roleplay\""),
            std::string::npos);

  // The offline server cannot be joined from its details page.
  click("#details-back");
  wait_for("document.querySelector('#browser-status')");
  click(".server-row.offline .server-open");
  wait_for("document.querySelector('#details-name').textContent === 'Dawnstar Quiet'");
  EXPECT_EQ(script("return document.querySelector('#connect-button').disabled"), true);
}

TEST_F(FrontendJourney, JoinFromDetailsPreparesSignsInAndStartsTheGame) {
  const std::string session(64, 'c');
  arrange_join(fakes::FakeReply::answer(200, R"({"steamId":"76561198000000001","steamSession":")" +
                                                 session + R"(","accountLoginRequired":false})"));
  reload();
  finish_setup();
  wait_for("document.querySelector('#browser-status').textContent === '3 servers found'");
  click("[data-server-id='wr'] .server-open");
  wait_for("document.querySelector('#details-name')");
  record_splash_steps();
  click("#connect-button");

  // Everything is installed; the game's start waits for the runner's go.
  wait_for(
      "document.querySelector('#splash-failed') || "
      "JSON.stringify([...document.querySelectorAll('.splash-steps li')].map(l => l.className)) "
      "=== '[\"complete\",\"complete\",\"complete\",\"current\"]'");
  ASSERT_EQ(script("return document.querySelector('#splash-failed')"), nullptr)
      << text("#splash-file");
  EXPECT_EQ(text("#splash-name"), "Whiterun Roleplay");
  EXPECT_EQ(text("#splash-verified"), "2 files verified");
  // The start names no file: the line says what the step does.
  EXPECT_EQ(text("#splash-file"), "Starting Skyrim …");
  EXPECT_EQ(script("return document.querySelector('.splash-download progress').value"), 100);
  EXPECT_EQ(script("return document.querySelector('#splash-close')"), nullptr);
  screenshot("splash-starting-1280x820");
  std::ofstream(home_ / "runner.go") << "go";

  // Once the game runs, the join answers: the splash goes and the page says so.
  wait_for(
      "!document.querySelector('#splash') && document.querySelector('#connection-status') && "
      "!document.getElementById('root').inert");
  EXPECT_EQ(text("#connection-status"),
            "Files verified, Skyrim started. Wait for multiplayer sign-in in game; do not select "
            "New.");
  EXPECT_EQ(script("return document.querySelector('#connection-failure')"), nullptr);
  // The splash went through its steps in order, from the Steam step to the game's start.
  const JsonValue seen = script("return window.splashSteps");
  ASSERT_TRUE(seen.is_array() && seen.size() >= 2) << seen.dump();
  EXPECT_EQ(seen.back(), (JsonValue::array({"complete", "complete", "complete", "current"})));
  int previous = -1;
  for (const JsonValue& steps : seen) {
    int complete = 0;
    for (const JsonValue& step : steps) complete += step == "complete" ? 1 : 0;
    if (previous < 0) {
      EXPECT_EQ(complete, 0) << seen.dump();
    }
    EXPECT_GT(complete, previous) << seen.dump();
    previous = complete;
  }
  screenshot("joined-1280x820");

  // The runner started the loader in the game folder, and the game is the one the launcher
  // follows.
  EXPECT_EQ(lines_of(home_ / "runner.args"),
            (std::vector<std::string>{game_.string(), (game_ / "skse64_loader.exe").string()}));
  const std::vector<std::string> game_pid = lines_of(game_ / "game.pid");
  ASSERT_EQ(game_pid.size(), 1u);
  std::ifstream status_file(log_folder() / "latest-game-session.json");
  const JsonValue running = JsonValue::parse(status_file, nullptr, false);
  EXPECT_EQ(running.value("phase", ""), "running") << running.dump();
  EXPECT_EQ(running.value("pid", 0u), std::stoul(game_pid[0])) << running.dump();
  // The sign-in went through the Steam library in the game folder to the server, and the
  // server's session reached the client settings.
  const std::vector<std::string> calls = lines_of(home_ / "steam-calls.txt");
  EXPECT_NE(std::find(calls.begin(), calls.end(), "GetAuthTicketForWebApi SteamUser023 noxar-test"),
            calls.end());
  EXPECT_EQ(calls.back(), "unload");
  EXPECT_NE(connection::testing_support::slurp(game_ / "Data/Platform/Plugins/"
                                                       "noxar5-client-settings.txt")
                .find(session),
            std::string::npos);
  EXPECT_EQ(connection::testing_support::slurp(game_ / "Data/ModA.esp"), "server A's ModA plugin");

  // The game ends; the page reports it.
  std::ofstream(game_ / "game.release.tmp") << "exit 0";
  fs::rename(game_ / "game.release.tmp", game_ / "game.release");
  wait_for("document.querySelector('#connection-status').textContent === 'Skyrim has closed.'");
  game_ended_ = true;
  std::ifstream ended_file(log_folder() / "latest-game-session.json");
  const JsonValue ended = JsonValue::parse(ended_file, nullptr, false);
  EXPECT_EQ(ended.value("phase", ""), "exitedEarly") << ended.dump();
  EXPECT_EQ(ended.value("exitCode", 1u), 0u) << ended.dump();
}

TEST_F(FrontendJourney, JoinFailureShowsTheTranslatedSteamError) {
  arrange_join(
      fakes::FakeReply::answer(403, R"({"code":"STEAM_TICKET_REJECTED","steamErrorCode":105})"));
  reload();
  finish_setup();
  wait_for("document.querySelector('#browser-status').textContent === '3 servers found'");
  click("[data-server-id='wr'] .server-open");
  wait_for("document.querySelector('#details-name')");
  script("document.querySelector('#connect-button').focus()");
  click("#connect-button");

  wait_for("document.querySelector('#splash-failed')");
  const std::string translated =
      "The Steam service identity in the ticket does not match the server. The owner must update "
      "the server integration, then reconnect. [STEAM_TICKET_AUDIENCE_MISMATCH] HTTP 403; Steam "
      "105";
  EXPECT_EQ(text("#splash-file"), translated);
  EXPECT_EQ(text("#splash-failed"), "Connection interrupted");
  EXPECT_EQ(text("#connection-failure"), "Preparation failed: " + translated);
  // The Steam step belongs to discovering the server, which the failure left unfinished.
  EXPECT_EQ(
      script("return [...document.querySelectorAll('.splash-steps li')].map(l => l.className)"),
      (JsonValue::array({"", "", "", ""})));
  screenshot("splash-steam-refused-1280x820");
  // The refusal came before any preparation: nothing was installed and no game was started.
  EXPECT_EQ(server_->launcher_.count("api/launcher/manifest"), 0u);
  EXPECT_FALSE(fs::exists(game_ / ".noxar-launcher"));
  EXPECT_FALSE(fs::exists(home_ / "runner.args"));
  click("#splash-close");
  wait_for("!document.querySelector('#splash') && !document.getElementById('root').inert");
  EXPECT_EQ(text("#connection-failure"), "Preparation failed: " + translated);
  // The focus is back where the join began.
  EXPECT_EQ(script("return document.activeElement.id"), "connect-button");
}

TEST_F(FrontendJourney, DirectConnectionShowsThePrepareAndRestoreAnswers) {
  finish_setup();
  click("#browser-direct");
  wait_for("document.querySelector('#form-host')");
  click("#form-prepare");
  wait_for("document.querySelector('#connection-failure')");
  // The real preparation: nothing listens at the form's default address.
  EXPECT_EQ(
      text("#connection-failure")
          .rfind("Preparation failed: Cannot reach http://127.0.0.1:8080/api/launcher/manifest: ",
                 0),
      0u)
      << text("#connection-failure");
  // No splash for a prepare.
  EXPECT_EQ(script("return document.querySelector('#splash')"), nullptr);
  // An import finding no settings file says so beside its button.
  script("window.scrollTo(0, 0)");
  click("#import-settings");
  wait_for(
      "document.querySelector('#import-note') && "
      "document.querySelector('#import-note').textContent");
  click("#form-restore");
  wait_for(
      "document.querySelector('#connection-status') || "
      "document.querySelector('#connection-failure').textContent.indexOf('Cannot reach') < 0");
  screenshot("direct-1280x820");

  // An invalid port never reaches the native side.
  script(
      "const i = document.querySelector('#form-port');"
      "const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;"
      "set.call(i, '70000'); i.dispatchEvent(new Event('input', {bubbles: true}));");
  click("#form-save");
  wait_for("document.querySelector('#connection-failure')");
  EXPECT_EQ(text("#connection-failure"),
            "Preparation failed: Enter a host and an integer port between 1 and 65535.");
}

TEST_F(FrontendJourney, ListOutageShowsTheAlertAndRetries) {
  list_down_ = true;
  // The page asked for the list as it opened, maybe before the outage began: ask again.
  reload();
  finish_setup();
  wait_for("document.querySelector('#browser-error')");
  EXPECT_NE(text("#browser-error").find("Server list endpoint responded with 503"),
            std::string::npos);
  list_down_ = false;
  click("#browser-error button");
  wait_for("document.querySelector('#browser-status').textContent === '3 servers found'");
  EXPECT_EQ(script("return document.querySelector('#browser-error')"), nullptr);
  // The alert went with its button; the focus waits on Refresh.
  EXPECT_EQ(script("return document.activeElement.id"), "browser-refresh");
}

TEST_F(FrontendJourney, SettingsDrawerSectionsStreamerModeAndLanguage) {
  // A folder saved before: the start-up check alone fills the drawer's path status.
  wait_for("document.querySelector('#setup-path')");
  script("localStorage.setItem('noxar.launcher.skyrimDir', " + JsonValue(game_.string()).dump() +
         "); localStorage.setItem('noxar.launcher.setupDone', '1');");
  reload();
  wait_for("document.querySelector('#browser-status').textContent === '3 servers found'");

  click(".settings-toggle");
  wait_for("document.querySelector('#settings-drawer')");
  EXPECT_EQ(script("return [document.getElementById('root').inert, "
                   "document.activeElement.id, document.querySelector('#settings-title')"
                   ".textContent]"),
            (JsonValue::array({true, "settings-drawer", "Settings"})));
  // Account: the panel ends its check either signed out or with its failure text.
  wait_for(
      "document.querySelector('#account-login') && !document.querySelector('#account-login')"
      ".disabled");
  if (script("return !!document.querySelector('#account-failed')") == true) {
    EXPECT_EQ(text("#account-failed"), "Sign-in is currently unavailable. Please try again later.");
  }
  type("#player-name", "<bad>");
  click("#player-name-save");
  EXPECT_EQ(text("#settings-feedback"),
            "Use up to 32 characters without control characters or < >.");
  script(
      "const i = document.querySelector('#player-name');"
      "const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;"
      "set.call(i, '  Lydia '); i.dispatchEvent(new Event('input', {bubbles: true}));");
  click("#player-name-save");
  wait_for("document.querySelector('#settings-feedback').textContent === 'Saved'");
  EXPECT_EQ(script("return JSON.parse(localStorage.getItem('noxar.launcher.preferences.v1'))"
                   ".playerName"),
            "Lydia");
  screenshot("settings-account-1280x820");

  // Interface: streamer mode is stored and masks what the other sections show.
  // The name field takes the block's width, not its label's.
  EXPECT_GE(script("return document.querySelector('#player-name').getBoundingClientRect().width")
                .get<double>(),
            400);
  click("[data-section='interface']");
  wait_for("document.querySelector('#streamer-mode')");
  EXPECT_EQ(script("return document.querySelector('#audio-volume').disabled"), true);
  // Disabled, and it looks it.
  EXPECT_EQ(script("return getComputedStyle(document.querySelector('#audio-volume')).opacity"),
            "0.55");
  click("#streamer-mode");
  wait_for("JSON.parse(localStorage.getItem('noxar.launcher.preferences.v1')).streamerMode");
  click("#menu-audio");
  wait_for("!document.querySelector('#audio-volume').disabled");
  screenshot("settings-interface-1280x820");

  // Game: the update block, the masked folder, and the status following the language.
  click("[data-section='game']");
  wait_for(
      "document.querySelector('#update-block .update-status').textContent === "
      "'No official release is available yet.'");
  EXPECT_EQ(script("return document.querySelector('#settings-path').type"), "password");
  EXPECT_GE(script("return document.querySelector('#settings-path').getBoundingClientRect().width")
                .get<double>(),
            400);
  EXPECT_EQ(text("#presence-status").find("·"), std::string::npos);
  const JsonValue english = wait_for("document.querySelector('#settings-path-status').textContent");
  ASSERT_TRUE(english.is_string());
  screenshot("settings-game-1280x820");
  click("[data-section='interface']");
  wait_for("document.querySelector('#settings-language')");
  script(
      "const s = document.querySelector('#settings-language');"
      "const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;"
      "set.call(s, 'de'); s.dispatchEvent(new Event('change', {bubbles: true}));");
  wait_for("document.querySelector('#settings-title').textContent === 'Einstellungen'");
  click("[data-section='game']");
  wait_for(
      "document.querySelector('#settings-path-status') && "
      "document.querySelector('#settings-path-status').textContent !== '' && "
      "document.querySelector('#settings-path-status').textContent !== " +
      english.dump());
  EXPECT_EQ(script("return localStorage.getItem('noxar.launcher.language')"), "de");

  // Escape closes the drawer; the page comes back, still redacted.
  script(
      "document.querySelector('#settings-drawer').dispatchEvent("
      "new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))");
  wait_for("!document.querySelector('#settings-drawer') && !document.getElementById('root').inert");
  click("[data-server-id='wr'] .server-open");
  wait_for("document.querySelector('#details-name')");
  EXPECT_EQ(text("#details-address"), "Im Streamer-Modus ausgeblendet");
  screenshot("details-streamer-de-1280x820");
}

// Every server row keeps one layout, badge or not: the same height, the arrow at the same place
// and level with the emblem, the population on one line; and nothing is wider than the window.
constexpr const char* kRowLayoutProblems = R"js(
  const problems = [];
  const rows = [...document.querySelectorAll('.server-row')].map((r) => {
    const open = r.querySelector('.server-open').getBoundingClientRect();
    const arrow = r.querySelector('.arrow').getBoundingClientRect();
    const emblem = r.querySelector('.server-emblem').getBoundingClientRect();
    const count = r.querySelector('.population strong');
    return { id: r.dataset.serverId, height: Math.round(open.height),
      arrowGap: Math.round(open.right - arrow.right),
      arrowLevel: Math.abs((arrow.top + arrow.bottom) / 2 - (emblem.top + emblem.bottom) / 2),
      countLines: Math.round(count.getBoundingClientRect().height / parseFloat(getComputedStyle(count).lineHeight)) };
  });
  if (rows.length < 5) problems.push('rows: ' + rows.length);
  for (const r of rows) {
    if (r.height !== rows[0].height) problems.push(r.id + ' height ' + r.height + ' vs ' + rows[0].height);
    if (r.arrowGap !== rows[0].arrowGap) problems.push(r.id + ' arrow gap ' + r.arrowGap + ' vs ' + rows[0].arrowGap);
    if (r.arrowLevel > 2) problems.push(r.id + ' arrow off the emblem line by ' + r.arrowLevel);
    if (r.countLines !== 1) problems.push(r.id + ' population on ' + r.countLines + ' lines');
  }
  if (document.documentElement.scrollWidth > innerWidth)
    problems.push('page ' + document.documentElement.scrollWidth + ' wide in ' + innerWidth);
  return problems;)js";

constexpr const char* kPageWidthProblems = R"js(
  const problems = [];
  if (document.documentElement.scrollWidth > innerWidth)
    problems.push('page ' + document.documentElement.scrollWidth + ' wide in ' + innerWidth);
  const fav = document.querySelector('.favourite-wide');
  if (fav) {
    fav.scrollIntoView({ block: 'center' });
    const box = fav.getBoundingClientRect();
    const hit = document.elementFromPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    if (box.right > innerWidth) problems.push('favourite button ends at ' + box.right);
    if (!hit || !hit.closest('.favourite-wide')) problems.push('favourite button covered by ' + (hit && hit.outerHTML.slice(0, 80)));
  }
  return problems;)js";

TEST_F(FrontendJourney, LongAndHostileTextKeepsThePageInShape) {
  hostile_ = true;
  // A saved server whose name carries an override, as a hand-edited store might hold it.
  wait_for("document.querySelector('#setup-path')");
  script(
      "localStorage.setItem('noxar.launcher.serverProfiles.v1', JSON.stringify("
      "[{name: 'Evil\u202e server', ip: '127.0.30.1', port: 7777}]));"
      "localStorage.setItem('noxar.launcher.history.v1', JSON.stringify([{name: 'Old Haunt',"
      " ip: '127.0.40.1', port: 7777, tags: 'rp, economy', gamemode: {mode: 'RP'},"
      " players: 'many', countryCode: ['DE']}]))");
  reload();
  finish_setup();
  wait_for("document.querySelectorAll('.server-row').length === 5");
  for (const auto& [width, height] : {std::pair{1280, 820}, {1100, 820}, {900, 620}, {860, 620}}) {
    resize(width, height);
    EXPECT_EQ(script(kRowLayoutProblems), JsonValue::array()) << width << "x" << height;
  }
  screenshot("rows-hostile-860x620");

  // The long name, game mode and description wrap inside the details page.
  click("[data-server-id='long'] .server-open");
  wait_for("document.querySelector('#details-name')");
  // The heading stops at three lines but keeps the whole name; Back stays on one line and
  // Connect in view, in German too.
  for (const char* language : {"en", "de"}) {
    click(std::string("[data-language='") + language + "']");
    resize(1280, 820);
    script("window.scrollTo(0, 0)");
    EXPECT_EQ(script(R"js(
      const h = document.querySelector('#details-name');
      const lines = (e) => { const r = document.createRange(); r.selectNodeContents(e);
        return new Set([...r.getClientRects()].filter(b => b.width > 0).map(b => Math.round(b.top))).size; };
      return [h.getBoundingClientRect().height <= 3 * parseFloat(getComputedStyle(h).lineHeight) + 1,
              h.title.length, h.textContent.length, lines(document.querySelector('#details-back')),
              document.querySelector('#connect-button').getBoundingClientRect().bottom <= innerHeight];)js"),
              (JsonValue::array({true, 140, 140, 1, true})))
        << language;
  }
  screenshot("details-long-de-1280x820");
  click("[data-language='en']");
  for (const auto& [width, height] : {std::pair{1280, 820}, {860, 620}}) {
    resize(width, height);
    EXPECT_EQ(script(kPageWidthProblems), JsonValue::array()) << width << "x" << height;
    screenshot("details-long-" + std::to_string(width) + "x" + std::to_string(height));
  }

  // The override in the host stays inside it: the port is still drawn after the host.
  script("window.scrollTo(0, 0)");
  click("#details-back");
  click("[data-server-id='rlo'] .server-open");
  wait_for("document.querySelector('#details-address bdi')");
  EXPECT_EQ(
      script("const dd = document.querySelector('#details-address');"
             "const host = dd.querySelector('bdi').getBoundingClientRect();"
             "const port = document.createRange(); port.setStartAfter(dd.querySelector('bdi'));"
             "port.setEnd(dd, dd.childNodes.length);"
             "return [port.toString(), port.getBoundingClientRect().left >= host.right - 1]"),
      (JsonValue::array({":7781", true})));

  // The saved-server selector cannot isolate, so the override is gone from its option.
  click("#connect-options");
  wait_for("document.querySelector('#profile-select')");
  EXPECT_EQ(script("return [...document.querySelectorAll('#profile-select option')].map(o => "
                   "o.textContent)"),
            (JsonValue::array({"Select a server", "Evil server (127.0.30.1:7777)"})));

  // The release panel's long channel and changelog line wrap on home too.
  click(".brand");
  wait_for("document.querySelector('#release-panel li')");
  for (const auto& [width, height] : {std::pair{1280, 820}, {860, 620}}) {
    resize(width, height);
    EXPECT_EQ(script(kPageWidthProblems), JsonValue::array()) << width << "x" << height;
  }
  screenshot("home-long-860x620");

  // The history entry of the wrong shapes shows in its tab and opens.
  click("#nav-browse");
  script("window.scrollTo(0, 0)");
  click("[data-tab='history']");
  wait_for("document.querySelectorAll('.server-row').length === 1");
  EXPECT_EQ(text(".server-row .server-name"), "Old Haunt");
  click(".server-row .server-open");
  wait_for("document.querySelector('#details-name')");
  EXPECT_EQ(text("#details-name"), "Old Haunt");
  EXPECT_EQ(script("return document.querySelector('#view-failed')"), nullptr);
}

TEST_F(FrontendJourney, CrashReportCentreAndUpdateBanner) {
  const std::string draft = "0123456789abcdef0123456789abcdef";
  const std::string sent = "fedcba9876543210fedcba9876543210";
  const std::int64_t now = unix_now();
  const fs::path draft_record = place_report(draft, "draft",
                                             {{"eventKind", "gameCrash"},
                                              {"occurredAtUnix", now - 60},
                                              {"crash", {{"exitCode", "0xC0000005"}}},
                                              {"comment", "crashed at the gate"},
                                              {"contact", nullptr},
                                              {"log", "C:\\Users\\Lydia\\skse.log"}});
  place_report(sent, "submitted", {{"eventKind", "launcherPanic"}, {"occurredAtUnix", now - 120}});
  release_published_ = true;
  wait_for("document.querySelector('#setup-path')");
  script("localStorage.setItem('noxar.launcher.skyrimDir', " + JsonValue(game_.string()).dump() +
         "); localStorage.setItem('noxar.launcher.setupDone', '1');"
         "localStorage.setItem('noxar.launcher.preferences.v1', '{\"streamerMode\":true}');");
  reload();

  // The unsent report opens by itself; the sent one does not.
  wait_for("document.querySelector('.crash-report')");
  EXPECT_EQ(script("return document.querySelector('.crash-report').dataset.report"), draft);
  EXPECT_EQ(text("#crash-heading"), "Skyrim closed unexpectedly");
  EXPECT_EQ(script("return [document.querySelector('#crash-comment').value, "
                   "document.querySelector('#crash-comment').disabled, "
                   "document.querySelector('#crash-contact').type]"),
            (JsonValue::array({"crashed at the gate", false, "password"})));
  EXPECT_EQ(text("#crash-send"), "Send report");
  EXPECT_EQ(text("#crash-preview").find("Lydia"), std::string::npos);
  // A contact that is not an address is refused before anything is sent.
  type("#crash-contact", "not-an-address");
  click("#crash-export");
  EXPECT_EQ(text("#crash-error"), "Enter a valid email address or leave the field empty.");
  script(
      "const i = document.querySelector('#crash-contact');"
      "const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;"
      "set.call(i, ''); i.dispatchEvent(new Event('input', {bubbles: true}));");
  click("#crash-export");
  wait_for("document.querySelector('#crash-message')");
  // Streamer mode hides where it went.
  EXPECT_EQ(text("#crash-message"), "Saved locally to: [hidden]");
  EXPECT_TRUE(fs::exists(home_ / "data" / "io.noxar.launcher" / "logs" / "crash-reports" /
                         "exports" / draft));
  screenshot("crash-report-1280x820");

  // Closing dismisses it; the footer counts the one left.
  click("#crash-close");
  wait_for("!document.querySelector('.crash-report')");
  std::ifstream stored(draft_record);
  EXPECT_EQ(JsonValue::parse(stored, nullptr, false).value("dismissed", false), true);
  EXPECT_EQ(text("#crash-center"), "Crash reports (1)");
  click("#crash-center");
  wait_for("document.querySelector('.crash-entry')");
  EXPECT_EQ(text(".crash-entry span"), "Launcher error · —");
  EXPECT_NE(text(".crash-entry").find("Sent"), std::string::npos);
  screenshot("crash-list-1280x820");
  click(".crash-entry");
  wait_for("document.querySelector('.crash-report')");
  EXPECT_EQ(text("#crash-heading"), "Launcher diagnostics");
  EXPECT_EQ(script("return document.querySelector('#crash-comment').disabled"), true);
  click("#crash-close");
  wait_for("!document.querySelector('.crash-report')");
  EXPECT_EQ(text("#crash-center"), "Crash reports");

  // The newer release on the release endpoint shows the banner with the safe download only.
  wait_for("document.querySelector('#update-banner')");
  EXPECT_EQ(text("#update-banner .update-status"),
            "New official launcher version available: 0.3.0");
  EXPECT_EQ(text("#update-download"), "Download new version ↗");
  screenshot("update-banner-1280x820");
  // At the smallest window the header and the banner still leave the first servers in sight,
  // and the sticky header hides what scrolls under it.
  resize(860, 620);
  click("#nav-browse");
  wait_for("document.querySelectorAll('.server-row').length === 3");
  EXPECT_EQ(
      script("return document.querySelectorAll('.server-row')[1].getBoundingClientRect().bottom <= "
             "innerHeight"),
      true)
      << script(
             "return [document.querySelector('.app-header').getBoundingClientRect().height,"
             " document.querySelector('#update-banner').getBoundingClientRect().height,"
             " document.querySelector('.server-row').getBoundingClientRect().top]")
             .dump();
  EXPECT_EQ(
      script("return getComputedStyle(document.querySelector('.app-header')).backgroundColor"),
      "rgb(11, 16, 20)");
  screenshot("update-banner-list-860x620");
  resize(1280, 820);
  click(".settings-toggle");
  click("[data-section='game']");
  wait_for("document.querySelector('#update-block')");
  EXPECT_EQ(text("#update-block .update-status"), "New official launcher version available: 0.3.0");
}

constexpr const char* kTab = "\xee\x80\x84";
constexpr const char* kEnter = "\xee\x80\x87";
constexpr const char* kEscape = "\xee\x80\x8c";
constexpr const char* kArrowDown = "\xee\x80\x95";

// Where the focus is: the dialog or list row holding it, and the element's id or class.
constexpr const char* kFocusPlace = R"js(
  const e = document.activeElement;
  if (!e || e === document.body) return 'body';
  const holder = e.closest('.crash-card, #setup-dialog, #game-missing, .server-row');
  const where = !holder ? 'page' : holder.classList.contains('server-row') ? 'row ' + holder.dataset.serverId
                                   : holder.id || 'crash';
  return where + ': ' + (e.id || e.className || e.tagName);)js";

TEST_F(FrontendJourney, CrashReportOverTheFirstStartTakesTheKeyboard) {
  const std::int64_t now = unix_now();
  place_report("00112233445566778899aabbccddeeff", "draft",
               {{"eventKind", "launcherCrash"}, {"occurredAtUnix", now - 30}});
  wait_for("document.querySelector('#setup-path')");
  reload();
  // After an unclean end without a saved folder both open; the crash report lies on top.
  wait_for("document.querySelector('.crash-report') && document.querySelector('#setup-dialog')");
  wait_for("document.activeElement && !!document.activeElement.closest('.crash-card')");
  EXPECT_EQ(script("return document.querySelector('#setup-dialog').inert"), true);
  screenshot("crash-over-setup-1280x820");

  // Tab goes round the crash report's own controls and never into the dialog beneath.
  std::vector<std::string> reached;
  for (int i = 0; i < 12; ++i) {
    press(kTab);
    reached.push_back(script(kFocusPlace).get<std::string>());
  }
  for (const std::string& place : reached) EXPECT_EQ(place.rfind("crash: ", 0), 0u) << place;
  std::sort(reached.begin(), reached.end());
  EXPECT_GE(std::unique(reached.begin(), reached.end()) - reached.begin(), 4) << "Tab stood still";

  // Escape answers the crash report; the set-up dialog takes the focus back.
  press(kEscape);
  wait_for("!document.querySelector('.crash-card')");
  wait_for("document.activeElement && !!document.activeElement.closest('#setup-dialog')");
  EXPECT_EQ(script("return document.querySelector('#setup-dialog').inert"), false);
  press(kTab);
  EXPECT_EQ(script(kFocusPlace).get<std::string>().rfind("setup-dialog: ", 0), 0u);

  // Once the folder is saved the player meets the server search.
  finish_setup();
  wait_for("document.activeElement && document.activeElement.id === 'browser-search'");
}

TEST_F(FrontendJourney, LongListStaysLightAndKeepsItsPlaceOnTheWayBack) {
  bulk_servers_ = 3000;
  finish_setup();
  // The page asked for the list as it opened; it asks again for the long one.
  click("#browser-refresh");
  wait_for("document.querySelector('#browser-status').textContent === '3,003 servers found'");
  // Only the rows in and near the view are in the page, in a list as tall as all of them.
  EXPECT_EQ(script("const rows = document.querySelectorAll('.server-row').length;"
                   "return rows > 5 && rows < 40 && document.querySelector('#server-list')"
                   ".getBoundingClientRect().height > 3003 * 60"),
            true);
  screenshot("browser-3000-1280x820");

  // The search's only clear control is the list's own: the engine keeps (so knows) the rule that
  // hides its own control of the field.
  type("#browser-search", "Hold 1777");
  wait_for("document.querySelector('#browser-status').textContent === '1 server found'");
  EXPECT_EQ(
      script("const search = document.querySelector('#browser-search');"
             "const hiding = [...document.styleSheets].flatMap(s => [...s.cssRules])"
             "  .filter(r => r.selectorText && r.selectorText.includes("
             "'::-webkit-search-cancel-button') && search.matches(r.selectorText.split('::')[0])"
             "  && r.style.display === 'none');"
             "return [document.querySelectorAll('.clear-search').length, hiding.length];"),
      (JsonValue::array({1, 1})));
  screenshot("browser-search-1280x820");
  click(".clear-search");
  wait_for("document.querySelector('#browser-status').textContent === '3,003 servers found'");

  // Far down the list, the row at the middle of the view opens by mouse; Back returns to the
  // same place with the focus on that row.
  const auto open_middle_row = [&](int rows_down) {
    script(
        "const list = document.querySelector('#server-list');"
        "const row = list.querySelector('.server-row');"
        "scrollTo(0, list.getBoundingClientRect().top + scrollY + " +
        std::to_string(rows_down) + " * (row.offsetHeight + 10))");
    return wait_for(
        "(() => { const r = [...document.querySelectorAll('.server-row')].find("
        "  r => r.getBoundingClientRect().bottom > innerHeight / 2);"
        "  return r && r.getBoundingClientRect().top < innerHeight &&"
        "  [r.dataset.serverId, scrollY]; })()");
  };
  const auto expect_back_on = [&](const JsonValue& row) {
    wait_for("document.querySelector('#browser-status')");
    wait_for("document.activeElement && document.activeElement.closest('.server-row')");
    EXPECT_EQ(script(kFocusPlace), "row " + row[0].get<std::string>() + ": server-row");
    EXPECT_EQ(script("return Math.round(scrollY)"), std::lround(row[1].get<double>()));
    EXPECT_EQ(script("const b = document.activeElement.getBoundingClientRect();"
                     "return b.top >= 0 && b.bottom <= innerHeight"),
              true);
  };
  const JsonValue by_mouse = open_middle_row(1500);
  click("[data-server-id='" + by_mouse[0].get<std::string>() + "'] .server-open");
  wait_for("document.activeElement && document.activeElement.id === 'details-name'");
  click("#details-back");
  expect_back_on(by_mouse);
  screenshot("browser-back-1280x820");

  // By keyboard: Down walks row after row past the drawn ones, each row saying its place in the
  // whole list; Enter opens, Enter on Back returns.
  const JsonValue start = script("return +document.activeElement.closest('.server-row')"
                                 ".getAttribute('aria-posinset')");
  for (int i = 0; i < 20; ++i) press(kArrowDown);
  EXPECT_EQ(script("const r = document.activeElement;"
                   "return [+r.getAttribute('aria-posinset'), r.getAttribute('aria-setsize')]"),
            (JsonValue::array({start.get<int>() + 20, "3003"})));
  EXPECT_EQ(script("return document.activeElement.className"), "server-row");
  const JsonValue by_keyboard =
      script("return [document.activeElement.closest('.server-row').dataset.serverId, scrollY]");
  press(kEnter);
  wait_for("document.activeElement && document.activeElement.id === 'details-name'");
  script("document.querySelector('#details-back').focus()");
  press(kEnter);
  expect_back_on(by_keyboard);
}

constexpr const char* kSpace = "\xee\x80\x8d";

// From here on the page notes, in window.focusDrops, each control that lost the focus to the page
// body and left it there (looked at again once the page has settled).
constexpr const char* kWatchFocusDrops = R"js(
  window.focusDrops = [];
  document.addEventListener('focusout', (e) => {
    if (e.relatedTarget) return;
    const lost = e.target.id || e.target.className || e.target.tagName;
    setTimeout(() => { const a = document.activeElement;
      if (!a || a === document.body) window.focusDrops.push(lost); }, 120);
  }, true);)js";

// The focused element's accessible name as the page gives it: its label, else its text.
constexpr const char* kFocusName = R"js(
  const e = document.activeElement;
  if (!e || e === document.body) return '';
  const label = e.getAttribute('aria-label') || (e.labels && e.labels[0] && e.labels[0].textContent);
  return (label || e.textContent || '').trim();)js";

TEST_F(FrontendJourney, KeyboardOnlyWorkKeepsTheFocusOnNamedControls) {
  const std::int64_t now = unix_now();
  place_report("abcdefabcdefabcdefabcdefabcdef00", "draft",
               {{"eventKind", "gameCrash"}, {"occurredAtUnix", now - 30}});
  const std::string session(64, 'c');
  arrange_join(fakes::FakeReply::answer(200, R"({"steamId":"76561198000000001","steamSession":")" +
                                                 session + R"(","accountLoginRequired":false})"));
  wait_for("document.querySelector('#setup-path')");
  script("localStorage.setItem('noxar.launcher.skyrimDir', " + JsonValue(game_.string()).dump() +
         "); localStorage.setItem('noxar.launcher.setupDone', '1');");
  reload();
  script(kWatchFocusDrops);

  const auto place = [&] { return script(kFocusPlace).get<std::string>(); };
  // Tab, as the player does, until the focus is on `css`; every stop on the way is a named control.
  const auto tab_to = [&](const std::string& css) {
    for (int i = 0; i < 60; ++i) {
      if (script("return document.activeElement.matches(" + JsonValue(css).dump() + ")") == true)
        return true;
      press(kTab);
      EXPECT_NE(script(kFocusName).get<std::string>(), "") << place();
    }
    ADD_FAILURE() << "Tab never reached " << css << "; last at " << place();
    return false;
  };
  const auto focus_on = [&](const std::string& css) {
    EXPECT_EQ(script("return document.activeElement.matches(" + JsonValue(css).dump() + ")"), true)
        << css << " is not focused: " << place();
    EXPECT_NE(script(kFocusName).get<std::string>(), "") << place();
  };
  // A control that opens the direct connection, which takes the focus to its heading.
  const auto open_direct_connection = [&](const std::string& css) {
    ASSERT_TRUE(tab_to(css));
    press(kEnter);
    wait_for("document.activeElement && document.activeElement.tagName === 'H1'");
    EXPECT_EQ(script(kFocusName), "Direct connection");
  };
  const auto no_drops = [&](const std::string& step) {
    script("return new Promise(r => setTimeout(r, 200))");
    EXPECT_EQ(script("return window.focusDrops.splice(0)"), JsonValue::array()) << step;
  };

  // The unsent crash report opens by itself. Save locally works and keeps the focus; so does the
  // capture switch; Escape then closes the report.
  wait_for(
      "document.querySelector('.crash-report') && "
      "document.activeElement && !!document.activeElement.closest('.crash-card')");
  ASSERT_TRUE(tab_to("#crash-export"));
  press(kEnter);
  wait_for("document.querySelector('#crash-message')");
  focus_on("#crash-export");
  ASSERT_TRUE(tab_to("#crash-capture"));
  press(kSpace);
  wait_for(
      "document.querySelector('#crash-message') && document.querySelector('#crash-message')"
      ".textContent.startsWith('Setting saved')");
  focus_on("#crash-capture");
  no_drops("crash dialog");
  press(kEscape);
  wait_for("!document.querySelector('.crash-card')");
  wait_for("document.activeElement && document.activeElement !== document.body");
  no_drops("crash dialog closed");

  // Settings: Check for updates and Check and save path work in place; Escape closes the drawer
  // from whatever holds the focus, and the toggle has it back.
  ASSERT_TRUE(tab_to(".settings-toggle"));
  press(kEnter);
  wait_for(
      "document.querySelector('#settings-drawer') && document.activeElement.id === "
      "'settings-drawer'");
  ASSERT_TRUE(tab_to("[data-section='game']"));
  press(kEnter);
  wait_for("document.querySelector('#update-check')");
  ASSERT_TRUE(tab_to("#update-check"));
  press(kEnter);
  wait_for(
      "document.querySelector('#update-check').getAttribute('aria-disabled') === null && "
      "document.querySelector('#update-block .update-status').textContent === "
      "'No official release is available yet.'");
  focus_on("#update-check");
  ASSERT_TRUE(tab_to("#settings-verify"));
  press(kEnter);
  wait_for(
      "document.querySelector('#settings-verify').getAttribute('aria-disabled') === null && "
      "document.querySelector('#settings-path-status').textContent !== ''");
  focus_on("#settings-verify");
  no_drops("settings drawer");
  press(kEscape);
  wait_for("!document.querySelector('#settings-drawer')");
  focus_on(".settings-toggle");

  // Direct connection opens on its heading. Prepare files fails (nothing serves the form's
  // address) with the focus still on it; a port with a sign is kept in sight and refused.
  open_direct_connection("#browser-direct");
  ASSERT_TRUE(tab_to("#form-prepare"));
  press(kEnter);
  wait_for("document.querySelector('#connection-failure')");
  focus_on("#form-prepare");
  EXPECT_EQ(text("#connection-failure").rfind("Preparation failed: Cannot reach ", 0), 0u)
      << text("#connection-failure");
  script("window.scrollTo(0, 0)");
  ASSERT_TRUE(tab_to("#form-port"));
  script("document.activeElement.select()");
  for (const char* key : {"-", "1"}) press(key);
  wait_for("document.querySelector('#form-port-error')");
  EXPECT_EQ(
      script("const p = document.querySelector('#form-port');"
             "return [p.value, p.getAttribute('aria-invalid'), "
             "document.getElementById(p.getAttribute('aria-describedby')).textContent]"),
      (JsonValue::array({"-1", "true", "Enter a host and an integer port between 1 and 65535."})));
  ASSERT_TRUE(tab_to("#form-prepare"));
  press(kEnter);
  wait_for(
      "document.querySelector('#connection-failure').textContent === "
      "'Preparation failed: Enter a host and an integer port between 1 and 65535.'");
  focus_on("#form-prepare");
  no_drops("direct connection");

  // Back to the list, a list box that is one Tab stop, where the row says what it shows; its
  // details open on their heading.
  ASSERT_TRUE(tab_to(".advanced-heading .text-button:not(#import-settings)"));
  press(kEnter);
  wait_for(
      "document.querySelector('#browser-status') && document.activeElement.id === 'browser-title'");
  EXPECT_EQ(script("return [document.querySelector('#server-list').getAttribute('role'),"
                   " document.querySelector(\"[data-server-id='wr']\").getAttribute('role')]"),
            (JsonValue::array({"listbox", "option"})));
  // Tab reaches the list's stop; Down moves it to the row asked for.
  const auto row_to = [&](const std::string& id) {
    if (!tab_to("#server-list [tabindex='0']")) return false;
    for (int i = 0; i < 3000 && script("return document.activeElement.dataset.serverId") != id; ++i)
      press(kArrowDown);
    return script("return document.activeElement.dataset.serverId") == id;
  };
  // F on a row switches its favourite. A favourite removed from the favourites takes its row
  // along; the focus goes to the heading.
  ASSERT_TRUE(row_to("wr"));
  press("f");
  wait_for("document.querySelector(\"[data-server-id='wr'] .favourite\").getAttribute('aria-pressed') === 'true'");
  ASSERT_TRUE(tab_to("[data-tab='favorites']"));
  press(kEnter);
  wait_for("document.querySelectorAll('.server-row').length === 1");
  ASSERT_TRUE(row_to("wr"));
  press("f");
  wait_for("document.querySelector('#browser-empty')");
  wait_for("document.activeElement.id === 'browser-title'");
  EXPECT_EQ(place(), "page: browser-title") << script("return window.focusDrops").dump();
  no_drops("favourites");
  ASSERT_TRUE(tab_to("[data-tab='servers']"));
  press(kEnter);
  wait_for("document.querySelectorAll('.server-row').length === 3");
  ASSERT_TRUE(row_to("wr"));
  EXPECT_EQ(script(kFocusName), "Whiterun Roleplay, Online, Players 42 / 50, Germany: View server details");
  press(kEnter);
  wait_for("document.activeElement && document.activeElement.id === 'details-name'");

  // Connect: the join signs in, prepares and starts the game; when it answers the splash goes and
  // the focus is back on Connect, which works again.
  ASSERT_TRUE(tab_to("#connect-button"));
  press(kEnter);
  wait_for(
      "document.querySelector('#splash') && "
      "document.querySelector('#splash').contains(document.activeElement)");
  wait_for(
      "document.querySelector('#splash-failed') || "
      "document.querySelectorAll('.splash-steps li.complete').length === 3");
  ASSERT_EQ(script("return document.querySelector('#splash-failed')"), nullptr)
      << text("#splash-file");
  // Escape while the join runs leaves the splash where it is.
  press(kEscape);
  EXPECT_NE(script("return document.querySelector('#splash')"), nullptr);
  std::ofstream(home_ / "runner.go") << "go";
  wait_for("!document.querySelector('#splash') && document.querySelector('#connection-status')");
  wait_for(
      "document.activeElement && document.activeElement.id === 'connect-button' && "
      "document.activeElement.getAttribute('aria-disabled') === null");
  focus_on("#connect-button");
  no_drops("join");

  // Connection options open the direct connection on its heading.
  open_direct_connection("#connect-options");
  no_drops("connection options");
}

// At 200 % zoom the smallest window shows the page at 430 x 310, where the header wraps into rows
// that take half the height or more. The driver cannot zoom the page (nor make the window smaller
// than its least size), so the header alone is zoomed to half the window: it then scrolls away
// with the page, and the first servers can be seen below it.
TEST_F(FrontendJourney, ShortWindowHeaderScrollsAwayWithThePage) {
  finish_setup();
  wait_for("document.querySelectorAll('.server-row').length === 3");
  resize(860, 620);
  for (const char* language : {"en", "de", "ru"}) {
    click(std::string("[data-language='") + language + "']");
    script("window.scrollTo(0, 0)");
    EXPECT_EQ(script("return getComputedStyle(document.querySelector('.app-header')).position"),
              "sticky")
        << language;
    script(
        "const header = document.querySelector('.app-header');"
        "header.style.zoom = String(innerHeight / 2 / header.getBoundingClientRect().height)");
    wait_for(
        "document.querySelector('.app-header').getBoundingClientRect().height > innerHeight / 3 && "
        "getComputedStyle(document.querySelector('.app-header')).position === 'static'");
    // Scrolled to the list, a row is the topmost thing at its own centre: nothing covers it.
    EXPECT_EQ(
        script("const row = document.querySelector('.server-row');"
               "row.scrollIntoView({block: 'start'});"
               "const box = row.getBoundingClientRect();"
               "const hit = document.elementFromPoint(box.left + 20, box.top + box.height / 2);"
               "return box.top >= 0 && box.bottom <= innerHeight && !!hit && "
               "!!hit.closest('.server-row')"),
        true)
        << language;
    screenshot(std::string("short-window-header-") + language + "-860x620");
    script("document.querySelector('.app-header').style.zoom = ''; window.scrollTo(0, 0)");
    wait_for("getComputedStyle(document.querySelector('.app-header')).position === 'sticky'");
  }
}

// The splash's way back reads on one line in every language at the usual window size.
TEST_F(FrontendJourney, SplashBackButtonStaysOnOneLine) {
  finish_setup();
  wait_for("document.querySelectorAll('.server-row').length === 3");
  for (const char* language : {"en", "de", "ru"}) {
    click(std::string("[data-language='") + language + "']");
    click("[data-server-id='wr'] .server-open");
    wait_for("document.querySelector('#details-name')");
    // Nothing serves the listed address: the join stops at its Steam step, and the splash stays.
    click("#connect-button");
    wait_for("document.querySelector('#splash-close')");
    EXPECT_EQ(
        script("const b = document.querySelector('#splash-close');"
               "const r = document.createRange(); r.selectNodeContents(b);"
               "return [b.textContent, new Set([...r.getClientRects()].filter(x => x.width > 0)"
               ".map(x => Math.round(x.top))).size]"),
        (JsonValue::array({JsonValue(std::string(language) == "en"   ? "Back to launcher"
                                     : std::string(language) == "de" ? "Zum Launcher"
                                                                     : "Вернуться в лаунчер"),
                           1})))
        << language;
    screenshot(std::string("splash-failed-") + language + "-1280x820");
    press(kEscape);
    wait_for("!document.querySelector('#splash')");
    click("#details-back");
    wait_for("document.querySelectorAll('.server-row').length === 3");
  }
}

}  // namespace
}  // namespace noxar::shell::testing

#endif
