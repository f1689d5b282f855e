#pragma once
// The menu bar: the web app's sections with their shortcuts, reload and
// history, the standard commands, help and the update check.
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace quorvane {

std::vector<shell::MenuEntry> build_app_menu(const shell::AppHandle& app);

void handle_menu_event(const shell::AppHandle& app, const std::string& item_id);

}  // namespace quorvane
