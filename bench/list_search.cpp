// The server list through the real window at 1280x820: the time from a keystroke in the search
// field to the first painted frame that shows the list for the new query, with 3,000 servers
// (and 30 for comparison), and the proportional set size of the window's processes with either
// list on show. The page is the end-to-end build, fed by a fake online service on loopback.
//
//   taskset -c 2,3 bench_list_search [rounds]   (starts itself under xvfb-run without a display)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "fakes/http_server.hpp"
#include "shell/gtk/shell.hpp"
#include "window_bench.hpp"

namespace shell = noxar::shell;

namespace {

using noxar::bench::PaintProbe;

// Server names are made of letters that no other text of an entry holds, so each letter typed
// narrows the list and the bench knows the count the page must show.
constexpr char kLetters[] = "bcfgjkmnswxz";

std::string word(int index) {
  std::string w;
  for (int i = 0; i < 4; ++i, index /= 12) w += kLetters[index % 12];
  return w;
}

shell::JsonValue server_list(int count) {
  shell::JsonValue list = shell::JsonValue::array();
  for (int i = 0; i < count; ++i)
    list.push_back({{"id", "s" + std::to_string(i)},
                    {"name", "Hold " + word(i)},
                    {"ip", "127.0.0.1"},
                    {"port", 20000 + i},
                    {"current_players", (i * 7) % 60},
                    {"max_players", 60},
                    {"gamemode", i % 2 ? "Roleplay" : "PvP"},
                    {"country_code", i % 3 ? "de" : "ru"},
                    {"description", "A quiet hold"}});
  return list;
}

int matching(int count, const std::string& query) {
  int n = 0;
  for (int i = 0; i < count; ++i) n += word(i).find(query) != std::string::npos ? 1 : 0;
  return query.empty() ? count : n;
}

// A key pressed and released on the web view, as the window system hands it over.
void press_key(WebKitWebView* view, guint keyval) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(view));
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view))));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.hardware_keycode = n > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_widget_event(GTK_WIDGET(view), event);
    gdk_event_free(event);
  }
  g_free(keys);
}

// The child window: a fake service with `count` servers, the page on it, then `rounds` times the
// letters of one name typed and taken back; prints "ready" once the list is painted and
// "key <ms>" for each keystroke, then keeps the window until it is ended.
struct Typing {
  WebKitWebView* view = nullptr;
  PaintProbe* probe = nullptr;
  int count = 0;
  std::vector<guint> keys;
  std::vector<std::string> queries;  // the field's text after each key
  std::size_t next = 0;
};

void type_next(Typing* typing) {
  if (typing->next == typing->keys.size()) {
    std::printf("typed\n");
    std::fflush(stdout);
    return;
  }
  const std::string query = typing->queries[typing->next];
  const std::string check =
      "(() => { const s = document.querySelector('#browser-search');"
      " const t = document.querySelector('#browser-status').textContent.replace(/\\D/g, '');"
      " return s.value === '" + query + "' && +t === " +
      std::to_string(matching(typing->count, query)) + "; })()";
  const long long sent = noxar::bench::now_ns();
  press_key(typing->view, typing->keys[typing->next++]);
  typing->probe->arm(check, [typing, sent](long long painted) {
    std::printf("key %.2f\n", static_cast<double>(painted - sent) / 1e6);
    std::fflush(stdout);
    type_next(typing);
  });
}

int run_window(int count, int rounds) {
  const std::string body = server_list(count).dump();
  noxar::fakes::FakeHttpServer service;  // after the body its handler reads: stops before it goes
  service.set_handler([&body](const noxar::fakes::ReceivedRequest& request) {
    const noxar::fakes::HeaderList cors = {{"Content-Type", "application/json"},
                                                  {"Access-Control-Allow-Origin", "*"}};
    if (request.target.rfind("/list.php", 0) == 0)
      return noxar::fakes::FakeReply::answer(200, body, cors);
    return noxar::fakes::FakeReply::answer(404, "{}", cors);
  });

  shell::WindowConfig config = shell::launcher_window_config();
  // A player with the game set up, so no set-up dialog covers the list.
  config.start_script = "window.__NOXAR_E2E_SERVICE__ = 'http://127.0.0.1:" +
                        std::to_string(service.port()) +
                        "'; localStorage.setItem('noxar.launcher.skyrimDir', 'C:/Games/Skyrim');"
                        "localStorage.setItem('noxar.launcher.setupDone', '1');"
                        "localStorage.setItem('noxar.launcher.language', 'en');";
  shell::Handlers handlers;
  handlers.command = [](shell::App&, shell::CommandMessage m) {
    if (m.name == "game_launch_status")
      return m.reply.ok(shell::JsonValue{{"operationId", nullptr},
                                         {"phase", "idle"},
                                         {"pid", nullptr},
                                         {"elapsedSeconds", 0},
                                         {"diagnosticsPath", ""}});
    if (m.name == "check_skyrim_install_with_language")
      return m.reply.ok(shell::JsonValue{{"has_game", true},
                                         {"has_skse", true},
                                         {"resolved_path", "C:/Games/Skyrim"},
                                         {"message", ""}});
    m.reply.err("command " + m.name + " not found");
  };
  auto built = shell::Shell::build(config, shell::embedded_assets(), std::move(handlers));
  if (!built) {
    std::fprintf(stderr, "%s\n", built.error().c_str());
    return 1;
  }
  WebKitWebView* view = (*built)->main_view();

  static Typing typing;
  typing.view = view;
  typing.count = count;
  typing.probe = new PaintProbe(view);  // lives until the process is ended
  const std::string name = word(count * 3 / 5);
  for (int r = 0; r < rounds; ++r) {
    std::string query;
    for (char c : name) {
      query += c;
      typing.keys.push_back(gdk_unicode_to_keyval(static_cast<guint32>(c)));
      typing.queries.push_back(query);
    }
    while (!query.empty()) {
      query.pop_back();
      typing.keys.push_back(GDK_KEY_BackSpace);
      typing.queries.push_back(query);
    }
  }

  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
                     if (e != WEBKIT_LOAD_FINISHED) return;
                     gtk_widget_grab_focus(GTK_WIDGET(v));
                     typing.probe->arm(
                         "(() => { const s = document.querySelector('#browser-search');"
                         " if (s) s.focus(); return !!s && document.activeElement === s &&"
                         " document.querySelectorAll('.server-row').length > 0 &&"
                         " innerWidth === 1280 && innerHeight === 820; })()",
                         [](long long) {
                           std::printf("ready\n");
                           std::fflush(stdout);
                           // The parent takes the memory before the typing starts.
                           g_timeout_add(1000, +[](gpointer) -> gboolean {
                             type_next(&typing);
                             return G_SOURCE_REMOVE;
                           }, nullptr);
                         });
                   }),
                   nullptr);
  return (*built)->run();
}

struct Run {
  double pss_mb = 0;
  std::vector<double> key_ms;
};

bool measure(int count, int rounds, const std::string& home, Run& out) {
  noxar::bench::ChildWindow child({"--window", std::to_string(count), std::to_string(rounds)}, home);
  if (!child.started()) return false;
  std::string line;
  while (child.read_line(line) && line != "ready") {
  }
  if (line != "ready") return false;
  g_usleep(500 * 1000);  // the web process settles after its first list
  out.pss_mb = noxar::bench::tree_pss(child.pid()).total();
  while (child.read_line(line) && line != "typed") {
    double ms = 0;
    if (std::sscanf(line.c_str(), "key %lf", &ms) == 1) out.key_ms.push_back(ms);
  }
  return line == "typed";
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--window") == 0)
    return run_window(std::atoi(argv[2]), std::max(1, std::atoi(argv[3])));
  noxar::bench::run_under_xvfb_without_display(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char tmpl[] = "/tmp/noxar-bench-list-XXXXXX";
  const std::string home = mkdtemp(tmpl);

  std::printf("CPUs: %s; load average before: %s\n",
              noxar::bench::cpu_list_text(noxar::bench::allowed_cpus()).c_str(),
              noxar::bench::load_average_text().c_str());
  Run few, many;
  if (!measure(30, rounds, home, few) || !measure(3000, rounds, home, many)) {
    std::fprintf(stderr, "a window did not paint its list or its typing\n");
    std::filesystem::remove_all(home);
    return 1;
  }
  std::filesystem::remove_all(home);
  for (const auto& [count, run] : {std::pair{30, &few}, std::pair{3000, &many}}) {
    std::printf("%4d servers: keystroke to painted list: median %.1f ms, p90 %.1f ms, max %.1f ms "
                "(%zu keys)%s; memory (PSS) %.0f MB\n",
                count, noxar::bench::median(run->key_ms), percentile(run->key_ms, 0.9),
                *std::max_element(run->key_ms.begin(), run->key_ms.end()), run->key_ms.size(),
                count == 3000 ? (percentile(run->key_ms, 0.9) <= 100 ? "  (target 100 ms: ok)"
                                                                     : "  (target 100 ms: OVER)")
                              : "",
                run->pss_mb);
  }
  std::printf("memory ratio 3000 / 30 servers: %.2f\n", many.pss_mb / few.pss_mb);
  std::printf("load average after: %s\n", noxar::bench::load_average_text().c_str());
  return 0;
}
