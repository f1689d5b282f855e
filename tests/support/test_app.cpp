/*
 * Drives the real application and its WebKit views from tests by turning the default GLib main
 * context by hand. wait_until is the core loop: run_js, wait_for_url_prefix, save_snapshot and
 * click_element start asynchronous WebKit work, then pump until a flag set by the callback or a
 * page condition holds. run_app builds the program's own assembly, queues the test body as an idle
 * callback after setup and runs the event loop. TempDir and ServerProcess give tests a scratch
 * folder and a helper process whose announced port they read.
 */
#include "support/test_app.hpp"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "lib/run.hpp"
#include "shell/gtk/web_window.hpp"

namespace quorvane::testing {

namespace {

// Every web helper below goes through this; a window of another kind gives null, and each helper
// then fails or does nothing.
WebKitWebView* view_of(shell::Window& window) {
  auto* web_window = dynamic_cast<shell::WebWindow*>(&window);
  return web_window != nullptr ? web_window->web_view() : nullptr;
}

struct JsOutcome {
  bool done = false;
  Result<nlohmann::json> value = Error{"no answer"};
};

Result<nlohmann::json> jsc_to_json(JSCValue* value) {
  // Both undefined and a value that yields no JSON text become a JSON null, so a script that
  // returns nothing still succeeds.
  if (value == nullptr || jsc_value_is_undefined(value)) return nlohmann::json();
  gchar* json = jsc_value_to_json(value, 0);
  if (json == nullptr) return nlohmann::json();
  auto parsed = nlohmann::json::parse(json, nullptr, false);
  g_free(json);
  if (parsed.is_discarded()) return Error{"result is not JSON"};
  return parsed;
}

}  // namespace

TempDir::TempDir() {
  gchar* path = g_dir_make_tmp("quorvane-test-XXXXXX", nullptr);
  // If no directory can be made the path falls back to /tmp, which the prefix check in the
  // destructor keeps from ever being removed.
  path_ = path != nullptr ? path : "/tmp";
  g_free(path);
}

TempDir::~TempDir() {
  const std::string command = "rm -rf '" + path_ + "'";
  if (path_.rfind("/tmp/quorvane-test-", 0) == 0) (void)std::system(command.c_str());
}

int run_app(AppConfig config, const std::function<void(const shell::AppHandle&)>& body,
            const std::function<void(shell::Builder&)>& customize) {
  shell::Builder builder = assemble_application(config);
  builder.setup([body](const shell::AppHandle& app) -> Result<void> {
    // The program's own setup runs first; if it fails its error is returned and the body is never
    // queued.
    Result<void> setup = setup_application(app);
    if (!setup) return setup;
    // Idle priority lets already pending, higher-priority events run first; the handle and body
    // travel in a heap pair that the destroy notifier frees once the source is removed after its
    // single run.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          auto* pair =
              static_cast<std::pair<shell::AppHandle, std::function<void(const shell::AppHandle&)>>*>(data);
          pair->second(pair->first);
          // Exits with 0 as soon as body returns, so body must finish all its waiting through
          // wait_until or pump_for before it returns.
          pair->first->exit(0);
          return G_SOURCE_REMOVE;
        },
        new std::pair<shell::AppHandle, std::function<void(const shell::AppHandle&)>>(app, body),
        [](gpointer data) {
          delete static_cast<std::pair<shell::AppHandle, std::function<void(const shell::AppHandle&)>>*>(
              data);
        });
    return {};
  });
  // customize runs after the setup step is registered, so it sees the builder with that step in
  // place.
  if (customize) customize(builder);
  Result<shell::AppHandle> app = builder.build(std::move(config));
  if (!app) {
    ADD_FAILURE() << "cannot build the application: " << app.error().message;
    return -1;
  }
  return shell::run_event_loop(app.value());
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is checked before the deadline, so one that already holds returns true even with
  // a zero timeout.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Non-blocking iteration; when no source was ready it sleeps 5 ms rather than spin.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
  }
  return true;
}

void pump_for(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
  }
}

Result<nlohmann::json> run_js(shell::Window& window, const std::string& function_body,
                              std::chrono::milliseconds timeout) {
  WebKitWebView* view = view_of(window);
  if (view == nullptr) return Error{"no web view"};
  auto outcome = std::make_shared<JsOutcome>();
  // The callback gets its own heap share and deletes it, so the outcome outlives this call even
  // when the wait times out and the callback comes later.
  auto* keep = new std::shared_ptr<JsOutcome>(outcome);
  webkit_web_view_call_async_javascript_function(
      view, function_body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* holder = static_cast<std::shared_ptr<JsOutcome>*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          (*holder)->value = Error{error != nullptr ? error->message : "script failed"};
          if (error != nullptr) g_error_free(error);
        } else {
          (*holder)->value = jsc_to_json(value);
          g_object_unref(value);
        }
        (*holder)->done = true;
        delete holder;
      },
      keep);
  if (!wait_until([&] { return outcome->done; }, timeout)) return Error{"script timed out"};
  return outcome->value;
}

Result<nlohmann::json> eval_js(shell::Window& window, const std::string& expression,
                               std::chrono::milliseconds timeout) {
  // The expression becomes a one-line function body: document.title turns into return
  // (document.title);.
  return run_js(window, "return (" + expression + ");", timeout);
}

void load_html(shell::Window& window, const std::string& html, const std::string& base_url) {
  if (WebKitWebView* view = view_of(window)) webkit_web_view_load_html(view, html.c_str(), base_url.c_str());
}

bool wait_for_url_prefix(shell::Window& window, const std::string& prefix,
                         std::chrono::milliseconds timeout) {
  WebKitWebView* view = view_of(window);
  if (view == nullptr) return false;
  return wait_until(
      [&] {
        const gchar* uri = webkit_web_view_get_uri(view);
        // Both a starts-with match and a finished load are needed, so the right address alone,
        // while still loading, is not enough.
        return uri != nullptr && std::string(uri).rfind(prefix, 0) == 0 && !webkit_web_view_is_loading(view);
      },
      timeout);
}

bool save_snapshot(shell::Window& window, const std::string& png_path) {
  WebKitWebView* view = view_of(window);
  if (view == nullptr) return false;
  struct Snapshot {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  };
  auto* snapshot = new Snapshot;
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* shot = static_cast<Snapshot*>(data);
        // A null surface from a failed snapshot still sets done, and ok then stays false.
        shot->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        shot->done = true;
      },
      snapshot);
  const bool finished = wait_until([&] { return snapshot->done; }, 20s);
  bool ok = false;
  if (finished && snapshot->surface != nullptr) {
    ok = cairo_surface_write_to_png(snapshot->surface, png_path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(snapshot->surface);
  }
  if (finished) delete snapshot;  // else the callback still owns it
  return ok;
}

ServerProcess::ServerProcess(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  // The child sends its standard output into the pipe and replaces itself with argv; execv takes a
  // path with no PATH search, and 127 marks a failed exec.
  if (pid_ == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // Closing the parent's write end lets read return 0 once the child closes its output or exits.
  close(fds[1]);
  // Read the first line with a deadline.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // Non-blocking reads let the loop notice the 20 s deadline; with no byte ready it sleeps 10 ms.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  while (std::chrono::steady_clock::now() < deadline) {
    char c;
    ssize_t got = read(fds[0], &c, 1);
    if (got == 1) {
      if (c == '\n') break;
      line += c;
    } else if (got == 0) {
      break;
    } else {
      std::this_thread::sleep_for(10ms);
    }
  }
  close(fds[0]);
  // A first line PORT 8123 gives port 8123; any other line, an early end or the deadline leaves
  // port at 0.
  if (line.rfind("PORT ", 0) == 0) port_ = std::atoi(line.c_str() + 5);
}

ServerProcess::~ServerProcess() { stop(); }

bool ServerProcess::running() const { return pid_ > 0 && kill(pid_, 0) == 0; }

void ServerProcess::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // SIGTERM gets up to 100 polls of 20 ms, about two seconds, before SIGKILL and a blocking wait;
  // clearing pid after reaping makes later stop calls, the destructor's included, do nothing.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace quorvane::testing

namespace quorvane::testing {

bool click_element(shell::Window& window, const std::string& css_selector, int button,
                   const std::string& modifier_keys) {
  auto* web_window = dynamic_cast<shell::WebWindow*>(&window);
  if (web_window == nullptr) return false;
  Result<nlohmann::json> box =
      run_js(window, "const r = document.querySelector(" + nlohmann::json(css_selector).dump() +
                         ").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];");
  if (!box || !box.value().is_array()) return false;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(web_window->web_view()));
  if (gdk == nullptr) return false;
  int origin_x = 0;
  int origin_y = 0;
  gdk_window_get_origin(gdk, &origin_x, &origin_y);
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(web_window->web_view()), &allocation);
  // The origin is the GDK window's screen position; a widget without its own GDK window shares its
  // parent's, so its allocation offset is added. Origin (100, 50), allocation (0, 30) and centre
  // (40.5, 20) give the point (140, 100).
  if (gtk_widget_get_has_window(GTK_WIDGET(web_window->web_view())) == FALSE) {
    origin_x += allocation.x;
    origin_y += allocation.y;
  }
  const int x = origin_x + static_cast<int>(box.value()[0].get<double>());
  const int y = origin_y + static_cast<int>(box.value()[1].get<double>());
  std::string command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y);
  // Modifiers are pressed before the click and released after it within one xdotool command;
  // success means its exit status is 0.
  if (!modifier_keys.empty()) command += " keydown " + modifier_keys;
  command += " click " + std::to_string(button);
  if (!modifier_keys.empty()) command += " keyup " + modifier_keys;
  return std::system(command.c_str()) == 0;
}

int visible_toplevels() {
  int count = 0;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(item->data)) &&
        gtk_window_get_window_type(GTK_WINDOW(item->data)) == GTK_WINDOW_TOPLEVEL) {
      ++count;
    }
  }
  g_list_free(toplevels);
  return count;
}

}  // namespace quorvane::testing
