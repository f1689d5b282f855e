#pragma once
// The GTK room of the shell: the application behind App (GtkApplication with
// its single instance, services and event loop), its windows with their web
// views, our quorvane-app:// scheme, the menu bar, the window-state store,
// the opener and the engine's settings. No part of the program outside
// src/shell/ includes these headers (integration tests do).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/builder.hpp"
#include "shell/dbus/desktop_color_scheme.hpp"
#include "shell/gtk/session_shortcuts.hpp"

namespace quorvane::shell {

class WebWindow;
class WindowStateStore;
class StatusNotifierTray;
class NotificationClicks;

class GtkShellApp final : public App {
 public:
  GtkShellApp(AppConfig config, Builder::Parts parts);
  ~GtkShellApp() override;

  const AppConfig& config() const override { return config_; }
  std::shared_ptr<Window> window(const std::string& label) override;
  Result<std::shared_ptr<Window>> build_window(const WindowSpec& params) override;
  Result<MenuItemHandle> menu_item(const std::string& id) override;
  Result<void> set_menu_bar(const std::vector<MenuEntry>& menu) override;
  Result<void> build_tray(const TraySpec& params) override;
  std::shared_ptr<TrayIcon> tray(const std::string& id) override;
  Result<void> open_url(const std::string& url) override;
  Result<void> notify(const std::string& title, const std::string& body) override;
  Result<void> notify_clickable(const std::string& title, const std::string& body,
                                std::function<void()> on_click) override;
  void register_global_shortcut(const Shortcut& shortcut, ShortcutRegistered done) override;
  void listen_deep_links(std::function<void(const std::vector<std::string>&)> listener) override;
  Result<std::vector<std::string>> startup_addresses() override;
  void exit(int code) override;
  void post(std::function<void()> work) override;

  int run();

  // Used by windows.
  WebKitWebContext* web_context();
  // A window finished loading a page that is not ours: the moment for what
  // the first page need not wait for.
  void remote_page_loaded();
  // Checks the caller against the permission table, then runs the command.
  Result<std::string> dispatch_command(const CommandCall& call);
  void window_event(WebWindow& window, WindowEvent& event);
  void forget_window(const std::string& label);
  void set_window_badge(std::optional<int64_t> count);
  GtkWidget* menu_bar_widget_for_new_window(GtkWindow* window, WebKitWebView* view);
  WindowStateStore* window_state() { return window_state_.get(); }
  bool has_service(size_t index) const;

 private:
  void on_activate();
  int on_command_line(GApplicationCommandLine* command_line);
  void on_open(GFile** files, int count);
  // Addresses the desktop asks us to open (open requests, launcher actions).
  void on_opened(const std::vector<std::string>& addresses);
  void create_web_context();
  void release_web_context();

  AppConfig config_;
  std::unique_ptr<Builder::Parts> parts_;
  GtkApplication* gtk_app_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  WebKitWebsiteDataManager* data_manager_ = nullptr;
  bool setup_done_ = false;
  guint spell_checking_timer_ = 0;  // dictionaries still to load
  bool spell_checking_ = false;
  int exit_code_ = 0;

  std::mutex mutex_;  // guards the maps below
  std::map<std::string, std::shared_ptr<WebWindow>> windows_;
  std::map<std::string, std::shared_ptr<TrayIcon>> trays_;
  std::map<std::string, MenuItemHandle> menu_items_;
  std::vector<MenuEntry> menu_bar_;
  GtkAccelGroup* accel_group_ = nullptr;

  std::unique_ptr<WindowStateStore> window_state_;
  std::function<void(const AppHandle&, const std::vector<std::string>&, const std::string&)>
      on_second_instance_;
  bool deep_links_enabled_ = false;
  std::vector<std::string> startup_addresses_;
  std::function<void(const std::vector<std::string>&)> deep_link_listener_;
  bool opener_enabled_ = false;
  LateOpenFailure late_open_failure_;
  bool notifications_enabled_ = false;
  std::shared_ptr<NotificationClicks> notification_clicks_;  // made on the event loop at the first use
  std::unique_ptr<SessionShortcuts> global_shortcuts_;
  std::unique_ptr<DesktopColorScheme> color_scheme_;
};

}  // namespace quorvane::shell
