/*
 * Routes the web app from native code: the path is checked first, then the main window is shown
 * and brought forward. The route is then either handed to the page by script or done by a full
 * load.
 */
#include "window/navigation.hpp"

#include "lib/log.hpp"
#include "lib/text.hpp"
#include "window/main_window.hpp"
#include "window/routes.hpp"

namespace quorvane {

void navigate_main_window(const shell::AppHandle& app, const std::string& path) {
  // Anything else could take the page to another host, or run as script.
  if (!is_web_app_path(path)) {
    log_failure("navigate to " + lossy_script_string_literal(path) + " refused", "not a path of the web app");
    return;
  }
  show_main_window(app);
  auto window = app->window(MAIN_WINDOW_LABEL);
  if (!window) return;
  bring_to_front(*window);

  // An unreadable URL, or a page that is not a product page (such as the start page), falls
  // through to a full load of web_app_url plus path.
  Result<std::string> current = window->url();
  if (current && shows_product_page(app->config(), current.value())) {
    Result<void> evaluated = window->eval(navigate_script(path));
    if (!evaluated) log_failure("navigate to " + path + " failed", evaluated.error().message);
    return;
  }
  // A full-load address that does not parse is dropped, and a failure to load is ignored.
  if (auto address = full_load_address(app->config(), path)) (void)window->load_url(*address);
}

void navigate_to_incoming(const shell::AppHandle& app, const std::vector<std::string>& addresses) {
  for (const auto& address : addresses) {
    if (auto path = path_for_incoming_address(app->config(), address)) {
      navigate_main_window(app, *path);
      return;
    }
  }
}

}  // namespace quorvane
