#pragma once
// The tray icon with its menu, and the unread count it shows.
#include <cstdint>
#include <mutex>
#include <string>

#include "shell/app.hpp"

namespace quorvane {

inline constexpr const char* TRAY_ID = "quorvane-tray";

// The tray menu's inbox item, filled once by build_tray.
struct TrayHandles {
  std::mutex mutex;
  shell::MenuItemHandle inbox;
};

Result<void> build_tray(const shell::AppHandle& app);

// Shows the unread count on the inbox item, the tray title and tooltip and the
// launcher badge. Callable from any thread; never fails.
void update_tray(const shell::AppHandle& app, int64_t count);

void handle_tray_menu_event(const shell::AppHandle& app, const std::string& item_id);
void handle_tray_icon_event(const shell::AppHandle& app, const shell::TrayIconEvent& event);

}  // namespace quorvane
