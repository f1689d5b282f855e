#pragma once
// The window's menu bar, built from the program's menu description.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace quorvane::shell {

struct AboutInfo {
  std::string name;
  std::string version;
  std::string website;
};

struct MenuBarCallbacks {
  std::function<void(const std::string& id)> on_command;
  std::function<void()> on_quit;
  AboutInfo about;
};

// Rejects menus the shell cannot build (unknown standard items, empty or
// repeated command ids, submenus without a label).
Result<void> validate_menu(const std::vector<MenuEntry>& menu);

// Builds a GtkMenuBar for window; the standard editing items act on view.
GtkWidget* build_menu_bar(const std::vector<MenuEntry>& menu, const MenuBarCallbacks& callbacks,
                          GtkWindow* window, WebKitWebView* view);

}  // namespace quorvane::shell
