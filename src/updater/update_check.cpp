#include "updater/update_check.hpp"

#include <thread>

#include "lib/log.hpp"
#include "lib/spawn.hpp"
#include "updater/updater.hpp"

namespace quorvane {

void show_update_notification(const shell::AppHandle& app, const std::string& title,
                              const std::string& body) {
  (void)app->notify(title, body);
}

namespace {

// The run once the updater is in hand.
void check_and_install(const shell::AppHandle& app, const Updater& updater, bool interactive) {
  auto found = updater.check();
  if (!found) {
    log_failure("update check failed", found.error().message);
    if (interactive) show_update_notification(app, "Could not check for updates", found.error().message);
    return;
  }
  if (!found.value()) {
    if (interactive) {
      show_update_notification(app, "You're up to date", "Quorvane is running the latest version.");
    }
    return;
  }

  // Kept apart from the record: the message after installing needs it.
  const std::string version = found.value()->version;
  auto installed = updater.download_and_install(*found.value());
  if (!installed) {
    log_failure("update install failed", installed.error().message);
    if (interactive) show_update_notification(app, "Update failed", installed.error().message);
    return;
  }
  show_update_notification(app, "Update installed",
                           "Quorvane " + version + " will be used next time you open the app.");
}

}  // namespace

void check_for_updates(const shell::AppHandle& app, bool interactive) {
  auto updater = Updater::for_config(app->config());
  if (!updater) {
    if (interactive) show_update_notification(app, "Updates unavailable", updater.error().message);
    return;
  }
  check_and_install(app, updater.value(), interactive);
}

void spawn_interactive_update_check(const shell::AppHandle& app) {
  // Asked for by the user, so a refusal is also shown, not only logged.
  auto started = spawn_detached("update check", [app] { check_for_updates(app, true); });
  if (!started) show_update_notification(app, "Could not check for updates", started.error().message);
}

void spawn_startup_update_check(const shell::AppHandle& app) {
  (void)spawn_detached("update check", [app] {
    std::this_thread::sleep_for(app->config().startup_update_delay);
    // Having come this far, the current version has started: the one it
    // replaced is no longer needed to fall back on.
    auto updater = Updater::for_config(app->config());
    if (!updater) return;  // silent: no one asked
    updater.value().forget_previous_versions();
    check_and_install(app, updater.value(), false);
  });
}

}  // namespace quorvane
