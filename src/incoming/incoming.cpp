/*
 * Routes addresses from a later launch or from the desktop to the main window. A second launch
 * raises the window and follows only the first product address among its arguments; deep-link
 * events go to navigate_to_incoming only when every address in them parses.
 */
#include "incoming/incoming.hpp"

#include "lib/url.hpp"
#include "window/main_window.hpp"
#include "window/navigation.hpp"
#include "window/routes.hpp"

namespace quorvane {

void on_second_instance(const shell::AppHandle& app, const std::vector<std::string>& args,
                        const std::string& /*cwd*/) {
  show_main_window(app);
  // Starts at 1 to skip the program path in args[0].
  for (size_t i = 1; i < args.size(); ++i) {
    if (!is_incoming_address(app->config(), args[i])) continue;
    // Only the first candidate counts, whether or not it converts.
    if (auto path = path_for_incoming_address(app->config(), args[i])) navigate_main_window(app, *path);
    return;
  }
}

void on_deep_link_urls(const shell::AppHandle& app, const std::vector<std::string>& addresses) {
  for (const auto& address : addresses) {
    if (!parse_url(address)) return;
  }
  navigate_to_incoming(app, addresses);
}

void wire_deep_links(const shell::AppHandle& app) {
  // A weak pointer keeps the listener from holding the app alive; events arriving after the app is
  // gone are dropped.
  std::weak_ptr<shell::App> weak = app;
  app->listen_deep_links([weak](const std::vector<std::string>& addresses) {
    if (auto strong = weak.lock()) on_deep_link_urls(strong, addresses);
  });
  Result<std::vector<std::string>> started_with = app->startup_addresses();
  if (started_with && !started_with.value().empty()) navigate_to_incoming(app, started_with.value());
}

}  // namespace quorvane
