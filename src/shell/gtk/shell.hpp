#pragma once
// The launcher window: GTK 3 + WebKitGTK, the embedded front end on the app:// scheme, and the
// page bridge (invoke / listen / open).

#include <memory>

#include "common/result.hpp"
#include "shell/app.hpp"
#include "shell/assets.hpp"
#include "shell/config.hpp"
#include "shell/handlers.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace noxar::shell {

class Shell {
 public:
  // Initialises GTK (once per process), creates the main window with its web view, then runs
  // handlers.setup on the calling thread. Any failure, the set-up hook's included, is the error;
  // the window is gone again by then. Addresses are opened with `launch_url` (tests), or in the
  // system's default browser when it is null.
  static Result<std::unique_ptr<Shell>> build(const WindowConfig& config, AssetTable assets,
                                              Handlers handlers,
                                              App::UrlLauncher launch_url = nullptr);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  App& app();

  // The main window's web view (null once the window is gone); for tests and the benchmark.
  WebKitWebView* main_view();

  // Runs the event loop until the last window is gone (or App::exit); returns the exit code.
  int run();

  struct Impl;

 private:
  explicit Shell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// build + run. A failed build prints "error while building Noxar Launcher: <cause>" to the
// standard error stream and returns 1; otherwise the event loop's exit code.
int run_shell(const WindowConfig& config, AssetTable assets, Handlers handlers);

}  // namespace noxar::shell
