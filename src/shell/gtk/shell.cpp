#include "shell/gtk/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <list>
#include <vector>

#include "shell/bridge_protocol.hpp"
#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/bridge_script.hpp"
#include "shell/gtk/browser.hpp"
#include "shell/gtk/icon.hpp"
#include "shell/gtk/process_end.hpp"
#include "shell/navigation.hpp"

namespace noxar::shell {
namespace {

class GtkMainThread final : public MainThread {
 public:
  void post(std::function<void()> task) override {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
};

// What an answer or an event needs of a web view; reset when the view goes away, so that late
// answers are dropped.
struct Endpoint {
  WebKitWebView* view = nullptr;
};

void run_script(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Every live endpoint; touched only on the main thread.
struct Registry {
  std::list<std::weak_ptr<Endpoint>> endpoints;
};

// The events of one command's work: to the window that asked, for the page load that asked.
class PageLoadEvents final : public EventSink {
 public:
  PageLoadEvents(std::shared_ptr<MainThread> main, std::weak_ptr<Endpoint> endpoint,
                 std::string load)
      : main_(std::move(main)), endpoint_(std::move(endpoint)), load_(std::move(load)) {}

  void emit(std::string_view event, const JsonValue& payload) override {
    main_->post([endpoint = endpoint_, script = event_script(event, payload, load_)] {
      if (auto live = endpoint.lock(); live && live->view) run_script(live->view, script);
    });
  }

 private:
  std::shared_ptr<MainThread> main_;
  std::weak_ptr<Endpoint> endpoint_;
  std::string load_;
};

class WindowEvents final : public EventSink {
 public:
  WindowEvents(std::shared_ptr<MainThread> main, std::weak_ptr<Registry> registry)
      : main_(std::move(main)), registry_(std::move(registry)) {}

  void emit(std::string_view event, const JsonValue& payload) override {
    main_->post([registry = registry_, script = event_script(event, payload)] {
      auto live = registry.lock();
      if (!live) return;
      for (const auto& weak : live->endpoints)
        if (auto endpoint = weak.lock(); endpoint && endpoint->view)
          run_script(endpoint->view, script);
    });
  }

 private:
  std::shared_ptr<MainThread> main_;
  std::weak_ptr<Registry> registry_;
};

// The web process inherits these: set before WebKit starts it, each unless the user set it, and
// taken back once it has started, so that the programs the launcher starts (the game, a browser)
// never see them.
// - Skia's GPU painting threads each keep a GL context of their own with its compiled shaders,
//   glyph atlases and tile textures: about 35 MB per thread for this page of panels and text (in
//   process memory under a software GL), against about 10 MB for a plain page, for nothing
//   visible. The CPU workers paint the tiles instead and GL only composites them.
// - The script's JIT code, its profiles and the compilers' own code came to about 12 MB. Without
//   them, filtering and sorting 3,000 servers and drawing 300 rows takes about 3.3 ms instead of
//   2.4: well inside a frame, as the page's work is mostly in the DOM.
std::vector<const char*> set_web_process_defaults() {
  std::vector<const char*> set;
  for (const auto& [name, value] :
       {std::pair{"WEBKIT_SKIA_GPU_PAINTING_THREADS", "0"}, std::pair{"JSC_useJIT", "false"}}) {
    if (g_getenv(name) != nullptr) continue;
    g_setenv(name, value, TRUE);
    set.push_back(name);
  }
  return set;
}

// What the engine's own menu may offer: editing in text fields. Going back, forward or reloading
// would start another page under the running one (the launcher has one page and no history),
// and links, images and frames are the page's own business.
bool offered_in_context_menu(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
      return true;
    default:
      return false;
  }
}

// Keeps the offered items and the separators between them; true (no menu) when none is left.
gboolean trim_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                           gpointer) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  bool kept_before = false;
  for (GList* it = items; it != nullptr; it = it->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(it->data);
    const bool separator = webkit_context_menu_item_is_separator(item);
    const bool keep =
        separator ? kept_before
                  : offered_in_context_menu(webkit_context_menu_item_get_stock_action(item));
    if (keep)
      kept_before = !separator;
    else
      webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  // A separator left last leads nowhere.
  for (GList* last = g_list_last(webkit_context_menu_get_items(menu));
       last != nullptr &&
       webkit_context_menu_item_is_separator(static_cast<WebKitContextMenuItem*>(last->data));
       last = g_list_last(webkit_context_menu_get_items(menu)))
    webkit_context_menu_remove(menu, static_cast<WebKitContextMenuItem*>(last->data));
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

std::filesystem::path website_data_dir(const WindowConfig& config) {
  return std::filesystem::path(g_get_user_data_dir()) / config.identifier / "webview";
}

}  // namespace

struct Shell::Impl {
  struct Window {
    Impl* impl = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::shared_ptr<Endpoint> endpoint;
    bool automation = false;
    // The view's one page load has been allowed.
    bool loaded = false;
  };

  WindowConfig config;
  AssetScheme asset_scheme;
  Handlers handlers;
  std::shared_ptr<GtkMainThread> main_thread = std::make_shared<GtkMainThread>();
  std::shared_ptr<Registry> registry = std::make_shared<Registry>();
  std::optional<App> app;
  WebKitWebContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::list<Window> windows;
  bool quiet = false;  // no handler calls while a failed build tears down
  std::optional<ProcessEndWatch> end_watch;

  ~Impl() {
    quiet = true;
    end_watch.reset();
    while (!windows.empty()) gtk_widget_destroy(windows.front().window);
    if (context) g_object_unref(context);
    if (loop) g_main_loop_unref(loop);
  }

  Status create_context();
  Window& create_window();
  WebKitWebView* create_view(Window& window, bool automation);
  void load_content(Window& window);
  void close_all();
  void close_from_outside();
  void deliver_events_after_display_loss();

  void window_event(const Window& window, WindowEvent event) {
    if (!quiet && handlers.window_event) handlers.window_event(*app, window.label, event);
  }
  void run_event(RunEvent event) {
    if (!quiet && handlers.run_event) handlers.run_event(*app, event);
  }

  Reply reply_for(const std::shared_ptr<Endpoint>& endpoint, const IncomingMessage& in) {
    return Reply(main_thread, [weak = std::weak_ptr<Endpoint>(endpoint), load = in.load,
                               id = in.id](Outcome outcome) {
      auto live = weak.lock();
      if (live && live->view) run_script(live->view, answer_script(load, id, outcome));
    });
  }

  static void on_invoke(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
  static void on_open(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data);
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data);
};

namespace {

std::string message_text(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return {};
  char* text = jsc_value_to_string(value);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

}  // namespace

void Shell::Impl::on_invoke(WebKitUserContentManager*, WebKitJavascriptResult* result,
                            gpointer data) {
  auto* window = static_cast<Window*>(data);
  Impl* impl = window->impl;
  IncomingMessage in = parse_invoke_message(message_text(result));
  if (in.id == 0) return;
  Reply reply = impl->reply_for(window->endpoint, in);
  if (!in.error.empty()) return reply.err(in.error);
  if (!impl->handlers.command) return reply.err(command_not_found_text(in.cmd));
  App app = impl->app->with_events(
      std::make_shared<PageLoadEvents>(impl->main_thread, window->endpoint, in.load));
  impl->handlers.command(app, CommandMessage{std::move(in.cmd), std::move(in.args), reply});
}

void Shell::Impl::on_open(WebKitUserContentManager*, WebKitJavascriptResult* result,
                          gpointer data) {
  auto* window = static_cast<Window*>(data);
  Impl* impl = window->impl;
  IncomingMessage in = parse_open_message(message_text(result));
  if (in.id == 0) return;
  Reply reply = impl->reply_for(window->endpoint, in);
  if (!in.error.empty()) return reply.err(in.error);
  if (!is_openable_url(in.url)) return reply.err("address not allowed: " + in.url);
  if (!impl->app->open_url(in.url)) return reply.err("cannot open " + in.url);
  reply.ok(nullptr);
}

gboolean Shell::Impl::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer data) {
  auto* window = static_cast<Window*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri ? uri : "";
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  std::optional<std::string_view> shown;
  if (window->loaded) {
    const char* current = webkit_web_view_get_uri(view);
    shown = current ? current : "";
  }
  // The engine's menu offers no reload and no key asks for one: a reload is the page's own.
  const bool reload = webkit_navigation_action_get_navigation_type(action) ==
                      WEBKIT_NAVIGATION_TYPE_RELOAD;
  switch (navigation_verdict(target, new_window, shown, reload)) {
    case NavigationVerdict::kAllow:
      if (!new_window) window->loaded = true;
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::kOpenInBrowser:
      window->impl->app->open_url(target);
      webkit_policy_decision_ignore(decision);
      break;
    case NavigationVerdict::kRefuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

// window.open asks here without a policy decision first; links with a target ask in
// on_decide_policy. Either way no second window is made.
GtkWidget* Shell::Impl::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* window = static_cast<Window*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && navigation_verdict(uri, true) == NavigationVerdict::kOpenInBrowser)
    window->impl->app->open_url(uri);
  return nullptr;
}

void Shell::Impl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                        gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->config.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), impl);
}

// The driver asks for a browsing context: the main window's view is replaced by one that the
// automation session controls, with the same bridge and the same content.
WebKitWebView* Shell::Impl::on_automation_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->windows.empty()) return nullptr;
  Window& window = impl->windows.front();
  if (window.automation) return nullptr;
  return impl->create_view(window, true);
}

Status Shell::Impl::create_context() {
  WebKitWebsiteDataManager* data = nullptr;
  if (config.website_data == WebsiteData::Ephemeral) {
    data = webkit_website_data_manager_new_ephemeral();
  } else {
    const std::string base = website_data_dir(config).string();
    const std::string cache = (website_data_dir(config) / "cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                           "base-cache-directory", cache.c_str(), nullptr);
  }
  context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  register_asset_scheme(context, asset_scheme);

  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  return {};
}

WebKitWebView* Shell::Impl::create_view(Window& window, bool automation) {
  if (window.view) {
    window.endpoint->view = nullptr;
    gtk_widget_destroy(GTK_WIDGET(window.view));
    window.view = nullptr;
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (!config.start_script.empty()) {
    WebKitUserScript* start =
        webkit_user_script_new(config.start_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, start);
    webkit_user_script_unref(start);
  }
  const std::string bridge(bridge_script());
  WebKitUserScript* script =
      webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  const std::string invoke = "script-message-received::" + std::string(kInvokeChannel);
  const std::string open = "script-message-received::" + std::string(kOpenChannel);
  g_signal_connect(content, invoke.c_str(), G_CALLBACK(on_invoke), &window);
  g_signal_connect(content, open.c_str(), G_CALLBACK(on_open), &window);
  webkit_user_content_manager_register_script_message_handler(content,
                                                              std::string(kInvokeChannel).c_str());
  webkit_user_content_manager_register_script_message_handler(content,
                                                              std::string(kOpenChannel).c_str());

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                   "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &window);
  g_signal_connect(view, "context-menu", G_CALLBACK(trim_context_menu), nullptr);
  // Asked by an automation session that ends (a page cannot close the main window itself).
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     gtk_widget_destroy(static_cast<Window*>(data)->window);
                   }),
                   &window);

  window.view = view;
  window.automation = automation;
  window.loaded = false;
  window.endpoint = std::make_shared<Endpoint>(Endpoint{view});
  registry->endpoints.remove_if([](const std::weak_ptr<Endpoint>& e) { return e.expired(); });
  registry->endpoints.push_back(window.endpoint);
  gtk_container_add(GTK_CONTAINER(window.window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  // A driver's view loads the page when the driver navigates to it: that is its one load.
  if (!automation) load_content(window);
  return view;
}

void Shell::Impl::load_content(Window& window) {
  webkit_web_view_load_uri(window.view, app_address(config.content).c_str());
}

Shell::Impl::Window& Shell::Impl::create_window() {
  Window& window = windows.emplace_back();
  window.impl = this;
  window.label = config.label;
  window.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window.window);
  gtk_window_set_title(gtk_window, config.title.c_str());
  gtk_window_set_default_size(gtk_window, config.width, config.height);
  GdkGeometry geometry{};
  geometry.min_width = config.min_width;
  geometry.min_height = config.min_height;
  gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(gtk_window, config.resizable);
  if (config.centered) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);

  const auto icon = window_icon_rgba();
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize,
                               kWindowIconSize, kWindowIconSize * 4, nullptr, nullptr);
  gtk_window_set_icon(gtk_window, pixbuf);
  g_object_unref(pixbuf);

  g_signal_connect(window.window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* w = static_cast<Window*>(data);
                     w->impl->window_event(*w, WindowEvent::CloseRequested);
                     return FALSE;
                   }),
                   &window);
  g_signal_connect(window.window, "focus-in-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* w = static_cast<Window*>(data);
                     w->impl->window_event(*w, WindowEvent::Focused);
                     return FALSE;
                   }),
                   &window);
  g_signal_connect(window.window, "focus-out-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* w = static_cast<Window*>(data);
                     w->impl->window_event(*w, WindowEvent::Unfocused);
                     return FALSE;
                   }),
                   &window);
  g_signal_connect(window.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     Impl* impl = w->impl;
                     if (w->endpoint) w->endpoint->view = nullptr;
                     const Window gone = *w;
                     impl->windows.remove_if([w](const Window& x) { return &x == w; });
                     impl->window_event(gone, WindowEvent::Destroyed);
                     if (impl->windows.empty() && !impl->quiet) {
                       impl->run_event(RunEvent::ExitRequested);
                       if (impl->loop) g_main_loop_quit(impl->loop);
                     }
                   }),
                   &window);

  create_view(window, false);
  return window;
}

void Shell::Impl::close_all() {
  std::vector<GtkWidget*> open;
  for (auto& w : windows) open.push_back(w.window);
  for (GtkWidget* w : open) gtk_widget_destroy(w);
}

// A request to end from outside (a signal at logout, shutdown or Ctrl+C) closes the windows as
// the player would, so the usual close lines are logged and the session ends cleanly.
void Shell::Impl::close_from_outside() {
  std::vector<GtkWidget*> open;
  for (auto& w : windows) open.push_back(w.window);
  for (GtkWidget* widget : open) {
    for (const Window& w : windows) {
      if (w.window == widget) {
        window_event(w, WindowEvent::CloseRequested);
        break;
      }
    }
    gtk_widget_destroy(widget);
  }
  if (windows.empty() && loop) g_main_loop_quit(loop);
}

// Xlib does not let the program go on once the display is gone, and no window can be touched
// any more: the events the windows and the loop would have given are delivered here, in their
// usual order.
void Shell::Impl::deliver_events_after_display_loss() {
  std::vector<Window> open(windows.begin(), windows.end());
  for (const Window& w : open) window_event(w, WindowEvent::CloseRequested);
  for (const Window& w : open) window_event(w, WindowEvent::Destroyed);
  if (!open.empty()) run_event(RunEvent::ExitRequested);
  run_event(RunEvent::Exit);
}

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Shell::~Shell() = default;

App& Shell::app() {
  return *impl_->app;
}

WebKitWebView* Shell::main_view() {
  return impl_->windows.empty() ? nullptr : impl_->windows.front().view;
}

Result<std::unique_ptr<Shell>> Shell::build(const WindowConfig& config, AssetTable assets,
                                            Handlers handlers, App::UrlLauncher launch_url) {
  const std::vector<const char*> defaults = set_web_process_defaults();
  struct TakeBack {
    const std::vector<const char*>& names;
    ~TakeBack() {
      for (const char* name : names) g_unsetenv(name);
    }
  } take_back{defaults};
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  auto impl = std::make_unique<Impl>();
  impl->config = config;
  impl->asset_scheme = AssetScheme{assets, config.content};
  impl->handlers = std::move(handlers);
  impl->loop = g_main_loop_new(nullptr, FALSE);
  Impl* raw = impl.get();
  impl->end_watch.emplace([raw] { raw->close_from_outside(); },
                          [raw] { raw->deliver_events_after_display_loss(); });
  impl->app.emplace(App::Parts{
      std::make_shared<WindowEvents>(impl->main_thread, impl->registry), impl->main_thread,
      launch_url ? std::move(launch_url) : App::UrlLauncher(open_in_default_browser),
      [main = std::weak_ptr<GtkMainThread>(impl->main_thread),
       alive = std::weak_ptr<Registry>(impl->registry), raw] {
        auto thread = main.lock();
        if (!thread) return;
        thread->post([alive, raw] {
          if (alive.lock()) raw->close_all();
        });
      }});
  if (auto status = impl->create_context(); !status) return std::move(status).take_error();
  impl->create_window();
  gtk_widget_show_all(impl->windows.front().window);
  if (impl->handlers.setup) {
    if (auto status = impl->handlers.setup(*impl->app); !status) {
      impl->quiet = true;
      return std::move(status).take_error();
    }
  }
  return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

int Shell::run() {
  if (!impl_->windows.empty()) {
    impl_->run_event(RunEvent::Ready);
    g_main_loop_run(impl_->loop);
  }
  impl_->run_event(RunEvent::Exit);
  return 0;
}

int run_shell(const WindowConfig& config, AssetTable assets, Handlers handlers) {
  auto shell = Shell::build(config, assets, std::move(handlers));
  if (!shell) {
    std::fprintf(stderr, "error while building Noxar Launcher: %s\n", shell.error().c_str());
    return 1;
  }
  return (*shell)->run();
}

}  // namespace noxar::shell
