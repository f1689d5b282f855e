#pragma once
// Routing the web app from native code (menus, tray, incoming addresses).
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace quorvane {

// Brings the main window forward and routes the web app to path: through the
// page bridge when the window shows a product page, else by a full load.
void navigate_main_window(const shell::AppHandle& app, const std::string& path);

// Navigates to the first address that converts to an in-app path.
void navigate_to_incoming(const shell::AppHandle& app, const std::vector<std::string>& addresses);

}  // namespace quorvane
