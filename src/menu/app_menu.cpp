/*
 * Builds the application's menu bar as a tree of shell::MenuEntry values and dispatches clicked
 * item ids. build_app_menu gives each Command entry an id; handle_menu_event receives those ids
 * and maps them either to a page path through route_for or to one of a few fixed actions in the
 * main window or outside the app.
 */
#include "menu/app_menu.hpp"

#include "updater/update_check.hpp"
#include "window/main_window.hpp"
#include "window/navigation.hpp"
#include "window/routes.hpp"

namespace quorvane {

namespace {

using Kind = shell::MenuEntry::Kind;

// The helpers fill MenuEntry positionally in the order kind, id, label, accelerator, children,
// leaving the fields they do not take empty.
shell::MenuEntry command(const char* id, const char* label, const char* accelerator = "") {
  return shell::MenuEntry{Kind::Command, id, label, accelerator, {}};
}
shell::MenuEntry standard(const char* which, std::string label = "") {
  return shell::MenuEntry{Kind::Standard, which, std::move(label), "", {}};
}
shell::MenuEntry separator() { return shell::MenuEntry{Kind::Separator, "", "", "", {}}; }
shell::MenuEntry submenu(std::string title, std::vector<shell::MenuEntry> children) {
  return shell::MenuEntry{Kind::Submenu, "", std::move(title), "", std::move(children)};
}

void evaluate_in_main_window(const shell::AppHandle& app, const char* script) {
  // Does nothing when there is no main window; the result of the evaluation is discarded.
  if (auto window = app->window(MAIN_WINDOW_LABEL)) (void)window->eval(script);
}

}  // namespace

std::vector<shell::MenuEntry> build_app_menu(const shell::AppHandle& app) {
  // The first submenu is titled with the configured product name, and its About entry uses the
  // same name.
  const std::string& name = app->config().product_name;
  return {
      submenu(name, {standard("about", "About " + name), command("check_updates", "Check for Updates…"),
                     separator(), command("nav_settings", "Settings…", "CmdOrCtrl+,"), separator(),
                     standard("services"), separator(), standard("hide"), standard("hide_others"),
                     standard("show_all"), separator(), standard("quit")}),
      submenu("File", {command("new_campaign", "New Campaign", "CmdOrCtrl+N"), separator(),
                       standard("close_window")}),
      submenu("Edit", {standard("undo"), standard("redo"), separator(), standard("cut"), standard("copy"),
                       standard("paste"), standard("select_all")}),
      submenu("View", {command("reload", "Reload", "CmdOrCtrl+R"), separator(),
                       command("go_back", "Back", "CmdOrCtrl+["),
                       command("go_forward", "Forward", "CmdOrCtrl+]"), separator(), standard("fullscreen")}),
      submenu("Go", {command("nav_dashboard", "Dashboard", "CmdOrCtrl+1"),
                     command("nav_inbox", "Inbox", "CmdOrCtrl+2"),
                     command("nav_campaigns", "Campaigns", "CmdOrCtrl+3"),
                     command("nav_contacts", "Contacts", "CmdOrCtrl+4"),
                     command("nav_analytics", "Analytics", "CmdOrCtrl+5"),
                     command("nav_ai_agent", "AI Agent", "CmdOrCtrl+6"), separator(),
                     command("nav_integrations", "Integrations")}),
      submenu("Window", {standard("minimize"), standard("zoom"), separator(), standard("close_window")}),
      submenu("Help",
              {command("help_docs", "API Documentation"), command("help_support", "Contact Support")}),
  };
}

// rfind at position 0 only tests whether the id starts with "tray_"; such ids return before any
// lookup.
void handle_menu_event(const shell::AppHandle& app, const std::string& item_id) {
  // Tray items share the id space but are the tray's business.
  if (item_id.rfind("tray_", 0) == 0) return;
  // Route lookup comes first, so any id route_for knows navigates instead of reaching the branches
  // below; an id matched by nothing falls through and does nothing.
  if (auto path = route_for(item_id)) {
    navigate_main_window(app, *path);
  } else if (item_id == "reload") {
    evaluate_in_main_window(app, "window.location.reload()");
  } else if (item_id == "go_back") {
    evaluate_in_main_window(app, "window.history.back()");
  } else if (item_id == "go_forward") {
    evaluate_in_main_window(app, "window.history.forward()");
  } else if (item_id == "help_support") {
    // The support address comes from the app's configuration and is handed to open_externally as a
    // mailto: address.
    open_externally(*app, "mailto:" + app->config().support_mail_address);
  } else if (item_id == "check_updates") {
    spawn_interactive_update_check(app);
  }
}

}  // namespace quorvane
