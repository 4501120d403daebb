#pragma once
// What the benchmarks of the real window share: a clock, a watch on painted frames, the memory of
// a window's process tree, and starting a mode of the benchmark program as a child window.

#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace noxar::bench {

inline long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Asks the page, after each frame the window paints, whether `check` (a JS expression) holds;
// the first frame after which it does is handed to `done` with the time it was painted.
// One question at a time; arm again for the next wait.
class PaintProbe {
 public:
  explicit PaintProbe(WebKitWebView* view) : view_(view) {}

  void arm(std::string check, std::function<void(long long painted)> done) {
    check_ = std::move(check);
    done_ = std::move(done);
    if (!connected_) {
      GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(view_));
      if (!clock) return;
      g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                         static_cast<PaintProbe*>(self)->after_paint();
                       }),
                       this);
      connected_ = true;
    }
    gtk_widget_queue_draw(GTK_WIDGET(view_));
  }

 private:
  void after_paint() {
    if (!done_ || asking_) return;
    asking_ = true;
    painted_ = now_ns();
    webkit_web_view_evaluate_javascript(
        view_, check_.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* probe = static_cast<PaintProbe*>(data);
          probe->asking_ = false;
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          const bool ready = value && jsc_value_to_boolean(value);
          if (value) g_object_unref(value);
          if (ready && probe->done_) {
            auto done = std::move(probe->done_);
            probe->done_ = nullptr;
            done(probe->painted_);
            return;
          }
          gtk_widget_queue_draw(GTK_WIDGET(probe->view_));
        },
        this);
  }

  WebKitWebView* view_;
  std::string check_;
  std::function<void(long long)> done_;
  long long painted_ = 0;
  bool asking_ = false;
  bool connected_ = false;
};

// Proportional set size in MB of a process and all its descendants, by kind: WebKit's web and
// network processes, and the rest (the window's own process).
struct Pss {
  double window = 0;
  double web = 0;
  double network = 0;
  double total() const { return window + web + network; }
};

inline Pss tree_pss(pid_t root) {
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

// Without a display the program starts itself again under Xvfb, with the same arguments; returns
// only when there is a display.
inline void run_under_xvfb_without_display(int argc, char** argv) {
  if (std::getenv("DISPLAY")) return;
  std::vector<const char*> args{"xvfb-run", "-a", "-s", "-screen 0 1920x1080x24"};
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  execvp("xvfb-run", const_cast<char* const*>(args.data()));
  std::perror("xvfb-run");
  std::exit(1);
}

// A child window: this program started again with `args`, with its own data and cache folders
// under `home`, writing to a pipe the parent reads line by line.
class ChildWindow {
 public:
  ChildWindow(const std::vector<std::string>& args, const std::string& home) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "XDG_DATA_HOME=", 14) && std::strncmp(*e, "XDG_CACHE_HOME=", 15))
        env_text.emplace_back(*e);
    env_text.push_back("XDG_DATA_HOME=" + home + "/data");
    env_text.push_back("XDG_CACHE_HOME=" + home + "/cache");
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<char*> argv{const_cast<char*>(self.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    started_ns_ = now_ns();
    const int rc = posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      pid_ = -1;
      return;
    }
    out_ = fdopen(fds[0], "r");
  }
  ChildWindow(const ChildWindow&) = delete;
  ChildWindow& operator=(const ChildWindow&) = delete;
  ~ChildWindow() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) std::fclose(out_);
  }

  bool started() const { return out_ != nullptr; }
  pid_t pid() const { return pid_; }
  long long started_ns() const { return started_ns_; }

  // The next line the child wrote, without its line end; false at its end.
  bool read_line(std::string& line) {
    char buffer[512];
    if (!out_ || !std::fgets(buffer, sizeof buffer, out_)) return false;
    line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return true;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  long long started_ns_ = 0;
};

}  // namespace noxar::bench
