/*
 * Builds and starts the application. assemble_application registers services, shared state, the
 * set_session command and the handlers on a builder. The framework later calls setup_application,
 * which creates the menu bar, the main window and the tray, then wires deep links and the shortcut
 * and starts background tasks. run and run_with_config turn a failed configuration or build into a
 * message on standard error and exit code 1; otherwise they return the event loop's code.
 */
#include "lib/run.hpp"

#include <iostream>
#include <memory>

#include "incoming/incoming.hpp"
#include "incoming/launcher_actions.hpp"
#include "menu/app_menu.hpp"
#include "notifications/reply_poller.hpp"
#include "session/session_state.hpp"
#include "shortcut/summon.hpp"
#include "tray/tray.hpp"
#include "updater/update_check.hpp"
#include "window/main_window.hpp"

namespace quorvane {

shell::Builder assemble_application(const AppConfig& config) {
  shell::Builder builder;
  // Services, in the order they initialise; the single instance comes first
  // so that a later launch hands over before anything else starts.
  builder.service(shell::SingleInstanceService{on_second_instance})
      .service(shell::WindowStateService{})
      .service(shell::OpenerService{log_open_failure})
      .service(shell::NotificationService{})
      .service(shell::DeepLinkService{config.deep_link_schemes, launcher_actions()})
      .service(shell::GlobalShortcutService{on_global_shortcut});
  // Shared state, both empty.
  builder.manage(std::make_shared<SessionState>()).manage(std::make_shared<TrayHandles>());
  // The one page-callable command.
  builder.command("set_session", set_session);
  builder.on_menu_event(handle_menu_event);
  builder.setup(setup_application);
  builder.on_window_event(handle_window_event);
  return builder;
}

Result<void> setup_application(const shell::AppHandle& app) {
  const shell::AppHandle handle = app;

  // The first three steps stop setup at the first failure and return its error, so none of the
  // later steps run; a tray failure, for example, leaves deep links unwired.
  if (Result<void> menu = handle->set_menu_bar(build_app_menu(handle)); !menu) return menu;
  // Only the error is used; the window value itself is not kept here.
  if (Result<std::shared_ptr<shell::Window>> window = build_main_window(handle); !window)
    return window.error();
  if (Result<void> tray = build_tray(handle); !tray) return tray;

  // The remaining steps return nothing to check.
  wire_deep_links(handle);
  register_summon_shortcut(handle);

  spawn_reply_poller(handle);
  spawn_startup_update_check(handle);
  return {};
}

int run_with_config(AppConfig config, std::vector<std::string> args) {
  // The builder is assembled while config is still whole, since it reads the deep link schemes;
  // config is moved into build only afterwards.
  shell::Builder builder = assemble_application(config);
  builder.args(std::move(args));
  Result<shell::AppHandle> app = builder.build(std::move(config));
  if (!app) {
    std::cerr << "error while running Quorvane: " << app.error().message << std::endl;
    return 1;
  }
  return shell::run_event_loop(app.value());
}

int run(int argc, char** argv) {
  Result<AppConfig> config = embedded_config();
  if (!config) {
    std::cerr << "error while running Quorvane: " << config.error().message << std::endl;
    return 1;
  }
  // The argument list includes argv[0].
  return run_with_config(std::move(config.value()), std::vector<std::string>(argv, argv + argc));
}

}  // namespace quorvane
