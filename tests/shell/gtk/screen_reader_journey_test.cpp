// Journeys through the real launcher window as a Linux screen reader hears them: the window's
// AT-SPI events on an accessibility bus of the test's own, turned into what would be said
// (screen_reader_listener.py), and keys typed through the X server. The page speaks through two
// live regions present from its start, "#noxar-announcer-polite" (a status) and
// "#noxar-announcer-assertive" (an alert); each message is a new node in one of them.

#include "frontend_journey.hpp"
#include "screen_reader.hpp"
#include "x_windows.hpp"

#if defined(NOXAR_LAUNCHER_E2E_EXE) && defined(NOXAR_FAKE_STEAM_LIBRARY)

namespace noxar::shell::testing {
namespace {

using Match = std::function<bool(const Utterance&)>;

constexpr auto kHearing = std::chrono::seconds(20);
constexpr const char* kPolite = "noxar-announcer-polite";
constexpr const char* kAssertive = "noxar-announcer-assertive";

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

Match focus_on(const std::string& name) {
  return [name](const Utterance& u) { return u.kind == "focus" && u.name == name; };
}

// A message added to one of the page's two announcers.
Match announced(const std::string& region, const std::string& part = "") {
  return [region, part](const Utterance& u) {
    return u.kind == "live" && u.region == region && !u.text.empty() && has(u.text, part);
  };
}

class ScreenReaderJourney : public FrontendJourney {
 protected:
  void SetUp() override {
    for (const char* needed : {"/usr/libexec/at-spi-bus-launcher", "/usr/bin/python3"})
      if (!fs::exists(needed)) GTEST_SKIP() << needed << " is missing (scripts/setup)";
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test runs Xvfb)";
    const Status started = reader_.start();
    ASSERT_TRUE(started.ok()) << started.error();
    // The suite keeps every other window off the accessibility bus; this one is heard.
    launcher_env_ = {"AT_SPI_BUS_ADDRESS=" + reader_.bus_address(), "NO_AT_BRIDGE"};
    FrontendJourney::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    launcher_ = child_process(driver_.pid(), "noxar-launcher-e2e");
    ASSERT_GT(launcher_, 0) << "the launcher the driver started was not found";
    // The driver's view replaced the window's own and holds no keyboard focus yet: the first key
    // gives it the focus, as a player's click into the window would.
    const std::size_t from = reader_.mark();
    keys({"Tab"});
    hear(from, "the window taking the keyboard",
         [](const Utterance& u) { return u.kind == "focus"; });
  }

  // Keys as the player types them, into the launcher's window.
  void keys(const std::vector<std::string>& names) {
    ASSERT_TRUE(press_keys(launcher_, names))
        << "cannot type into the window of process " << launcher_;
  }

  // Waits for what `match` accepts, said from `from` on; a failure lists all that was heard.
  std::optional<Utterance> hear(std::size_t from, const std::string& what, const Match& match,
                                std::chrono::milliseconds limit = kHearing) {
    const auto at = reader_.wait_for(match, from, limit);
    EXPECT_TRUE(at.has_value()) << "never heard " << what << "; heard:\n"
                                << reader_.transcript(from);
    if (!at) return std::nullopt;
    return reader_.heard()[*at];
  }

  // Moves the focus to the element (outside the journey's own steps) and waits until it is said.
  void focus(const std::string& css, const std::string& id) {
    const std::size_t from = reader_.mark();
    // Away first: the page may have put the focus there already, which says nothing new.
    script("const e = document.querySelector(" + JsonValue(css).dump() + "); e.blur(); e.focus();");
    hear(from, "the focus on #" + id,
         [id](const Utterance& u) { return u.kind == "focus" && u.id == id; });
  }

  // From the first start to Whiterun's details, with the focus said on Connect.
  void to_connect_button() {
    finish_setup();
    wait_for_servers("3");
    click("[data-server-id='wr'] .server-open");
    wait_for("document.querySelector('#connect-button')");
    focus("#connect-button", "connect-button");
  }

  void wait_for_servers(const std::string& count) {
    wait_for(
        "document.querySelector('#browser-status') && "
        "document.querySelector('#browser-status').textContent.replace(/\\D/g, '') === '" +
        count + "'");
  }

  ScreenReader reader_;
  pid_t launcher_ = -1;
};

// The listener itself, on the page as it is: names and roles of what the keyboard focuses, a
// node added to a live region, an alert that appears, a row's place in its set.
TEST_F(ScreenReaderJourney, HearsFocusLiveRegionsAlertsAndPlaces) {
  finish_setup();
  wait_for_servers("3");
  focus("#browser-search", "browser-search");
  std::size_t from = reader_.mark();
  keys({"Tab"});
  const auto next = hear(from, "the control after the search field", [](const Utterance& u) {
    return u.kind == "focus" && u.id != "browser-search" && !u.name.empty();
  });
  if (next) {
    EXPECT_FALSE(next->name.empty()) << next->line;
    EXPECT_EQ(script("return document.activeElement.id"), next->id) << next->line;
  }

  // The two announcers as the page keeps them (made here while the page has none yet), each
  // message a new node: heard with its region and politeness.
  script(
      "for (const [id, role, live] of [['noxar-announcer-polite', 'status', 'polite'],"
      "    ['noxar-announcer-assertive', 'alert', 'assertive']]) {"
      "  if (document.getElementById(id)) continue;"
      "  const region = document.createElement('div'); region.id = id;"
      "  region.setAttribute('role', role); region.setAttribute('aria-live', live);"
      "  document.body.append(region); }");
  // Known to the accessibility tree before anything is added to them.
  script("return new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))");
  for (const auto& [region, politeness, message] :
       {std::tuple{kPolite, "polite", "Probe status 17"},
        std::tuple{kAssertive, "assertive", "Probe failure 19"}}) {
    from = reader_.mark();
    script("const line = document.createElement('p'); line.textContent = '" + std::string(message) +
           "'; document.getElementById('" + region + "').append(line);");
    const auto said = hear(from, message, announced(region, message));
    if (said) {
      EXPECT_EQ(said->politeness, politeness) << said->line;
    }
  }

  // An alert that appears anywhere is said at once.
  from = reader_.mark();
  script(
      "const alert = document.createElement('div'); alert.setAttribute('role', 'alert');"
      "alert.textContent = 'Probe alert 23'; document.body.append(alert);");
  const auto alert = hear(from, "the alert", [](const Utterance& u) {
    return u.kind == "live" && has(u.text, "Probe alert 23");
  });
  if (alert) {
    EXPECT_EQ(alert->politeness, "assertive");
  }

  // The rows carry their place; one that takes the focus says it.
  from = reader_.mark();
  script(
      "const row = document.querySelector('#server-list [aria-posinset]');"
      "row.tabIndex = -1; row.focus();");
  const auto row = hear(from, "a row's place", [](const Utterance& u) {
    return u.kind == "focus" && u.setsize.has_value();
  });
  if (row) {
    EXPECT_EQ(row->posinset, 1) << row->line;
    EXPECT_EQ(row->setsize, 3) << row->line;
  }
}

// A join whose server's file port is closed: the reason is said at once, as an alert, and the
// focus lands where the player goes on from.
TEST_F(ScreenReaderJourney, FailingJoinSaysItsReasonAndFocusesBackToLauncher) {
  fakes::RefusingPort closed;
  {
    std::lock_guard lock(list_mutex_);
    whiterun_service_ = {{"resource_url", closed.url("/files/")}};
  }
  // The page fetched the list at its start; it must read the changed one.
  reload();
  to_connect_button();
  const std::size_t from = reader_.mark();
  keys({"Return"});
  const auto reason = hear(from, "the failure's reason",
                           announced(kAssertive, "Server Steam policy is unavailable"));
  if (reason) {
    EXPECT_TRUE(has(reason->text, "127.0.0.1:" + std::to_string(closed.port()))) << reason->text;
  }
  const auto back = hear(from, "the focus on Back to launcher", focus_on("Back to launcher"));
  if (back) {
    EXPECT_EQ(back->role, "push button");
  }
}

// About ten seconds of preparation (the game server sends its files slowly): the player hears
// how it goes at least three times before the game starts.
TEST_F(ScreenReaderJourney, PreparationSaysItsProgress) {
  arrange_join(fakes::FakeReply::answer(200, R"({"steamId":"76561198000000001","steamSession":")" +
                                                 std::string(64, 'c') +
                                                 R"(","accountLoginRequired":false})"));
  // The server's own pace: three bytes at a time, 1.2 s apart.
  std::vector<std::string> slow_files;
  for (const std::string bytes : {"server A's ModA plugin", "server A's script"}) {
    const std::string hash = common::sha256_hex(bytes);
    ASSERT_TRUE(has(server_->launcher_manifest_, hash)) << "the fake server's files changed";
    fakes::FakeReply slow = fakes::FakeReply::answer(200, bytes, {{"X-Resource-Hash", hash}});
    slow.paced_piece_size = 3;
    slow.pace = std::chrono::milliseconds(1200);
    slow_files.push_back("api/launcher/files/" + hash);
    server_->launcher_.http().script("/a/" + slow_files.back(), {slow});
  }
  reload();
  to_connect_button();
  std::size_t from = reader_.mark();
  keys({"Return"});
  std::vector<std::string> progress;
  for (int said = 0; said < 3; ++said) {
    const auto at = reader_.wait_for(announced(kPolite), from, kHearing);
    if (!at) break;
    progress.push_back(reader_.heard()[*at].text);
    from = *at + 1;
  }
  // All of it while the files were prepared: the game had not started yet.
  const bool game_started = fs::exists(home_ / "runner.args");
  EXPECT_EQ(progress.size(), 3u) << "heard:\n" << reader_.transcript();
  if (progress.size() == 3) {
    EXPECT_FALSE(game_started) << "the third came after the preparation";
  }
  // The game is never let start (no "runner.go"): the runner ends with the scratch folder.
  // The files came at the server's pace, one after the other: the last is asked for once the
  // first has come.
  const auto until = std::chrono::steady_clock::now() + kHearing;
  while (server_->launcher_.count(slow_files.back()) == 0 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string asked;
  for (const std::string& target : server_->launcher_.targets()) asked += " " + target;
  for (const std::string& file : slow_files)
    EXPECT_EQ(server_->launcher_.count(file), 1u) << file << "; the server was asked for:" << asked
                                                  << "; the page says " << text("#splash-file");
}

// A search says how many servers it found.
TEST_F(ScreenReaderJourney, SearchSaysItsCount) {
  finish_setup();
  wait_for_servers("3");
  focus("#browser-search", "browser-search");
  const std::size_t from = reader_.mark();
  keys({"r", "o", "l", "e", "p", "l", "a", "y"});
  wait_for("document.querySelector('#browser-search').value === 'roleplay'");
  hear(from, "the number of servers found", announced(kPolite, "2"));
}

// Auto detect says what it found.
TEST_F(ScreenReaderJourney, AutoDetectSaysItsResult) {
  wait_for("document.querySelector('#setup-detect')");
  focus("#setup-detect", "setup-detect");
  const std::size_t from = reader_.mark();
  keys({"Return"});
  hear(from, "Auto detect's result",
       [](const Utterance& u) { return announced(kPolite)(u) || announced(kAssertive)(u); });
}

// In a list of 3,000 servers the focused row says its place and the list's size, and Down moves
// to the next row.
TEST_F(ScreenReaderJourney, LongListRowsSayTheirPlace) {
  bulk_servers_ = 2997;  // and the three usual ones
  reload();
  finish_setup();
  wait_for_servers("3000");
  focus("#browser-search", "browser-search");
  // The list is one Tab stop; the controls between it and the search field are few.
  std::optional<Utterance> row;
  for (int stop = 0; stop < 10 && !row; ++stop) {
    const std::size_t from = reader_.mark();
    keys({"Tab"});
    const auto at =
        reader_.wait_for([](const Utterance& u) { return u.kind == "focus" && !u.role.empty(); },
                         from, std::chrono::seconds(5));
    if (at && reader_.heard()[*at].setsize) row = reader_.heard()[*at];
  }
  ASSERT_TRUE(row.has_value()) << "no focused element said its place; heard:\n"
                               << reader_.transcript();
  EXPECT_EQ(row->posinset, 1) << row->line;
  EXPECT_EQ(row->setsize, 3000) << row->line;
  const std::size_t from = reader_.mark();
  keys({"Down"});
  const auto second = hear(from, "the second row",
                           [](const Utterance& u) { return u.kind == "focus" && u.posinset == 2; });
  if (second) {
    EXPECT_EQ(second->setsize, 3000) << second->line;
  }
}

}  // namespace
}  // namespace noxar::shell::testing

#endif
