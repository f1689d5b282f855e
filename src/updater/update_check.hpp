#pragma once
#include <string>

#include "shell/app.hpp"

namespace quorvane {

// Starts an update check that reports every outcome as a notification.
void spawn_interactive_update_check(const shell::AppHandle& app);

// Waits a while after start, then checks silently; an installed update is announced.
void spawn_startup_update_check(const shell::AppHandle& app);

// One run: obtain the updater, check, download and install. Failures are
// logged and, when `interactive`, shown; an installed update is always shown.
// Blocks until the run is over; never fails outward.
void check_for_updates(const shell::AppHandle& app, bool interactive);

// Shows one notification; whether it could be shown is of no consequence.
void show_update_notification(const shell::AppHandle& app, const std::string& title, const std::string& body);

}  // namespace quorvane
