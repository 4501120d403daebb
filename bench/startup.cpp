// Start-up to the first painted frame, and the proportional set size of the UI, web and network
// processes together, for the launcher's window against a bare WebKitGTK window with a static
// page, both started the same way in the same run.
//
//   bench_startup [rounds]      (starts itself under xvfb-run when there is no display)

#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "shell/gtk/asset_decoder.hpp"
#include "shell/gtk/shell.hpp"
#include "bench_support.hpp"
#include "window_bench.hpp"

namespace {

using noxar::bench::PaintProbe;
using noxar::bench::Pss;

constexpr const char* kBarePage =
    "<!doctype html><html><head><meta charset=utf-8><title>Bare</title>"
    "<style>body{font-family:sans-serif;background:#14161c;color:#e8e6e1;margin:3rem}</style>"
    "</head><body><h1>Bare window</h1><p>A static page.</p></body></html>";

// Reports on stdout the first frame painted after the page finished loading at which the
// element `selector` has content (the front end renders after its script has run), then keeps
// the window until the parent ends the process.
void report_first_paint(WebKitWebView* view, const char* selector) {
  auto* probe = new PaintProbe(view);  // lives until the process is ended
  static std::string check;
  check = std::string("(() => { const e = document.querySelector('") + selector +
          "'); return !!e && e.childElementCount > 0; })()";
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer data) {
                     if (e != WEBKIT_LOAD_FINISHED) return;
                     static_cast<PaintProbe*>(data)->arm(check, [](long long painted) {
                       std::printf("painted %lld\n", painted);
                       std::fflush(stdout);
                     });
                   }),
                   probe);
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

struct Sample {
  double startup_ms = 0;
  Pss pss;
};

bool measure(const char* mode, const std::string& data_home, Sample& out) {
  noxar::bench::ChildWindow child({mode}, data_home);
  if (!child.started()) return false;
  long long painted = 0;
  for (std::string line; painted == 0 && child.read_line(line);)
    std::sscanf(line.c_str(), "painted %lld", &painted);
  if (painted == 0) return false;
  // Let the web process finish its start-up work before its memory is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  out.startup_ms = static_cast<double>(painted - child.started_ns()) / 1e6;
  out.pss = noxar::bench::tree_pss(child.pid());
  return true;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return run_bare();
  if (argc > 1 && std::strcmp(argv[1], "--launcher") == 0) return run_launcher();

  noxar::bench::run_under_xvfb_without_display(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char tmpl[] = "/tmp/noxar-bench-startup-XXXXXX";
  const std::string home = mkdtemp(tmpl);

  std::vector<double> bare_ms, launcher_ms;
  std::vector<Pss> bare_mb, launcher_mb;
  for (int i = 0; i < rounds; ++i) {
    // Alternate so that warm caches favour neither side.
    Sample bare, launcher;
    if (!measure("--bare", home, bare) || !measure("--launcher", home, launcher)) {
      std::fprintf(stderr, "a window did not paint\n");
      return 1;
    }
    bare_ms.push_back(bare.startup_ms);
    bare_mb.push_back(bare.pss);
    launcher_ms.push_back(launcher.startup_ms);
    launcher_mb.push_back(launcher.pss);
  }
  std::filesystem::remove_all(home);

  const double b_ms = noxar::bench::median(bare_ms), l_ms = noxar::bench::median(launcher_ms);
  const auto median_of = [](const std::vector<Pss>& samples, double (*part)(const Pss&)) {
    std::vector<double> values;
    for (const Pss& p : samples) values.push_back(part(p));
    return noxar::bench::median(values);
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
