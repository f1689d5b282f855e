#pragma once
// A top-level window holding one web view.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/app.hpp"
#include "shell/gtk/web_process_recovery.hpp"

namespace quorvane::shell {

class GtkShellApp;

class WebWindow final : public Window, public std::enable_shared_from_this<WebWindow> {
 public:
  WebWindow(GtkShellApp& app, WindowSpec params);
  ~WebWindow() override;

  // Creates the widgets; main thread only.
  Result<void> create();

  std::string label() const override { return spec_.label; }
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;
  Result<bool> is_visible() override;
  Result<bool> is_focused() override;
  Result<void> set_badge_count(std::optional<int64_t> count) override;
  Result<std::string> url() override;
  Result<void> eval(const std::string& script) override;
  Result<void> load_url(const std::string& url) override;

  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  WebKitWebView* web_view() const { return view_; }

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* failing_uri,
                                 GError* error, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer self);
  static gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer self);

  bool ask_navigation(const std::string& url, bool main_frame, bool new_window);
  // Whether the window may show url in any frame; a top-level one it may not
  // show goes to the hook as a page of its own (which hands it on).
  bool may_show(const std::string& url, bool top_level);
  // Loads a page of our scheme with its content in the request; false when
  // the address names no embedded asset.
  bool load_app_page(const std::string& address);
  void change_zoom(int direction);
  // After the web process died: the page again, or our page in its place.
  void reload_after_death();
  void show_crashed_page();

  GtkShellApp& app_;
  WindowSpec spec_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  bool destroyed_ = false;
  std::string requested_load_;    // a load native code asked for, until it commits
  std::string warm_only_;         // the load that only opens a connection, until a page commits
  std::string refused_redirect_;  // where the last redirect the window may not follow pointed
  std::string address_at_death_;  // what the view showed when its web process last died
  WebProcessRecovery recovery_{[this] { reload_after_death(); }, [this] { show_crashed_page(); }};
};

}  // namespace quorvane::shell
