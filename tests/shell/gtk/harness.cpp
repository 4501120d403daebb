/*
 * Serves page commands with canned replies and drives WebKit's asynchronous work by iterating the
 * default GLib main context on the calling thread. run_until is the base of the waiting:
 * wait_for_page and run_js hook up a callback that sets a local variable, then run the loop until
 * it is set. Worker threads answer late or emit events, and are joined when the TestCommands is
 * destroyed. run_child_shell gives the same commands to a shell that runs until its window closes.
 */
#include "harness.hpp"

#include <webkit2/webkit2.h>

#include <optional>

#include "fakes/deadline.hpp"

namespace noxar::shell::testing {

// The workers must be joined before the vector goes, since destroying a joinable std::thread ends
// the program.
TestCommands::~TestCommands() {
  for (auto& w : workers) noxar_test::join_within(w, "a command's worker");
}

void TestCommands::operator()(App& app, CommandMessage message) {
  threads.push_back(std::this_thread::get_id());
  const std::string& name = message.name;
  if (name == "echo") return message.reply.ok(message.args);
  if (name == "fail") return message.reply.err(message.args.value("text", std::string("failed")));
  if (name == "later") {
    // The worker keeps its own copies, because message is gone once this call returns.
    workers.emplace_back([reply = message.reply, args = message.args] { reply.ok(args); });
    return;
  }
  if (name == "emit") {
    const std::string event = message.args.value("event", std::string("tick"));
    const int count = message.args.value("count", 1);
    // The reply goes out before the worker exists, so it precedes the events; count 3 then emits
    // seq 0, 1 and 2.
    message.reply.ok(nullptr);
    workers.emplace_back([app, event, count] {
      for (int i = 0; i < count; ++i) app.emit(event, JsonValue{{"seq", i}});
    });
    return;
  }
  if (name == "hold") return held.push_back(Held{message.reply, app, message.args});
  if (name == "game_launch_status")
    return message.reply.ok(JsonValue{{"operationId", nullptr},
                                      {"phase", "idle"},
                                      {"pid", nullptr},
                                      {"elapsedSeconds", 0},
                                      {"diagnosticsPath", "/tmp/launcher.log"}});
  message.reply.err(command_not_found_text(name));
}

WindowConfig test_config() {
  WindowConfig config = launcher_window_config();
  config.website_data = WebsiteData::Ephemeral;
  return config;
}

bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Wakes the blocking iteration now and then so the deadline is seen.
  const guint tick = g_timeout_add(
      50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  // Asked once more, so a condition met by the last iteration counts even when the deadline has
  // passed.
  return done();
}

bool wait_for_page(WebKitWebView* view) {
  // A page that finished earlier sends no further signal, so the present state is read first; a
  // null URI means nothing was loaded yet, although the view is not loading either.
  bool finished = !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view) != nullptr;
  const gulong id = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
      }),
      &finished);
  const bool ok = run_until([&] { return finished; });
  // The handler points at the local `finished`, so it must not outlive this call.
  g_signal_handler_disconnect(view, id);
  return ok;
}

JsonValue run_js(WebKitWebView* view, const std::string& body) {
  struct Pending {
    std::optional<JsonValue> result;
  } pending;
  // The script hands back JSON text: "return 1 + 1;" gives "2". undefined becomes null first,
  // because JSON.stringify(undefined) yields no text.
  const std::string wrapped =
      "try { const v = await (async () => { " + body +
      " })(); return JSON.stringify(v === undefined ? null : v); }"
      " catch (e) { return JSON.stringify({thrown: String(e && e.message !== undefined ? "
      "e.message : e)}); }";
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), res, &error);
        if (!value) {
          p->result = JsonValue{{"thrown", error ? error->message : "unknown"}};
          if (error) g_error_free(error);
          return;
        }
        char* text = jsc_value_to_string(value);
        p->result = JsonValue::parse(text ? text : "null", nullptr, false);
        g_free(text);
        g_object_unref(value);
      },
      &pending);
  if (!run_until([&] { return pending.result.has_value(); }))
    return JsonValue{{"thrown", "timed out"}};
  return *pending.result;
}

int run_child_shell() {
  auto commands = std::make_shared<TestCommands>();
  Handlers handlers;
  handlers.command = [commands](App& app, CommandMessage m) { (*commands)(app, std::move(m)); };
  return run_shell(test_config(), embedded_assets(), std::move(handlers));
}

}  // namespace noxar::shell::testing
