/*
 * Builds the main window from the configuration, brings it back when it is hidden or gone, and
 * runs each navigation it starts through the navigation policy. build_main_window fills a spec
 * whose navigation hook reaches the application through a weak handle and calls handle_navigation.
 * That hook sends new-window links and outside addresses to open_externally, which only logs
 * failures. handle_window_event turns closing the main window into hiding it, so show_main_window
 * finds it again by its label and rebuilds it only when that lookup comes back empty.
 */
#include "window/main_window.hpp"

#include "lib/log.hpp"
#include "window/app_scheme.hpp"
#include "window/bridge_script.hpp"
#include "window/crashed_page.hpp"
#include "window/navigation_policy.hpp"
#include "window/unreachable_page.hpp"
#include "window/web_app_root.hpp"

namespace quorvane {

Result<std::shared_ptr<shell::Window>> build_main_window(const shell::AppHandle& app) {
  shell::WindowSpec params;
  params.label = MAIN_WINDOW_LABEL;
  params.title = app->config().product_name;
  params.start_path = "index.html";
  // An address that is not http(s), has no host or names a user gives an empty warm address rather
  // than failing the build.
  params.warm_address = web_app_root(app->config().web_app_url).value_or("");
  params.width = 1440;
  params.height = 900;
  params.min_width = 1024;
  params.min_height = 700;
  params.resizable = true;
  params.init_script = bridge_script(app->config());
  // The hook holds its own handle; the window lives inside the application,
  // so a weak one keeps them from owning each other.
  std::weak_ptr<shell::App> weak = app;
  params.on_navigation = [weak](const shell::NavigationRequest& request) {
    auto strong = weak.lock();
    // Once the application is gone, lock fails and the hook refuses every navigation.
    return strong ? handle_navigation(*strong, request) : false;
  };
  params.document_sources = allowed_document_sources(app->config());
  // A web app page that cannot be reached gets our page, not the engine's.
  params.unreachable_page =
      [page = render_unreachable_page(app->config().product_name, app->config().product_domain)](
          const std::string&) { return page; };
  params.crashed_page = render_crashed_page(app->config().product_name);
  return app->build_window(params);
}

void bring_to_front(shell::Window& window) {
  (void)window.unminimize();
  (void)window.show();
  (void)window.set_focus();
}

void show_main_window(const shell::AppHandle& app) {
  if (auto window = app->window(MAIN_WINDOW_LABEL)) {
    bring_to_front(*window);
    return;
  }
  // Here the newly built window is not brought forward; only a failure is logged.
  Result<std::shared_ptr<shell::Window>> built = build_main_window(app);
  if (!built) log_failure("could not recreate main window", built.error().message);
}

void log_open_failure(const std::string& address, const std::string& error) {
  log_failure("failed to open " + address + " externally", error);
}

void open_externally(shell::App& app, const std::string& address) {
  Result<void> opened = app.open_url(address);
  if (!opened) log_open_failure(address, opened.error().message);
}

bool handle_navigation(shell::App& app, const shell::NavigationRequest& request) {
  // A new-window request always returns false: for example, a mailto: target goes to the system
  // handler, while a file: target or one that does not parse is dropped silently.
  if (request.new_window) {
    // Links that ask for a new window go to the system's handler; a second
    // web view never opens.
    if (is_new_window_target_openable(request.url)) open_externally(app, request.url);
    return false;
  }
  switch (decide_navigation(app.config(), request.url, request.main_frame)) {
    case NavigationAction::Allow:
      return true;
    case NavigationAction::OpenExternally:
      open_externally(app, request.url);
      return false;
    case NavigationAction::Cancel:
      return false;
  }
  // Reached only for a value outside the three enumerators; refusing is the default.
  return false;
}

void handle_window_event(shell::Window& window, shell::WindowEvent& event) {
  // Other events and other windows pass through untouched; with a null prevent_close the window is
  // still hidden.
  if (event.kind != shell::WindowEventKind::CloseRequested || window.label() != MAIN_WINDOW_LABEL) return;
  if (event.prevent_close != nullptr) *event.prevent_close = true;
  (void)window.hide();
}

}  // namespace quorvane
