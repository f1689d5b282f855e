#include "tray/tray.hpp"

#include <any>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "tray/tray_texts.hpp"
#include "updater/update_check.hpp"
#include "window/main_window.hpp"
#include "window/navigation.hpp"
#include "window/routes.hpp"

namespace quorvane {

namespace {

shell::MenuEntry command(const char* id, const char* label, const char* accelerator = "") {
  shell::MenuEntry entry;
  entry.kind = shell::MenuEntry::Kind::Command;
  entry.id = id;
  entry.label = label;
  entry.accelerator = accelerator;
  return entry;
}

shell::MenuEntry separator() {
  shell::MenuEntry entry;
  entry.kind = shell::MenuEntry::Kind::Separator;
  return entry;
}

std::vector<shell::MenuEntry> tray_menu() {
  return {
      command("tray_open", "Open Quorvane"),
      command("tray_inbox", "Inbox"),
      separator(),
      command("tray_campaigns", "Campaigns"),
      command("tray_contacts", "Contacts"),
      command("tray_analytics", "Analytics"),
      separator(),
      command("tray_check_updates", "Check for Updates\u2026"),
      separator(),
      command("tray_quit", "Quit Quorvane", "CmdOrCtrl+Q"),
  };
}

// The shared slot, or nullptr if the application was assembled without it
// (then the label simply stays as it is).
TrayHandles* tray_handles(shell::App& app) {
  try {
    return &app.state<TrayHandles>();
  } catch (const std::out_of_range&) {
    return nullptr;
  } catch (const std::bad_any_cast&) {
    return nullptr;
  }
}

}  // namespace

Result<void> build_tray(const shell::AppHandle& app) {
  shell::TraySpec params;
  params.id = TRAY_ID;
  params.menu = tray_menu();
  params.menu_on_left_click = false;
  // The tray lives inside the application; weak handles keep the two from
  // owning each other.
  std::weak_ptr<shell::App> weak = app;
  params.on_menu_event = [weak](const std::string& item_id) {
    if (auto strong = weak.lock()) handle_tray_menu_event(strong, item_id);
  };
  params.on_icon_event = [weak](const shell::TrayIconEvent& event) {
    if (auto strong = weak.lock()) handle_tray_icon_event(strong, event);
  };
  if (Result<void> built = app->build_tray(params); !built) return built;

  Result<shell::MenuItemHandle> inbox = app->menu_item("tray_inbox");
  if (!inbox) return inbox.error();
  // A std::mutex cannot be left broken by a failed holder, so the item is
  // always stored when the slot exists.
  if (TrayHandles* handles = tray_handles(*app)) {
    std::lock_guard lock(handles->mutex);
    handles->inbox = inbox.value();
  }
  return {};
}

void update_tray(const shell::AppHandle& app, int64_t count) {
  if (TrayHandles* handles = tray_handles(*app)) {
    std::lock_guard lock(handles->mutex);
    if (handles->inbox) (void)handles->inbox->set_label(inbox_label(count));
  }
  if (auto tray = app->tray(TRAY_ID)) {
    (void)tray->set_title(tray_title(count));
    (void)tray->set_tooltip(tray_tooltip(count, app->config().product_name));
  }
  if (auto window = app->window(MAIN_WINDOW_LABEL)) (void)window->set_badge_count(badge_count(count));
}

void handle_tray_menu_event(const shell::AppHandle& app, const std::string& item_id) {
  if (item_id == "tray_open") {
    show_main_window(app);
  } else if (item_id == "tray_check_updates") {
    spawn_interactive_update_check(app);
  } else if (item_id == "tray_quit") {
    app->exit(0);
  } else if (item_id.rfind("tray_", 0) == 0) {
    // The route table also holds the application menu's ids; only tray ids
    // are ours to act on.
    if (auto path = route_for(item_id)) navigate_main_window(app, *path);
  }
}

void handle_tray_icon_event(const shell::AppHandle& app, const shell::TrayIconEvent& event) {
  if (event.kind != shell::TrayIconEvent::Kind::Click || event.button != shell::TrayIconEvent::Button::Left ||
      event.state != shell::TrayIconEvent::ButtonState::Up) {
    return;
  }
  auto window = app->window(MAIN_WINDOW_LABEL);
  if (!window) {
    show_main_window(app);
    return;
  }
  Result<bool> visible = window->is_visible();
  if (!visible || !visible.value()) {
    bring_to_front(*window);
    return;
  }
  Result<bool> focused = window->is_focused();
  if (!focused || !focused.value()) {
    bring_to_front(*window);
    return;
  }
  (void)window->hide();
}

}  // namespace quorvane
