/*
 * Drives a real shell window and its WebKit page inside the test process and checks what the page,
 * the commands and the window system see. The fixture builds the shell with handlers that write
 * into vectors; the tests act through run_js or GTK and compare those records. GTK and WebKit
 * report back while the main loop turns, so the tests wait with run_until or shell_->run() and not
 * by sleeping. Helpers log navigation decisions, reload the page, send a right click and read the
 * web process's environment from /proc. The ShellBuild tests make their own shells, since they
 * need other handlers or variables.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/deadline.hpp"
#include "harness.hpp"

namespace noxar::shell::testing {
namespace {

// Builds one shell per test and records what its handlers report. The handlers capture `this`, and
// members are destroyed in reverse order of declaration: shell_ stands after the records, so a
// callback during its teardown still finds them alive. Keep that order when adding a record.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Handlers handlers;
    handlers.command = [this](App& app, CommandMessage m) { commands_(app, std::move(m)); };
    handlers.window_event = [this](App&, std::string_view label, WindowEvent e) {
      // The label goes in front, so closing the main window reads "main close" and then "main
      // destroyed"; other window events are left out to keep the expected lists short.
      if (e == WindowEvent::CloseRequested) lifecycle_.push_back(std::string(label) + " close");
      if (e == WindowEvent::Destroyed) lifecycle_.push_back(std::string(label) + " destroyed");
    };
    handlers.run_event = [this](App&, RunEvent e) {
      if (e == RunEvent::ExitRequested) lifecycle_.push_back("exit requested");
      if (e == RunEvent::Exit) lifecycle_.push_back("exit");
    };
    auto built = Shell::build(test_config(), embedded_assets(), std::move(handlers),
                              [this](const std::string& url) {
                                opened_.push_back(url);
                                return true;
                              });
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use shell_ and
    // view_ without checking them again.
    ASSERT_TRUE(built.ok()) << built.error();
    shell_ = std::move(built).value();
    view_ = shell_->main_view();
    ASSERT_TRUE(wait_for_page(view_));
  }

  TestCommands commands_;
  std::vector<std::string> lifecycle_;
  std::vector<std::string> opened_;
  std::unique_ptr<Shell> shell_;
  // Borrowed from the shell and read once, so it goes stale when the window is destroyed; a test
  // that has ended the loop must not use it any more.
  WebKitWebView* view_ = nullptr;
};

// The navigations the view decided on and the loads it began, while it lives.
class NavigationLog {
 public:
  explicit NavigationLog(WebKitWebView* view) : view_(view) {
    signal_ = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    // An emission hook runs before the connected handlers. A navigation is therefore logged even
    // when a handler connected earlier ends the emission by returning TRUE, which would keep a
    // handler connected here from being called.
    hook_ = g_signal_add_emission_hook(
        signal_, 0,
        +[](GSignalInvocationHint*, guint, const GValue* params, gpointer data) -> gboolean {
          // params[0] is the web view that emits, so the signal's own arguments start at 1: the
          // decision, then its type.
          const auto type = static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&params[2]));
          // A response decision is of another class and does not fit the cast below. TRUE keeps
          // the hook installed; FALSE would remove it after this emission.
          if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return TRUE;
          auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&params[1]));
          WebKitNavigationAction* action =
              webkit_navigation_policy_decision_get_navigation_action(decision);
          static_cast<NavigationLog*>(data)->decided.push_back(
              webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
          return TRUE;
        },
        this, nullptr);
    changed_ = g_signal_connect(
        view, "load-changed",
        G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent e, gpointer data) {
          if (e == WEBKIT_LOAD_STARTED || e == WEBKIT_LOAD_COMMITTED || e == WEBKIT_LOAD_FINISHED)
            static_cast<NavigationLog*>(data)->loads.push_back(webkit_web_view_get_uri(view));
        }),
        this);
  }
  ~NavigationLog() {
    // Both callbacks hold a pointer to this object and have to go before it does. The view must
    // still be alive here, so a log belongs in a scope that ends before the window does.
    g_signal_remove_emission_hook(signal_, hook_);
    g_signal_handler_disconnect(view_, changed_);
  }
  NavigationLog(const NavigationLog&) = delete;
  NavigationLog& operator=(const NavigationLog&) = delete;

  std::vector<std::string> decided;
  std::vector<std::string> loads;

 private:
  WebKitWebView* view_;
  guint signal_ = 0;
  gulong hook_ = 0;
  gulong changed_ = 0;
};

TEST_F(WindowTest, CommandRoundTrip) {
  EXPECT_EQ(run_js(view_, "return await window.__NOXAR__.invoke('echo', {a: [1, 'x'], b: null})"),
            (JsonValue{{"a", {1, "x"}}, {"b", nullptr}}));
  // Left-out arguments reach the command as an empty object, not as null.
  EXPECT_EQ(run_js(view_, "return await window.__NOXAR__.invoke('echo')"), JsonValue::object());
  // run_js reports a script exception as {"thrown": text}, so a rejected invoke can be compared
  // like any other value.
  EXPECT_EQ(
      run_js(view_, "return await window.__NOXAR__.invoke('fail', {text: 'Report not found'})"),
      (JsonValue{{"thrown", "Report not found"}}));
  EXPECT_EQ(run_js(view_, "return await window.__NOXAR__.invoke('nope', {})"),
            (JsonValue{{"thrown", "command nope not found"}}));
  // Answered from a worker thread; several calls in flight resolve each with its own value.
  EXPECT_EQ(run_js(view_,
                   "const b = window.__NOXAR__;"
                   "return await Promise.all([1, 2, 3].map(n => b.invoke('later', {n})));"),
            (JsonValue::array({{{"n", 1}}, {{"n", 2}}, {{"n", 3}}})));
  // Commands run on the thread that turns the loop, which is the test's own, even when the answer
  // is given elsewhere.
  for (auto id : commands_.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(WindowTest, BridgeIsOneFrozenGlobal) {
  // Writing to a read-only property throws in strict code and is ignored in other code. The try
  // blocks accept both, and the result only has to show that neither write changed anything.
  EXPECT_EQ(run_js(view_,
                   "const b = window.__NOXAR__;"
                   "try { window.__NOXAR__ = {}; } catch (e) {}"
                   "try { b.invoke = null; } catch (e) {}"
                   "return [Object.isFrozen(b), window.__NOXAR__ === b, typeof b.invoke,"
                   " Object.keys(b).sort()];"),
            (JsonValue::array({true, true, "function", {"invoke", "listen", "open"}})));
}

TEST_F(WindowTest, WorkerEventsReachListenersInOrder) {
  // The 'other' listener is taken off before its events are sent, so its counter has to stay 0.
  // The script does not count on the events having come when invoke resolves: it polls up to 2000
  // times for 10 ms, about 20 seconds, and stops as soon as 50 were seen.
  JsonValue got = run_js(view_,
                         "const b = window.__NOXAR__;"
                         "const seen = [];"
                         "const off = b.listen('tick', e => seen.push([e.event, e.payload.seq]));"
                         "let stopped = 0;"
                         "const offOther = b.listen('other', () => stopped++);"
                         "offOther();"
                         "await b.invoke('emit', {event: 'tick', count: 50});"
                         "await b.invoke('emit', {event: 'other', count: 3});"
                         "for (let i = 0; i < 2000 && seen.length < 50; i++)"
                         "  await new Promise(r => setTimeout(r, 10));"
                         "off();"
                         "return {seen, stopped};");
  ASSERT_TRUE(got.contains("seen")) << got.dump();
  ASSERT_EQ(got["seen"].size(), 50u);
  // Order is checked through the payload: entry i must carry seq i, from ["tick", 0] to ["tick",
  // 49].
  for (int i = 0; i < 50; ++i) EXPECT_EQ(got["seen"][i], (JsonValue::array({"tick", i})));
  EXPECT_EQ(got["stopped"], 0);
}

TEST_F(WindowTest, OnlyWebAddressesLeaveTheWindow) {
  EXPECT_EQ(run_js(view_, "return await window.__NOXAR__.open('https://example.org/a')"), nullptr);
  for (const char* refused : {"mailto:a@b", "file:///etc/passwd", "http://", "javascript:1"}) {
    const JsonValue got =
        run_js(view_, "return await window.__NOXAR__.open(" + JsonValue(refused).dump() + ")");
    EXPECT_TRUE(got.contains("thrown")) << refused;
  }
  // A new window is never made: web addresses go to the browser, the rest nowhere. (Scripts
  // may open windows here so that no click is needed to ask for one.)
  webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view_),
                                                                TRUE);
  run_js(view_, "window.open('https://example.org/b'); window.open('file:///etc/passwd');");
  // Two, because open() above has already recorded the address ending in /a; window.open adds the
  // one ending in /b. The result is not checked here, as the comparison that follows fails if the
  // second is absent.
  run_until([&] { return opened_.size() >= 2; }, std::chrono::seconds(5));
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://example.org/a", "https://example.org/b"}));

  // The page itself stays: neither a foreign address nor another load of its own origin (a
  // link, an address dropped from another program, its own address again) replaces it; a move
  // within the document loads nothing.
  run_js(view_, "window.kept = 'this page'; return null;");
  // Created only now, so that its lists start empty and the window.open requests above are not
  // counted.
  NavigationLog log(view_);
  run_js(view_, "location.href = 'https://example.org/c';");
  // Each request is waited for before the next is made, since a new navigation can replace one
  // that is still pending and its decision might then not be logged.
  EXPECT_TRUE(run_until([&] { return log.decided.size() >= 1; }));
  run_js(view_, "location.href = 'app://localhost/index.html?after';");
  EXPECT_TRUE(run_until([&] { return log.decided.size() >= 2; }));
  webkit_web_view_load_uri(view_, "app://localhost/index.html?dropped");
  EXPECT_TRUE(run_until([&] { return log.decided.size() >= 3; }));
  webkit_web_view_load_uri(view_, "app://localhost/index.html");
  EXPECT_TRUE(run_until([&] { return log.decided.size() >= 4; }));
  // A change of the fragment stays within the document, so the script goes on running and can
  // return the new hash.
  EXPECT_EQ(run_js(view_, "location.hash = 'servers'; return location.hash;"), "#servers");
  // Only the first four entries are compared; a decision logged for the fragment change would come
  // after them.
  EXPECT_EQ(std::vector<std::string>(log.decided.begin(), log.decided.begin() + 4),
            (std::vector<std::string>{"https://example.org/c", "app://localhost/index.html?after",
                                      "app://localhost/index.html?dropped",
                                      "app://localhost/index.html"}));
  // The view reports a load once its navigation was let through, so an empty list shows that all
  // four requests ended at the decision.
  EXPECT_EQ(log.loads, std::vector<std::string>{});
  EXPECT_EQ(run_js(view_, "return [location.origin, location.pathname, location.search, window.kept]"),
            (JsonValue::array({"app://localhost", "/index.html", "", "this page"})));
  // Still the two from before: setting location.href to a web address is refused without handing
  // it to the browser, unlike window.open.
  EXPECT_EQ(opened_.size(), 2u);
}

TEST_F(WindowTest, ClosingRunsTheLifecycleInOrderAndDropsLateReplies) {
  // The promise is not awaited: 'hold' stays unanswered until the test answers it, and run_js
  // would wait for it in vain.
  run_js(view_, "window.__NOXAR__.invoke('hold', {}); return null;");
  ASSERT_TRUE(run_until([&] { return !commands_.held.empty(); }));
  // GTK only schedules the delete event here; it is handled once run() turns the loop.
  gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view_))));
  EXPECT_EQ(shell_->run(), 0);
  EXPECT_EQ(lifecycle_,
            (std::vector<std::string>{"main close", "main destroyed", "exit requested", "exit"}));
  EXPECT_EQ(shell_->main_view(), nullptr);
  // The page is gone: the answer is dropped, not delivered into freed memory.
  commands_.held.front().reply.ok(1);
  // The reply counts as answered although nobody is left to receive the value.
  EXPECT_TRUE(commands_.held.front().reply.answered());
  // Turns the loop so that a delivery queued by the late answer would run within this test. The
  // limit of 100 keeps a source that is always ready from holding the test for ever.
  for (int i = 0; i < 100 && g_main_context_pending(nullptr); ++i)
    g_main_context_iteration(nullptr, FALSE);
}

// Reloads the page and runs the loop until the new one has loaded.
void reload_page(WebKitWebView* view) {
  int finished = 0;
  const gulong id = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(data);
      }),
      &finished);
  webkit_web_view_reload(view);
  EXPECT_TRUE(run_until([&] { return finished > 0; }));
  // The handler points at the local counter, so it must be gone before this function returns.
  g_signal_handler_disconnect(view, id);
}

// A page reloaded while its calls run (the engine's menu or a key can do it): the late answers
// and the events of the old page's work are its own, never the new page's, whose ids start
// again at 1 and whose calls are in flight at the same moment.
TEST_F(WindowTest, AnswersAndEventsReachOnlyThePageLoadThatAsked) {
  run_js(view_,
         "for (let n = 0; n < 30; n++) window.__NOXAR__.invoke('hold', {old: n}); return null;");
  ASSERT_TRUE(run_until([&] { return commands_.held.size() == 30; }));
  reload_page(view_);
  // The 120 new calls are more than the 30 old ones, so each old id is in use again. An old answer
  // matched by its id alone would settle a new call and show up as {old: n} in window.calls. The
  // catch turns a rejection into a value, so that one failed call does not hide the others.
  run_js(view_,
         "const b = window.__NOXAR__; window.heard = [];"
         "b.listen('tick', e => window.heard.push(e.payload));"
         "window.calls = Promise.all(Array.from({length: 120}, (_, n) =>"
         "  b.invoke('hold', {n}).catch(e => ({error: String(e)}))));"
         "return null;");
  // 30 old calls and 120 new ones. The indices are used as the border below: 0 to 29 belong to the
  // old page, 30 to 149 to the new one.
  ASSERT_TRUE(run_until([&] { return commands_.held.size() == 150; }));

  // The old page's work ends now, then the new page's, last call first; an event that no
  // command sent is for any page.
  auto& held = commands_.held;
  for (std::size_t i = 0; i < 30; ++i) {
    // The app handle kept with a call is bound to the page load that made the call, so this event
    // must not be heard by the new page, although it listens for 'tick'.
    held[i].app.emit("tick", held[i].args);
    held[i].reply.ok(held[i].args);
  }
  shell_->app().emit("tick", JsonValue{{"to", "every page"}});
  JsonValue expected_heard = JsonValue::array({{{"to", "every page"}}});
  // The comparison comes before the decrement: i starts at 150 and the body runs with 149 down to
  // 30, which answers n = 119 first and n = 0 last.
  for (std::size_t i = held.size(); i-- > 30;) {
    held[i].app.emit("tick", held[i].args);
    expected_heard.push_back(held[i].args);
    held[i].reply.ok(held[i].args);
  }
  // Each event was sent before the answer to the same call, so once all calls have settled the
  // last event has been heard too. The calls come back in the order they were made, because
  // Promise.all keeps it, while the events come in the order they were sent.
  const JsonValue got = run_js(view_, "return [await window.calls, window.heard];");
  ASSERT_TRUE(got.is_array()) << got.dump();
  JsonValue expected_calls = JsonValue::array();
  for (int n = 0; n < 120; ++n) expected_calls.push_back({{"n", n}});
  EXPECT_EQ(got[0], expected_calls);
  EXPECT_EQ(got[1], expected_heard);
}

// What the engine's own menu offers at a point of the page: nullopt when it shows none.
std::optional<std::vector<WebKitContextMenuAction>> right_click(WebKitWebView* view, double x,
                                                                double y) {
  struct Seen {
    int asked = 0;
    // Filled by the handler below only if the emission gets that far. An empty optional therefore
    // means that the window suppressed the menu, while an empty vector would be a menu without
    // items.
    std::optional<std::vector<WebKitContextMenuAction>> offered;
  } seen;
  const guint signal = g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW);
  const gulong hook = g_signal_add_emission_hook(
      signal, 0,
      +[](GSignalInvocationHint*, guint, const GValue*, gpointer data) -> gboolean {
        // The hook counts the request even when the window's handler ends the emission, which is
        // what tells "suppressed" from "never asked".
        ++static_cast<Seen*>(data)->asked;
        return TRUE;
      },
      &seen, nullptr);
  // After the window's own handler: what it left, kept from showing.
  const gulong handler = g_signal_connect(
      view, "context-menu",
      G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                     gpointer data) -> gboolean {
        std::vector<WebKitContextMenuAction> actions;
        for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next)
          actions.push_back(webkit_context_menu_item_get_stock_action(
              static_cast<WebKitContextMenuItem*>(it->data)));
        static_cast<Seen*>(data)->offered = std::move(actions);
        return TRUE;
      }),
      &seen);
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free releases the event's window, so the event needs a reference of its own;
    // without it the view's window would lose one with each event.
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.button = 3;
    // An event made by hand carries no device, and GDK expects one on button events.
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  // A page without a menu answers nothing more; a round trip to it shows it has seen the click.
  run_until([&] { return seen.asked > 0; }, std::chrono::seconds(5));
  // Hook and handler both write into the local `seen`, so they are removed before it goes out of
  // scope.
  g_signal_handler_disconnect(view, handler);
  g_signal_remove_emission_hook(signal, hook);
  EXPECT_EQ(seen.asked, 1) << "no context menu was asked for at " << x << "," << y;
  return seen.offered;
}

// A right click never offers Back, Forward, Stop or Reload (another page would start under the
// running one); a text field keeps its editing.
TEST_F(WindowTest, RightClickOffersOnlyEditing) {
  // Puts known content at known coordinates, above whatever the page shows. With a padding of 10
  // the text field starts at (10, 10), so the click at (30, 20) lands inside it; the second box
  // starts at y = 100, and the clicks at 125 and 165 go to its paragraph and its link.
  run_js(view_,
         "const place = (html, top) => { const box = document.createElement('div');"
         "  box.innerHTML = html; box.style.cssText = 'position:fixed;left:0;top:' + top +"
         "    'px;z-index:2147483647;background:#fff;padding:10px';"
         "  document.documentElement.append(box); };"
         "place('<input id=\"edit\" value=\"some text\">', 0);"
         "place('<p>Plain text</p><a href=\"https://example.org/\">a link</a>', 100);"
         "return null;");
  const auto plain = right_click(view_, 20, 125);
  // The message is evaluated only if the check fails, which is when the optional holds a value to
  // take the size of.
  EXPECT_FALSE(plain.has_value()) << plain->size() << " items offered";
  const auto link = right_click(view_, 20, 165);
  EXPECT_FALSE(link.has_value()) << link->size() << " items offered";

  const auto field = right_click(view_, 30, 20);
  ASSERT_TRUE(field.has_value());
  for (WebKitContextMenuAction wanted :
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE})
    EXPECT_NE(std::find(field->begin(), field->end(), wanted), field->end()) << wanted;
  for (WebKitContextMenuAction refused :
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT})
    EXPECT_EQ(std::find(field->begin(), field->end(), refused), field->end()) << refused;
}

TEST_F(WindowTest, ExitFromAWorkerEndsTheLoop) {
  // The request is made and the thread joined before the loop starts, so the shell has to keep it
  // until run(). The worker holds its own copy of the app handle.
  std::thread exiting([app = shell_->app()] { app.exit(); });
  noxar_test::join_within(exiting, "the exiting thread");
  EXPECT_EQ(shell_->run(), 0);
  // No "main close" here: exit() destroys the window without asking it to close first.
  EXPECT_EQ(lifecycle_, (std::vector<std::string>{"main destroyed", "exit requested", "exit"}));
}

TEST_F(WindowTest, OpensCentredAndKeepsItsMinimumSize) {
  GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view_)));
  EXPECT_STREQ(gtk_window_get_title(window), "Noxar Launcher");
  EXPECT_TRUE(gtk_window_get_resizable(window));
  gint width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 820);
  // Without a window manager (Xvfb) the window sits exactly where it was placed.
  GdkRectangle screen{};
  gdk_monitor_get_geometry(
      gdk_display_get_monitor_at_window(gdk_display_get_default(),
                                        gtk_widget_get_window(GTK_WIDGET(window))),
      &screen);
  gint x = 0, y = 0;
  gtk_window_get_position(window, &x, &y);
  // A smaller screen cannot hold the window, so the position is checked only where it fits. On a
  // 1920 by 1080 monitor at the origin, x is (1920 - 1280) / 2 = 320 and y is (1080 - 820) / 2 =
  // 130.
  if (screen.width >= 1280 && screen.height >= 820) {
    EXPECT_EQ(x, screen.x + (screen.width - 1280) / 2);
    EXPECT_EQ(y, screen.y + (screen.height - 820) / 2);
  }

  // Asks for less than the minimum in both directions, so the size has to stop at 860 by 620. The
  // resize takes effect through the loop, hence the wait for the width to change.
  gtk_window_resize(window, 200, 100);
  ASSERT_TRUE(run_until([&] {
    gtk_window_get_size(window, &width, &height);
    return width < 1280;
  }));
  EXPECT_EQ(width, 860);
  EXPECT_EQ(height, 620);
  GList* icons = gtk_window_get_icon_list(window);
  ASSERT_NE(icons, nullptr);
  auto* icon = GDK_PIXBUF(icons->data);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 48);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 48);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
  // Frees only the list; the icons in it still belong to the window.
  g_list_free(icons);
}

// The environment of the web process this test program started last, as NAME=value lines.
std::optional<std::string> newest_web_process_environment() {
  // Looks through /proc for direct children of this process with the web process's name and keeps
  // the one with the latest start time. The result is empty when there is none.
  std::optional<std::string> found;
  unsigned long long newest = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // The kernel cuts command names to 15 characters, so the last "s" of WebKitWebProcess is
    // missing. A process that ended since the directory was read gives no line and is passed over.
    if (!std::getline(stat, line) || line.find("(WebKitWebProces)") == std::string::npos) continue;
    // The name may itself hold spaces or parentheses, so the fields are counted from the last ')',
    // skipping it and the space after it.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    std::vector<std::string> after_name;
    while (fields >> field) after_name.push_back(field);
    // After the name: state, parent and, 19 fields on, the start time.
    if (after_name.size() < 20 || std::stol(after_name[1]) != ::getpid()) continue;
    const unsigned long long started = std::stoull(after_name[19]);
    if (found && started < newest) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(environ)), {});
    for (char& c : text)
      if (c == '\0') c = '\n';
    // With a newline in front and each terminating NUL turned into one, each variable, the first
    // included, can be searched for as "\nNAME=value\n", which does not match a part of a longer
    // name or value.
    found = "\n" + text;
    newest = started;
  }
  return found;
}

// Tile painting on the CPU and script without JIT, unless the user chose otherwise.
TEST(ShellBuild, WebProcessStartsWithItsMemoryDefaultsUnlessTheUserChose) {
  struct Case {
    const char* name;
    const char* user_value;  // nullptr: not set
    const char* expected;
  };
  const Case cases[] = {{"WEBKIT_SKIA_GPU_PAINTING_THREADS", nullptr, "0"},
                        {"WEBKIT_SKIA_GPU_PAINTING_THREADS", "2", "2"},
                        {"JSC_useJIT", nullptr, "false"},
                        {"JSC_useJIT", "true", "true"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " set to " + (c.user_value ? c.user_value : "nothing"));
    // Has to happen before the build, because a process gets its environment when it is started.
    if (c.user_value)
      ::setenv(c.name, c.user_value, 1);
    else
      ::unsetenv(c.name);
    auto built = Shell::build(test_config(), embedded_assets(), Handlers{});
    ASSERT_TRUE(built.ok()) << built.error();
    ASSERT_TRUE(wait_for_page((*built)->main_view()));
    // The shell of the previous case is destroyed at the end of its turn, but its web process may
    // take longer to end; taking the newest one avoids reading that one's environment.
    const auto environment = newest_web_process_environment();
    ASSERT_TRUE(environment.has_value());
    const std::string line = std::string("\n") + c.name + "=" + c.expected + "\n";
    EXPECT_NE(environment->find(line), std::string::npos);
    // What the launcher starts itself (the game, a browser) gets only what the user set.
    const char* own = ::getenv(c.name);
    // Compared as optionals, so that a variable left unset differs from one set to an empty text.
    EXPECT_EQ(own ? std::optional<std::string>(own) : std::nullopt,
              c.user_value ? std::optional<std::string>(c.user_value) : std::nullopt);
    ::unsetenv(c.name);
  }
}

TEST(ShellBuild, FailingSetupEndsStartUp) {
  bool window_existed = false;
  Handlers handlers;
  // Setup runs after the window was made, and its failure must still end the start with a message
  // and a code other than 0. The references to locals hold because run_shell returns before they
  // go.
  handlers.setup = [&](App&) -> Status {
    GList* windows = gtk_window_list_toplevels();
    window_existed = windows != nullptr;
    g_list_free(windows);
    return fail("Another launcher instance is running");
  };
  ::testing::internal::CaptureStderr();
  const int code = run_shell(test_config(), embedded_assets(), std::move(handlers));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(code, 0);
  EXPECT_TRUE(window_existed);
  EXPECT_NE(err.find("error while building Noxar Launcher: Another launcher instance is running"),
            std::string::npos)
      << err;
}

}  // namespace
}  // namespace noxar::shell::testing
