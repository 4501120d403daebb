// Start-up to the first painted frame, and the proportional set size of the UI, web and network
// processes together, for the launcher's window against a bare WebKitGTK window with a static
// page, both started the same way in the same run.
//
//   bench_startup [rounds]      (starts itself under xvfb-run when there is no display)

#include <fcntl.h>
#include <gtk/gtk.h>
#include <libdeflate.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/gtk/asset_decoder.hpp"
#include "shell/gtk/shell.hpp"

extern char** environ;

namespace {

constexpr const char* kBarePage =
    "<!doctype html><html><head><meta charset=utf-8><title>Bare</title>"
    "<style>body{font-family:sans-serif;background:#14161c;color:#e8e6e1;margin:3rem}</style>"
    "</head><body><h1>Bare window</h1><p>A static page.</p></body></html>";

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reports on stdout the first frame painted after the page finished loading at which the
// element `selector` has content (the front end renders after its script has run), then keeps
// the window until the parent ends the process.
struct PaintWatch {
  WebKitWebView* view;
  const char* selector;
  long long painted = 0;
  bool asking = false;
  bool reported = false;
};

void on_after_paint(GdkFrameClock*, gpointer data) {
  auto* watch = static_cast<PaintWatch*>(data);
  if (watch->reported || watch->asking) return;
  watch->asking = true;
  watch->painted = now_ns();
  const std::string check = std::string("(() => { const e = document.querySelector('") +
                            watch->selector + "'); return !!e && e.childElementCount > 0; })()";
  webkit_web_view_evaluate_javascript(
      watch->view, check.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* w = static_cast<PaintWatch*>(data);
        w->asking = false;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        const bool ready = value && jsc_value_to_boolean(value);
        if (value) g_object_unref(value);
        if (ready && !w->reported) {
          w->reported = true;
          std::printf("painted %lld\n", w->painted);
          std::fflush(stdout);
          return;
        }
        gtk_widget_queue_draw(GTK_WIDGET(w->view));
      },
      watch);
}

void report_first_paint(WebKitWebView* view, const char* selector) {
  auto* watch = new PaintWatch{view, selector};  // lives until the process is ended
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer data) {
                     if (e != WEBKIT_LOAD_FINISHED) return;
                     GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(v));
                     if (!clock) return;
                     g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), data);
                     gtk_widget_queue_draw(GTK_WIDGET(v));
                   }),
                   watch);
}

int run_bare() {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  report_first_paint(view, "body");
  webkit_web_view_load_html(view, kBarePage, "about:blank");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

int run_launcher() {
  using namespace noxar::shell;
  Handlers handlers;
  handlers.command = [](App&, CommandMessage m) {
    if (m.name == "game_launch_status")
      return m.reply.ok(JsonValue{{"operationId", nullptr},
                                  {"phase", "idle"},
                                  {"pid", nullptr},
                                  {"elapsedSeconds", 0},
                                  {"diagnosticsPath", ""}});
    m.reply.err("command " + m.name + " not found");
  };
  auto shell = Shell::build(launcher_window_config(), embedded_assets(), std::move(handlers));
  if (!shell) {
    std::fprintf(stderr, "%s\n", shell.error().c_str());
    return 1;
  }
  report_first_paint((*shell)->main_view(), "#root");
  return (*shell)->run();
}

// PSS in MB of a process and all its descendants, by kind: WebKit's web and network processes,
// and the rest (the window's own process).
struct Pss {
  double window = 0;
  double web = 0;
  double network = 0;
  double total() const { return window + web + network; }
};

Pss tree_pss(pid_t root) {
  std::set<pid_t> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      const auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      char state;
      int ppid = 0;
      if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
      const pid_t pid = std::stoi(name);
      if (tree.count(ppid) && tree.insert(pid).second) grew = true;
    }
  }
  Pss out;
  for (pid_t pid : tree) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::string comm;
    std::getline(std::ifstream(dir + "/comm"), comm);
    double& kind = comm.starts_with("WebKitWebProces")   ? out.web
                   : comm.starts_with("WebKitNetworkPr") ? out.network
                                                         : out.window;
    std::ifstream rollup(dir + "/smaps_rollup");
    std::string key;
    long long kb;
    std::string unit;
    while (rollup >> key) {
      if (key == "Pss:") {
        rollup >> kb >> unit;
        kind += static_cast<double>(kb) / 1024.0;
        break;
      }
      rollup.ignore(1 << 20, '\n');
    }
  }
  return out;
}

struct Sample {
  double startup_ms = 0;
  Pss pss;
};

bool measure(const std::string& self, const char* mode, const std::string& data_home, Sample& out) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "XDG_DATA_HOME=", 14) && std::strncmp(*e, "XDG_CACHE_HOME=", 15))
      env_text.emplace_back(*e);
  env_text.push_back("XDG_DATA_HOME=" + data_home + "/data");
  env_text.push_back("XDG_CACHE_HOME=" + data_home + "/cache");
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(mode), nullptr};

  pid_t pid;
  const long long started = now_ns();
  const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    return false;
  }
  FILE* in = fdopen(pipe_fds[0], "r");
  long long painted = 0;
  char line[128];
  while (std::fgets(line, sizeof line, in))
    if (std::sscanf(line, "painted %lld", &painted) == 1) break;
  bool ok = painted > 0;
  if (ok) {
    // Let the web process finish its start-up work before its memory is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    out.startup_ms = static_cast<double>(painted - started) / 1e6;
    out.pss = tree_pss(pid);
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::fclose(in);
  return ok;
}

// The gzip size (best level) of the page's script and style sheet, as a web server would send them.
void print_bundle_sizes() {
  using namespace noxar::shell;
  libdeflate_compressor* gz = libdeflate_alloc_compressor(12);
  for (const EmbeddedAsset& asset : embedded_assets()) {
    const std::string_view path = asset.path;
    if (!path.starts_with("/assets/") || !(path.ends_with(".js") || path.ends_with(".css")))
      continue;
    auto bytes = decode_asset(asset);
    if (!bytes) continue;
    std::string out(libdeflate_gzip_compress_bound(gz, bytes->size()), '\0');
    const size_t n =
        libdeflate_gzip_compress(gz, bytes->data(), bytes->size(), out.data(), out.size());
    std::printf("%-36.*s %8zu bytes, gzip %7zu bytes (%.1f KB)%s\n", static_cast<int>(path.size()),
                path.data(), bytes->size(), n, static_cast<double>(n) / 1024.0,
                path.ends_with(".js")
                    ? (n < 250 * 1024 ? "  (limit 250 KB: ok)" : "  (limit 250 KB: OVER)")
                    : "");
  }
  libdeflate_free_compressor(gz);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return run_bare();
  if (argc > 1 && std::strcmp(argv[1], "--launcher") == 0) return run_launcher();

  if (!std::getenv("DISPLAY")) {
    std::vector<const char*> args{"xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", argv[0]};
    if (argc > 1) args.push_back(argv[1]);
    args.push_back(nullptr);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    execvp("xvfb-run", const_cast<char* const*>(args.data()));
    std::perror("xvfb-run");
    return 1;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  char tmpl[] = "/tmp/noxar-bench-startup-XXXXXX";
  const std::string home = mkdtemp(tmpl);

  std::vector<double> bare_ms, launcher_ms;
  std::vector<Pss> bare_mb, launcher_mb;
  for (int i = 0; i < rounds; ++i) {
    // Alternate so that warm caches favour neither side.
    Sample bare, launcher;
    if (!measure(self, "--bare", home, bare) || !measure(self, "--launcher", home, launcher)) {
      std::fprintf(stderr, "a window did not paint\n");
      return 1;
    }
    bare_ms.push_back(bare.startup_ms);
    bare_mb.push_back(bare.pss);
    launcher_ms.push_back(launcher.startup_ms);
    launcher_mb.push_back(launcher.pss);
  }
  std::filesystem::remove_all(home);

  const double b_ms = median(bare_ms), l_ms = median(launcher_ms);
  const auto median_of = [](const std::vector<Pss>& samples, double (*part)(const Pss&)) {
    std::vector<double> values;
    for (const Pss& p : samples) values.push_back(part(p));
    return median(values);
  };
  const auto total = [](const Pss& p) { return p.total(); };
  const double b_mb = median_of(bare_mb, total), l_mb = median_of(launcher_mb, total);
  print_bundle_sizes();
  std::printf("rounds: %d (medians)\n", rounds);
  std::printf("first paint:  launcher %.0f ms, bare window %.0f ms, ratio %.2f\n", l_ms, b_ms,
              l_ms / b_ms);
  std::printf("memory (PSS): launcher %.0f MB, bare window %.0f MB, ratio %.2f\n", l_mb, b_mb,
              l_mb / b_mb);
  const struct {
    const char* name;
    double (*part)(const Pss&);
  } parts[] = {{"window", [](const Pss& p) { return p.window; }},
               {"web", [](const Pss& p) { return p.web; }},
               {"network", [](const Pss& p) { return p.network; }}};
  for (const auto& part : parts)
    std::printf("  %-8s process: launcher %.0f MB, bare window %.0f MB\n", part.name,
                median_of(launcher_mb, part.part), median_of(bare_mb, part.part));
  return 0;
}
