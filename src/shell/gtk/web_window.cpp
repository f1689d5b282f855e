#include "shell/gtk/web_window.hpp"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <array>

#include "shell/gtk/activation.hpp"
#include "shell/gtk/app_dirs.hpp"
#include "shell/gtk/app_scheme.hpp"
#include "shell/gtk/document_filter.hpp"
#include "shell/gtk/editing_keys.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/screen_fit.hpp"
#include "shell/gtk/software_rendering.hpp"
#include "shell/gtk/window_state_store.hpp"
#include "shell/web_extension/ipc_scripts.hpp"

namespace quorvane::shell {

namespace {

constexpr std::array<double, 13> ZOOM_LEVELS = {0.3,  0.5, 0.67, 0.8, 0.9, 1.0, 1.1,
                                                1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

std::string uri_scheme(const char* uri) {
  gchar* scheme = g_uri_parse_scheme(uri);
  std::string out = scheme != nullptr ? scheme : "";
  g_free(scheme);
  for (char& c : out) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

// Neither our own pages nor one made on this machine.
bool is_remote_page(const char* uri) {
  if (uri == nullptr) return false;
  const std::string scheme = uri_scheme(uri);
  return !scheme.empty() && scheme != APP_SCHEME && !is_local_document_scheme(scheme);
}

// An address as the engine writes it (dot segments resolved, non-ASCII
// escaped), so a load native code asked for is known again when its
// navigation comes in. A URI request reads its text as Latin-1, where a
// view's load reads UTF-8: bytes beyond ASCII are escaped first, as the
// engine's parser would (hosts included: it decodes them before IDNA).
std::string engine_form(const std::string& url) {
  std::string ascii;
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      ascii += c;
    } else {
      static constexpr char HEX[] = "0123456789ABCDEF";
      ascii += {'%', HEX[byte >> 4], HEX[byte & 0xF]};
    }
  }
  WebKitURIRequest* request = webkit_uri_request_new(ascii.c_str());
  const gchar* uri = webkit_uri_request_get_uri(request);
  std::string out = uri != nullptr && uri[0] != '\0' ? uri : ascii;
  g_object_unref(request);
  return out;
}

bool is_new_window_click(WebKitNavigationAction* action) {
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
    return false;
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  return webkit_navigation_action_get_mouse_button(action) == 2 ||
         (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
}

}  // namespace

WebWindow::WebWindow(GtkShellApp& app, WindowSpec params) : app_(app), spec_(std::move(params)) {}

WebWindow::~WebWindow() = default;

Result<void> WebWindow::create() {
  content_manager_ = webkit_user_content_manager_new();
  if (!spec_.init_script.empty()) {
    WebKitUserScript* init =
        webkit_user_script_new(spec_.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager_, init);
    webkit_user_script_unref(init);
  }
  install_document_filter(content_manager_, spec_.document_sources,
                          app_dirs(app_.config()).cache + "/content-filters");

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(),
                                       "user-content-manager", content_manager_, nullptr));
  g_object_unref(content_manager_);  // the view holds it
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // No back/forward swipe (the engine's default): for it the engine keeps a
  // full-window picture of every page left, in this process, some 5 MB each;
  // the soak (bench/run --soak) saw 300 MB more after four minutes.
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // No GPU (virtual machines, remote sessions, broken drivers): accelerated
  // compositing then renders through software GL, slowly or into a blank
  // window. Browsers fall back to plain software rendering; so do we.
  if (machine_has_no_gpu()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "scroll-event", G_CALLBACK(on_scroll), this);
  g_signal_connect(view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                     auto* self = static_cast<WebWindow*>(data);
                     if (event == WEBKIT_LOAD_COMMITTED) {
                       self->requested_load_.clear();
                       self->warm_only_.clear();
                     }
                     if (event == WEBKIT_LOAD_FINISHED && is_remote_page(webkit_web_view_get_uri(view)))
                       self->app_.remote_page_loaded();
                   }),
                   this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), spec_.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), spec_.width, spec_.height);
  gtk_window_set_resizable(GTK_WINDOW(window_), spec_.resizable ? TRUE : FALSE);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (GtkWidget* menubar = app_.menu_bar_widget_for_new_window(GTK_WINDOW(window_), view_)) {
    gtk_box_pack_start(GTK_BOX(box), menubar, FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);

  WindowStateStore* store = app_.window_state();
  const bool restored = store != nullptr && store->restore(GTK_WINDOW(window_), spec_);
  fit_to_screen(GTK_WINDOW(window_), spec_, restored);

  const std::string start_address = app_url(spec_.start_path);
  // The engine opens a connection to the host of any web address it is asked
  // to load, before the page is even up. Asked for the warm address and at
  // once for the start page, it has the connection under way while the start
  // page loads; the first load is replaced by the second before it asks for
  // anything, and refused should it still come to a decision.
  if (!spec_.warm_address.empty()) {
    warm_only_ = engine_form(spec_.warm_address);
    webkit_web_view_load_uri(view_, spec_.warm_address.c_str());
  }
  if (!load_app_page(start_address)) webkit_web_view_load_uri(view_, start_address.c_str());
  gtk_widget_show_all(window_);
  present_window(GTK_WINDOW(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  if (store != nullptr) store->track(GTK_WINDOW(window_), spec_.label);
  return {};
}

bool WebWindow::ask_navigation(const std::string& url, bool main_frame, bool new_window) {
  if (!spec_.on_navigation) return true;
  return spec_.on_navigation(NavigationRequest{url, main_frame, new_window});
}

bool WebWindow::may_show(const std::string& url, bool top_level) {
  if (ask_navigation(url, false, false)) return true;
  // Asked again as a top-level page, the hook hands it to the system.
  if (top_level) ask_navigation(url, true, false);
  return false;
}

// The engine does not say which frame a navigation is for. A link or form the
// user used is treated as the main frame's. Anything a script or the server
// started goes on: the document filter stops it before its request leaves
// when the window may not show the address (on_load_failed then hands a
// top-level one to the hook), and its response, which does name the frame,
// is checked again.
gboolean WebWindow::on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (webkit_navigation_action_is_user_gesture(action) && uri != nullptr)
        self->ask_navigation(uri, true, true);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // The warm-up load never goes through, unless our own code has since
      // asked for that very address.
      const bool warm_up_only = uri != nullptr && self->warm_only_ == uri && self->requested_load_ != uri;
      if (uri == nullptr || warm_up_only) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      // A page on its way out must not cancel the load native code asked
      // for (the start page's own redirect would otherwise win the race).
      if (!self->requested_load_.empty() && self->requested_load_ != uri &&
          !webkit_navigation_action_is_redirect(action) &&
          !webkit_navigation_action_is_user_gesture(action)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      // A redirect the window may not follow is stopped by the document
      // filter, which reports the address that redirected; remember where
      // it pointed.
      if (webkit_navigation_action_is_redirect(action) && !self->ask_navigation(uri, false, false))
        self->refused_redirect_ = uri;
      const std::string scheme = uri_scheme(uri);
      const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
      const bool web = scheme == "http" || scheme == "https";
      bool allow;
      if (is_local_document_scheme(scheme)) {
        allow = true;
      } else if (is_new_window_click(action)) {
        self->ask_navigation(uri, true, true);
        allow = false;
      } else if (webkit_navigation_action_is_user_gesture(action) &&
                 (kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                  kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED || !web)) {
        // A link or form the user used: the page's own navigation.
        allow = self->ask_navigation(uri, true, false);
      } else {
        // Decided for good at the response, where the frame is known.
        allow = true;
      }
      if (allow) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const gchar* uri =
          webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
      const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response_decision);
      if (uri == nullptr) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      if (!is_local_document_scheme(uri_scheme(uri)) && !self->may_show(uri, main_frame)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      if (!webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
        webkit_policy_decision_download(decision);
        return TRUE;
      }
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// A main-frame load that was let through to its response never got one (the
// host is down or unreachable). If the window may not show it anyway, it is
// handed to the hook now, as the response would have, instead of leaving an
// error page in the window.
gboolean WebWindow::on_load_failed(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/, gchar* failing_uri,
                                   GError* error, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->requested_load_.clear();
  std::string refused_redirect;
  refused_redirect.swap(self->refused_redirect_);
  // A top-level document the filter stopped before asking for it: to the
  // hook, as the response would have gone.
  if (failing_uri != nullptr && g_error_matches(error, WEBKIT_POLICY_ERROR, CONTENT_BLOCKED_ERROR)) {
    if (self->may_show(failing_uri, true) && !refused_redirect.empty()) {
      self->ask_navigation(refused_redirect, true, false);
    }
    return TRUE;
  }
  // Only failures to reach the host: not a load the policy, a download or a
  // plugin took over, nor one that was cancelled.
  if (failing_uri == nullptr || error == nullptr || error->domain == WEBKIT_POLICY_ERROR ||
      error->domain == WEBKIT_DOWNLOAD_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    return FALSE;
  }
  const std::string scheme = uri_scheme(failing_uri);
  if (scheme != "http" && scheme != "https") return FALSE;
  if (!self->may_show(failing_uri, true)) return TRUE;  // the previous page stays
  // A page the window may show, but its host did not answer.
  const std::string page = self->spec_.unreachable_page ? self->spec_.unreachable_page(failing_uri) : "";
  if (page.empty() || self->view_ == nullptr) return FALSE;
  webkit_web_view_load_alternate_html(self->view_, page.c_str(), failing_uri, failing_uri);
  return TRUE;
}

// window.open() with a user gesture arrives here without a policy decision.
// Nothing opens a second web view: the address goes to the hook as a
// new-window request, which hands it to the system.
GtkWidget* WebWindow::on_create(WebKitWebView* /*view*/, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr && uri[0] != '\0' && webkit_navigation_action_is_user_gesture(action)) {
    self->ask_navigation(uri, true, true);
  }
  return nullptr;
}

gboolean WebWindow::on_delete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  bool prevent = false;
  WindowEvent event{WindowEventKind::CloseRequested, &prevent};
  self->app_.window_event(*self, event);
  return prevent ? TRUE : FALSE;
}

void WebWindow::on_destroy(GtkWidget* /*widget*/, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->destroyed_ = true;
  if (self->content_manager_ != nullptr) g_signal_handlers_disconnect_by_data(self->content_manager_, self);
  self->content_manager_ = nullptr;
  self->view_ = nullptr;
  self->window_ = nullptr;
  WindowEvent event{WindowEventKind::Destroyed, nullptr};
  self->app_.window_event(*self, event);
  self->app_.forget_window(self->spec_.label);  // may drop the last reference
}

void WebWindow::change_zoom(int direction) {
  if (view_ == nullptr) return;
  if (direction == 0) {
    webkit_web_view_set_zoom_level(view_, 1.0);
    return;
  }
  const double current = webkit_web_view_get_zoom_level(view_);
  double target = 1.0;
  if (direction > 0) {
    auto next = std::upper_bound(ZOOM_LEVELS.begin(), ZOOM_LEVELS.end(), current + 0.001);
    target = next != ZOOM_LEVELS.end() ? *next : ZOOM_LEVELS.back();
  } else {
    auto next = std::lower_bound(ZOOM_LEVELS.begin(), ZOOM_LEVELS.end(), current - 0.001);
    target = next != ZOOM_LEVELS.begin() ? *(next - 1) : ZOOM_LEVELS.front();
  }
  webkit_web_view_set_zoom_level(view_, target);
}

gboolean WebWindow::on_key_press(GtkWidget* /*widget*/, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (give_editing_key_to_page(GTK_WINDOW(self->window_), event)) return TRUE;
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if ((modifiers & GDK_CONTROL_MASK) == 0 || (modifiers & (GDK_MOD1_MASK | GDK_SUPER_MASK)) != 0)
    return FALSE;
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      self->change_zoom(+1);
      return TRUE;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      self->change_zoom(-1);
      return TRUE;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      self->change_zoom(0);
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean WebWindow::on_scroll(GtkWidget* /*widget*/, GdkEventScroll* event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if ((event->state & GDK_CONTROL_MASK) == 0) return FALSE;
  double dx = 0;
  double dy = 0;
  if (event->direction == GDK_SCROLL_UP) {
    dy = -1;
  } else if (event->direction == GDK_SCROLL_DOWN) {
    dy = 1;
  } else if (event->direction == GDK_SCROLL_SMOOTH) {
    gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
  }
  if (dy < 0) self->change_zoom(+1);
  if (dy > 0) self->change_zoom(-1);
  return TRUE;
}

// A page-callable command from the top frame, sent by our web extension
// (see ipc_scripts.hpp).
gboolean WebWindow::on_user_message(WebKitWebView* /*view*/, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), INVOKE_MESSAGE) != 0) return FALSE;
  auto* self = static_cast<WebWindow*>(data);
  const auto answer_with = [message](bool ok, const std::string& text) {
    webkit_user_message_send_reply(
        message,
        webkit_user_message_new(INVOKE_MESSAGE, g_variant_new("(bs)", ok ? TRUE : FALSE, text.c_str())));
  };
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) {
    answer_with(false, "malformed call");
    return TRUE;
  }
  const char* command = nullptr;
  const char* args = nullptr;
  const char* page_url = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &command, &args, &page_url);
  CommandCall call;
  call.command = command;
  call.args_json = args;
  call.page_url = page_url;
  call.window_label = self->spec_.label;
  Result<std::string> answer = self->app_.dispatch_command(call);
  if (!answer) {
    answer_with(false, answer.error().message);
  } else {
    answer_with(true, answer.value());
  }
  return TRUE;
}

// The page travels with the load request, so a fresh web process lays it out
// as soon as it is up instead of first asking this process for it, possibly
// while the window is busy drawing. It still lives at its address under our
// scheme (its origin, reloads, relative links).
bool WebWindow::load_app_page(const std::string& address) {
  std::optional<std::string> html = load_asset(app_.config(), asset_path_of(address));
  if (!html) return false;
  webkit_web_view_load_html(view_, html->c_str(), address.c_str());
  return true;
}

// A crashed web process leaves a blank view; load the page again after a
// pause, or give up on it when it keeps crashing. The address is taken now:
// by the end of the pause the view may show a blank page in a new process.
void WebWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer self) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* window = static_cast<WebWindow*>(self);
  const gchar* uri = webkit_web_view_get_uri(view);
  if (uri != nullptr && g_strcmp0(uri, "about:blank") != 0) window->address_at_death_ = uri;
  window->recovery_.on_death();
}

void WebWindow::reload_after_death() {
  if (view_ == nullptr) return;
  const std::string& uri = address_at_death_;
  // A page of ours went down with the process that held its content: load
  // it again; anything else loads again from its address.
  if (uri.empty() || load_app_page(uri)) return;
  webkit_web_view_load_uri(view_, uri.c_str());
}

void WebWindow::show_crashed_page() {
  if (view_ == nullptr) return;
  const std::string& uri = address_at_death_;
  if (spec_.crashed_page.empty() || uri.empty()) {
    reload_after_death();
    return;
  }
  webkit_web_view_load_alternate_html(view_, spec_.crashed_page.c_str(), uri.c_str(), uri.c_str());
}

Result<void> WebWindow::show() {
  return run_on_main([this]() -> Result<void> {
    if (window_ == nullptr) return Error{"window is gone"};
    gtk_widget_show(window_);
    return {};
  });
}

Result<void> WebWindow::hide() {
  return run_on_main([this]() -> Result<void> {
    if (window_ == nullptr) return Error{"window is gone"};
    gtk_widget_hide(window_);
    return {};
  });
}

Result<void> WebWindow::unminimize() {
  return run_on_main([this]() -> Result<void> {
    if (window_ == nullptr) return Error{"window is gone"};
    gtk_window_deiconify(GTK_WINDOW(window_));
    return {};
  });
}

Result<void> WebWindow::set_focus() {
  return run_on_main([this]() -> Result<void> {
    if (window_ == nullptr) return Error{"window is gone"};
    present_window(GTK_WINDOW(window_));
    return {};
  });
}

Result<bool> WebWindow::is_visible() {
  return run_on_main([this]() -> Result<bool> {
    if (window_ == nullptr) return Error{"window is gone"};
    return gtk_widget_get_visible(window_) != FALSE;
  });
}

Result<bool> WebWindow::is_focused() {
  return run_on_main([this]() -> Result<bool> {
    if (window_ == nullptr) return Error{"window is gone"};
    return gtk_window_is_active(GTK_WINDOW(window_)) != FALSE;
  });
}

Result<void> WebWindow::set_badge_count(std::optional<int64_t> count) {
  app_.set_window_badge(count);
  return {};
}

Result<std::string> WebWindow::url() {
  return run_on_main([this]() -> Result<std::string> {
    if (view_ == nullptr) return Error{"window is gone"};
    const gchar* uri = webkit_web_view_get_uri(view_);
    if (uri == nullptr) return Error{"no address loaded"};
    return std::string(uri);
  });
}

Result<void> WebWindow::eval(const std::string& script) {
  return run_on_main([this, script]() -> Result<void> {
    if (view_ == nullptr) return Error{"window is gone"};
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return {};
  });
}

Result<void> WebWindow::load_url(const std::string& url) {
  return run_on_main([this, url]() -> Result<void> {
    if (view_ == nullptr) return Error{"window is gone"};
    requested_load_ = engine_form(url);
    webkit_web_view_load_uri(view_, url.c_str());
    return {};
  });
}

}  // namespace quorvane::shell
