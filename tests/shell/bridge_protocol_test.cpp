/*
 * Pins the messages exchanged between the page and the native side, and the rules for which
 * addresses and assets are accepted. Incoming JSON is parsed into a message whose id is 0 when it
 * cannot be answered, and whose error is set when it can be answered but not carried out. Answers
 * and events travel the other way as scripts that call the page's receiver; receiver_argument
 * takes the JSON out again, so values are compared and not their spelling. Navigation and asset
 * lookup are checked with tables of accepted cases and near misses.
 */
#include "shell/bridge_protocol.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "shell/assets.hpp"
#include "shell/navigation.hpp"

namespace noxar::shell {
namespace {

// The JSON handed to the page's receiver by a script from answer_script / event_script.
JsonValue receiver_argument(const std::string& script) {
  // Only the receiver call and the closing ");" are assumed, so one helper serves answers and
  // events. From x._receive({"a":1}); it keeps {"a":1}, the final 2 in the length being the
  // closing bracket and semicolon.
  const std::string open = "._receive(";
  const auto start = script.find(open);
  EXPECT_NE(start, std::string::npos) << script;
  EXPECT_TRUE(script.ends_with(");")) << script;
  const std::string json =
      script.substr(start + open.size(), script.size() - start - open.size() - 2);
  // The bytes are read as unsigned: where char is signed, a byte such as 0xC3 would be negative
  // and pass the comparison.
  for (unsigned char c : json) EXPECT_LT(c, 0x80) << "non-ASCII in script";
  return JsonValue::parse(json);
}

TEST(BridgeProtocol, InvokeMessages) {
  // What one message must parse to. An id of 0 means the other expectations are not looked at, and
  // a non-empty error means that cmd and args are not.
  struct Case {
    std::string text;
    std::uint64_t id;
    const char* error;
    const char* cmd;
    JsonValue args;
  };
  // Absent and null args both become an empty object, while other values pass through unchanged.
  // The refused id 9007199254740992 is 2^53, one more than the largest integer JavaScript counts
  // as safe. A load is refused when it is missing, empty, not a string, 65 characters long, or
  // contains a blank or a non-ASCII letter.
  const Case cases[] = {
      {R"({"load":"a1","id":7,"cmd":"game_launch_status","args":{}})", 7, "", "game_launch_status",
       JsonValue::object()},
      {R"({"load":"a1","id":1,"cmd":"set_crash_capture","args":{"enabled":"true"}})", 1, "",
       "set_crash_capture", JsonValue{{"enabled", "true"}}},
      {R"({"load":"a1","id":2,"cmd":"x"})", 2, "", "x", JsonValue::object()},
      {R"({"load":"a1","id":3,"cmd":"x","args":null})", 3, "", "x", JsonValue::object()},
      // The dispatcher, not the bridge, judges arguments that are not an object.
      {R"({"load":"a1","id":4,"cmd":"x","args":[1,2]})", 4, "", "x", JsonValue::array({1, 2})},
      {R"({"load":"a1","id":5,"args":{}})", 5, "invalid command message: missing command name", "",
       nullptr},
      {R"({"load":"a1","id":6,"cmd":42})", 6, "invalid command message: missing command name", "",
       nullptr},
      // Without a usable id nothing can be answered.
      {R"({"load":"a1","cmd":"x"})", 0, "", "", nullptr},
      {R"({"load":"a1","id":0,"cmd":"x"})", 0, "", "", nullptr},
      {R"({"load":"a1","id":-1,"cmd":"x"})", 0, "", "", nullptr},
      {R"({"load":"a1","id":1.5,"cmd":"x"})", 0, "", "", nullptr},
      {R"({"load":"a1","id":"1","cmd":"x"})", 0, "", "", nullptr},
      {R"({"load":"a1","id":9007199254740992,"cmd":"x"})", 0, "", "", nullptr},
      // Nor without the page load it would go to.
      {R"({"id":1,"cmd":"x"})", 0, "", "", nullptr},
      {R"({"load":"","id":1,"cmd":"x"})", 0, "", "", nullptr},
      {R"({"load":7,"id":1,"cmd":"x"})", 0, "", "", nullptr},
      {R"({"load":"a b","id":1,"cmd":"x"})", 0, "", "", nullptr},
      {R"({"load":"\u00e9","id":1,"cmd":"x"})", 0, "", "", nullptr},
      {R"({"load":")" + std::string(65, 'f') + R"(","id":1,"cmd":"x"})", 0, "", "", nullptr},
      {R"([1,"x",{}])", 0, "", "", nullptr},
      {"not json", 0, "", "", nullptr},
      {"", 0, "", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const IncomingMessage in = parse_invoke_message(c.text);
    EXPECT_EQ(in.id, c.id);
    // The remaining columns of such rows are fillers, since nobody could be told about the
    // message.
    if (c.id == 0) continue;
    EXPECT_EQ(in.load, "a1");
    EXPECT_EQ(in.error, c.error);
    if (!in.error.empty()) continue;
    EXPECT_EQ(in.cmd, c.cmd);
    EXPECT_EQ(in.args, c.args);
  }
}

TEST(BridgeProtocol, OpenMessages) {
  IncomingMessage in = parse_open_message(R"({"load":"9f","id":3,"url":"https://x"})");
  EXPECT_EQ(in.id, 3u);
  EXPECT_EQ(in.load, "9f");
  EXPECT_EQ(in.error, "");
  EXPECT_EQ(in.url, "https://x");
  in = parse_open_message(R"({"load":"9f","id":4,"url":null})");
  // The id is kept next to the error so that the page's call can still be answered. In the two
  // messages below the id or the load is missing, and the id comes out as 0.
  EXPECT_EQ(in.id, 4u);
  EXPECT_EQ(in.error, "invalid open message: missing address");
  EXPECT_EQ(parse_open_message(R"({"load":"9f","url":"https://x"})").id, 0u);
  EXPECT_EQ(parse_open_message(R"({"id":5,"url":"https://x"})").id, 0u);
}

TEST(BridgeProtocol, AnswersAndEventsReachTheReceiverIntact) {
  // A success carries "result" even when it is null, and a failure carries "error" in its place,
  // so the page can tell the two apart by "ok" alone.
  EXPECT_EQ(receiver_argument(answer_script("c0", 12, Outcome{true, JsonValue{{"phase", "idle"}}})),
            (JsonValue{{"load", "c0"}, {"id", 12}, {"ok", true}, {"result", {{"phase", "idle"}}}}));
  EXPECT_EQ(receiver_argument(answer_script("c0", 13, Outcome{true, nullptr})),
            (JsonValue{{"load", "c0"}, {"id", 13}, {"ok", true}, {"result", nullptr}}));
  EXPECT_EQ(receiver_argument(answer_script("c1", 14, Outcome{false, "Report not found"})),
            (JsonValue{{"load", "c1"}, {"id", 14}, {"ok", false}, {"error", "Report not found"}}));

  // Text that could end the script early, line separators and non-ASCII stay data.
  const std::string tricky = "</script>\");alert(1);//\u2028\u00e9\n";
  EXPECT_EQ(receiver_argument(event_script("game-lifecycle", JsonValue{{"t", tricky}})),
            (JsonValue{{"event", "game-lifecycle"}, {"payload", {{"t", tricky}}}}));
  EXPECT_EQ(receiver_argument(event_script("crash-reports-updated", nullptr)),
            (JsonValue{{"event", "crash-reports-updated"}, {"payload", nullptr}}));
  // An event of one command's work names the page load that asked.
  EXPECT_EQ(receiver_argument(event_script("server-preparation", 1, "c2")),
            (JsonValue{{"load", "c2"}, {"event", "server-preparation"}, {"payload", 1}}));

  // Broken UTF-8 must not stop the answer from reaching the page.
  const JsonValue got = receiver_argument(answer_script("c0", 15, Outcome{false, "bad \xff byte"}));
  // Only the broken byte is replaced, by one U+FFFD; the text around it stays readable.
  EXPECT_EQ(got["error"], "bad \xef\xbf\xbd byte");
}

TEST(Navigation, OnlyTheAppOriginIsAnAppAddress) {
  const std::pair<const char*, bool> cases[] = {
      {"app://localhost/index.html", true},
      {"app://localhost/", true},
      {"app://localhost", true},
      {"app://localhost/flags/de.svg?x#y", true},
      {"app://localhost.evil/", false},
      {"app://localhost@evil/", false},
      {"app://localhost:8080/", false},
      {"app://other/", false},
      {"https://localhost/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& [uri, expected] : cases) EXPECT_EQ(is_app_address(uri), expected) << uri;

  // The window itself only ever shows its own origin; a new window is never made, and only web
  // addresses leave for the system browser.
  using enum NavigationVerdict;
  // The flag says whether a new window was asked for. It reverses the outcome for web addresses:
  // refused in the window itself, passed to the browser otherwise. The app's own address is
  // refused as a new window.
  const std::tuple<const char*, bool, NavigationVerdict> verdicts[] = {
      {"app://localhost/index.html", false, kAllow},
      {"app://localhost.evil/", false, kRefuse},
      {"https://example.org/", false, kRefuse},
      {"file:///etc/passwd", false, kRefuse},
      {"about:blank", false, kRefuse},
      {"https://example.org/", true, kOpenInBrowser},
      {"http://x", true, kOpenInBrowser},
      {"app://localhost/index.html", true, kRefuse},
      {"mailto:a@b", true, kRefuse},
      {"https://", true, kRefuse},
  };
  for (const auto& [uri, new_window, verdict] : verdicts)
    EXPECT_EQ(navigation_verdict(uri, new_window), verdict) << uri << " new window " << new_window;

  // Once a page is shown, the view loads no other: only a move within the same document and a
  // reload of the shown address.
  const std::tuple<const char*, const char*, bool, NavigationVerdict> after_load[] = {
      {"app://localhost/index.html", "app://localhost/index.html", true, kAllow},
      {"app://localhost/index.html", "app://localhost/index.html", false, kRefuse},
      {"app://localhost/index.html?dropped", "app://localhost/index.html", false, kRefuse},
      {"app://localhost/index.html?dropped", "app://localhost/index.html", true, kRefuse},
      {"app://localhost/", "app://localhost/index.html", false, kRefuse},
      {"app://localhost/index.html#servers", "app://localhost/index.html", false, kAllow},
      {"app://localhost/index.html#b", "app://localhost/index.html#a", false, kAllow},
      {"app://localhost/index.html", "app://localhost/index.html#a", false, kRefuse},
      {"app://localhost/other.html#a", "app://localhost/index.html", false, kRefuse},
      {"https://example.org/#a", "https://example.org/", false, kRefuse},
      {"https://example.org/", "https://example.org/", true, kRefuse},
      {"app://localhost/index.html#a", "", false, kRefuse},
  };
  // The columns are the requested address, the shown one and whether it is a reload. A reload must
  // match the shown address exactly. Otherwise the request needs a fragment and must equal the
  // shown address up to "#": going from "#a" to "#b" is allowed, but dropping "#a" is refused. An
  // empty shown address matches nothing.
  for (const auto& [uri, shown, reload, verdict] : after_load)
    EXPECT_EQ(navigation_verdict(uri, false, shown, reload), verdict)
        << uri << " over " << shown << " reload " << reload;
  // A page already shown does not change the verdict on new windows.
  EXPECT_EQ(navigation_verdict("https://example.org/", true, "app://localhost/index.html"),
            kOpenInBrowser);
  // The leading slash is optional, and both forms give exactly one slash after the host.
  EXPECT_EQ(app_address("index.html"), "app://localhost/index.html");
  EXPECT_EQ(app_address("/flags/de.svg"), "app://localhost/flags/de.svg");
}

TEST(AssetTable, FindsExactPathsOnly) {
  static const std::uint8_t bytes[] = {1};
  const EmbeddedAsset table[] = {
      {"/assets/a.js", "text/javascript", bytes, 1},
      {"/flags/de.svg", "image/svg+xml", bytes, 1},
      {"/index.html", "text/html", bytes, 1},
  };
  // Compares pointers: the lookup must return the table's own entry, not an equal one.
  for (const auto& asset : table) EXPECT_EQ(find_asset(table, asset.path), &asset);
  // Near misses: a cut-off name, a trailing slash, a missing leading slash and bare folders. The
  // empty path sorts before each entry and "/zzz" after them all, so both ends of the table are
  // tried.
  for (const char* missing :
       {"/", "", "/index.htm", "/index.html/", "index.html", "/flags", "/zzz", "/assets"})
    EXPECT_EQ(find_asset(table, missing), nullptr) << missing;
}

}  // namespace
}  // namespace noxar::shell
