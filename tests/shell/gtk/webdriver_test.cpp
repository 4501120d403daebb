// The window driven from outside, as the end-to-end journeys drive it: WebKitWebDriver starts
// this program in its child mode (a window with the test commands) and controls the page.

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "harness.hpp"
#include "webdriver_client.hpp"
#include "fakes/scratch_dir.hpp"

namespace noxar::shell::testing {
namespace {

constexpr const char* kDriver = "/usr/bin/WebKitWebDriver";

std::string self_path() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length; a failed
  // call gives an empty path.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Runs `script` (which calls `done(value)`) through the driver's async script command.
Result<JsonValue> run_async(WebDriver& driver, const std::string& script) {
  // The driver appends its callback as the last script argument. No other arguments are passed, so
  // it is the first one here, and whatever the script hands to done becomes the value of the
  // command.
  return driver.command("POST", "/execute/async",
                        {{"script", "const done = arguments[arguments.length - 1];" + script},
                         {"args", JsonValue::array()}});
}

// Each step needs the one before it: a running driver, a session, then the loaded page whose
// bridge the scripts call.
TEST(WebDriver, DrivesTheRealWindowThroughTheBridge) {
  if (!std::filesystem::exists(kDriver)) GTEST_SKIP() << kDriver << " is not installed";
  WebDriver driver;
  ASSERT_TRUE(driver.start(kDriver).ok());
  // The browser is this same executable, and the flag makes it open the window instead of running
  // the tests.
  auto session = driver.new_session(self_path(), {"--shell-test-child"});
  ASSERT_TRUE(session.ok()) << session.error();

  auto nav = driver.command("POST", "/url", {{"url", "app://localhost/index.html"}});
  ASSERT_TRUE(nav.ok()) << nav.error();
  auto url = driver.command("GET", "/url");
  ASSERT_TRUE(url.ok()) << url.error();
  EXPECT_EQ(*url, "app://localhost/index.html");

  // Both outcomes end in done, so a rejected call comes back as an "err" entry rather than leaving
  // the command waiting. The accented letter and the nested array show that text and structure
  // survive both directions.
  auto round_trip = run_async(driver,
                              "window.__NOXAR__.invoke('echo', {text: 'hé', n: [1, 2]})"
                              ".then(v => done({ok: v}), e => done({err: String(e)}));");
  ASSERT_TRUE(round_trip.ok()) << round_trip.error();
  // The driver's JSON does not keep key order, so compare by key.
  EXPECT_EQ((*round_trip)["ok"]["text"], "hé") << round_trip->dump();
  EXPECT_EQ((*round_trip)["ok"]["n"], (JsonValue::array({1, 2})));

  auto rejected = run_async(driver,
                            "window.__NOXAR__.invoke('fail', {text: 'Invalid report ID'})"
                            ".then(v => done({ok: v}), e => done({err: String(e)}));");
  ASSERT_TRUE(rejected.ok()) << rejected.error();
  // An Error object would read "Error: Invalid report ID" through String, so equality also shows
  // that the page is given the bare text. The extra parentheses keep the comma inside the braces
  // from splitting the macro's arguments.
  EXPECT_EQ(*rejected, (JsonValue{{"err", "Invalid report ID"}}));

  // The listener is registered before the events are asked for, so that the first ones are not
  // missed. The script finishes on the fifth, and comparing the whole array checks their order as
  // well as their number.
  auto events = run_async(driver,
                          "const seen = [];"
                          "window.__NOXAR__.listen('game-lifecycle', e => {"
                          "  seen.push(e.payload.seq); if (seen.length === 5) done(seen); });"
                          "window.__NOXAR__.invoke('emit', {event: 'game-lifecycle', count: 5});");
  ASSERT_TRUE(events.ok()) << events.error();
  EXPECT_EQ(*events, (JsonValue::array({0, 1, 2, 3, 4})));

  // The embedded front end renders into its root element.
  auto rendered = run_async(driver,
                            "const poll = () => { const r = document.getElementById('root');"
                            "  if (r && r.childElementCount > 0) done([document.title,"
                            "    document.documentElement.lang]); else setTimeout(poll, 20); };"
                            "poll();");
  // The script looks again every 20 ms because the page can be loaded before its root has
  // children. A root that stays empty never reaches done and shows up here as a failed command.
  ASSERT_TRUE(rendered.ok()) << rendered.error();
  EXPECT_EQ(*rendered, (JsonValue::array({"Noxar Launcher", "en"})));

  // Ended explicitly so that a failure is reported; the destructor would discard it.
  const Status closed = driver.delete_session();
  EXPECT_TRUE(closed.ok()) << closed.error();
}

#ifdef NOXAR_LAUNCHER_EXE
// The launcher executable itself, with its real set-up and command table, in its own folders.
TEST(WebDriver, DrivesTheLauncherExecutable) {
  if (!std::filesystem::exists(kDriver)) GTEST_SKIP() << kDriver << " is not installed";
  // Declared before the driver, so it is destroyed after it: the folder's owner outlives the
  // driver process that was given these paths.
  const noxar_test::ScratchDir scratch;
  const std::filesystem::path& home = scratch.path();
  WebDriver driver;
  ASSERT_TRUE(
      driver
          .start(kDriver, {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
                           "XDG_CACHE_HOME=" + (home / "cache").string(),
                           "XDG_RUNTIME_DIR=" + home.string()})
          .ok());
  // The driver hands its environment on, so the launcher starts with the scratch folders in place
  // of the user's own.
  auto session = driver.new_session(NOXAR_LAUNCHER_EXE, {});
  ASSERT_TRUE(session.ok()) << session.error();
  auto nav = driver.command("POST", "/url", {{"url", "app://localhost/index.html"}});
  ASSERT_TRUE(nav.ok()) << nav.error();

  auto status = run_async(driver,
                          "window.__NOXAR__.invoke('game_launch_status')"
                          ".then(v => done({ok: v}), e => done({err: String(e)}));");
  ASSERT_TRUE(status.ok()) << status.error();
  // Nothing in this test starts a game, so the phase must still be the resting one.
  EXPECT_EQ((*status)["ok"]["phase"], "idle") << status->dump();
  // Differs from the command above only in its capital G: names are matched by case, and the
  // rejection repeats the name exactly as it was called.
  auto unknown = run_async(driver,
                           "window.__NOXAR__.invoke('Game_launch_status')"
                           ".then(v => done({ok: v}), e => done({err: String(e)}));");
  ASSERT_TRUE(unknown.ok()) << unknown.error();
  EXPECT_EQ(*unknown, (JsonValue{{"err", "command Game_launch_status not found"}}));

  const Status closed = driver.delete_session();
  EXPECT_TRUE(closed.ok()) << closed.error();
}
#endif

}  // namespace
}  // namespace noxar::shell::testing
