#include "shell/gtk/window_state_store.hpp"

#include <glib/gstdio.h>

#include "lib/window_fit.hpp"
#include "shell/builder.hpp"
#include "shell/gtk/app_dirs.hpp"
#include "shell/gtk/screen_fit.hpp"

namespace quorvane::shell {

namespace {

constexpr guint SAVE_DELAY_MS = 400;
constexpr const char* LABEL_KEY = "quorvane-window-label";

}  // namespace

WindowStateStore::WindowStateStore(std::string path, unsigned flags) : path_(std::move(path)), flags_(flags) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (g_file_get_contents(path_.c_str(), &contents, &length, nullptr)) {
    states_ = parse_window_states(std::string_view(contents, length));
    g_free(contents);
  }
  written_ = serialize_window_states(states_);
}

WindowStateStore::~WindowStateStore() { flush(); }

bool WindowStateStore::restore(GtkWindow* window, const WindowSpec& params) {
  auto found = states_.find(params.label);
  if (found == states_.end()) return false;
  // The minimum as fitted to this screen: one stored on a larger screen
  // must not grow the window past this one.
  const FittedWindow minimum = fitted_minimum(params.min_width, params.min_height, primary_work_area());
  const WindowGeometry geometry = sanitize_geometry(found->second, monitor_work_areas(), minimum.min_width,
                                                    minimum.min_height, params.width, params.height);
  if ((flags_ & WindowStateService::Size) != 0 && params.resizable) {
    gtk_window_set_default_size(window, geometry.width, geometry.height);
  }
  if ((flags_ & WindowStateService::Position) != 0 && geometry.has_position) {
    gtk_window_move(window, geometry.x, geometry.y);
  }
  if ((flags_ & WindowStateService::Decorations) != 0) gtk_window_set_decorated(window, geometry.decorations);
  if ((flags_ & WindowStateService::Maximized) != 0 && geometry.maximized) gtk_window_maximize(window);
  if ((flags_ & WindowStateService::Fullscreen) != 0 && geometry.fullscreen) gtk_window_fullscreen(window);
  // A window that was hidden when the program ended still comes up: the
  // program must show something when the user starts it.
  return true;
}

void WindowStateStore::track(GtkWindow* window, const std::string& label) {
  g_object_set_data_full(G_OBJECT(window), LABEL_KEY, g_strdup(label.c_str()), g_free);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window, "show", G_CALLBACK(on_visibility), this);
  g_signal_connect(window, "hide", G_CALLBACK(on_visibility), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
  tracked_.insert(window);
  schedule_save();
}

// The window's size and position are read as each change arrives: by the
// time it is hidden (closed to the tray, or quit) they can no longer be read,
// and the delayed save may not have run yet.
gboolean WindowStateStore::on_configure(GtkWidget* widget, GdkEvent* /*event*/, gpointer self) {
  auto* store = static_cast<WindowStateStore*>(self);
  store->capture(GTK_WINDOW(widget));
  store->schedule_save();
  return FALSE;
}

gboolean WindowStateStore::on_window_state(GtkWidget* /*widget*/, GdkEventWindowState* /*event*/,
                                           gpointer self) {
  static_cast<WindowStateStore*>(self)->schedule_save();
  return FALSE;
}

void WindowStateStore::on_visibility(GtkWidget* widget, gpointer self) {
  static_cast<WindowStateStore*>(self)->capture(GTK_WINDOW(widget));
  static_cast<WindowStateStore*>(self)->schedule_save();
}

void WindowStateStore::on_destroy(GtkWidget* widget, gpointer self) {
  auto* store = static_cast<WindowStateStore*>(self);
  store->capture(GTK_WINDOW(widget));
  store->tracked_.erase(GTK_WINDOW(widget));
  store->schedule_save();
}

void WindowStateStore::stop() {
  flush();
  for (GtkWindow* window : tracked_) g_signal_handlers_disconnect_by_data(window, this);
  tracked_.clear();
}

void WindowStateStore::capture(GtkWindow* window) {
  const auto* label = static_cast<const gchar*>(g_object_get_data(G_OBJECT(window), LABEL_KEY));
  if (label == nullptr) return;
  WindowGeometry& geometry = states_[label];
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  const GdkWindowState state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
  const bool maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  const bool fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  // Size and position are those of the normal state, so un-maximizing next
  // time returns to them. A hidden window can no longer be read: it keeps
  // what was captured at its last change on screen.
  if (!maximized && !fullscreen && gtk_widget_get_visible(GTK_WIDGET(window))) {
    gtk_window_get_size(window, &geometry.width, &geometry.height);
    gtk_window_get_position(window, &geometry.x, &geometry.y);
    geometry.has_position = true;
  }
  geometry.maximized = maximized;
  geometry.fullscreen = fullscreen;
  geometry.visible = gtk_widget_get_visible(GTK_WIDGET(window)) != FALSE;
  geometry.decorations = gtk_window_get_decorated(window) != FALSE;
}

void WindowStateStore::schedule_save() {
  if (save_source_ != 0) return;
  save_source_ = g_timeout_add(
      SAVE_DELAY_MS,
      +[](gpointer self) -> gboolean {
        auto* store = static_cast<WindowStateStore*>(self);
        store->save_source_ = 0;
        store->flush();
        return G_SOURCE_REMOVE;
      },
      this);
}

void WindowStateStore::flush() {
  if (save_source_ != 0) {
    g_source_remove(save_source_);
    save_source_ = 0;
  }
  for (GtkWindow* window : tracked_) capture(window);
  std::map<std::string, WindowGeometry> valid;
  for (const auto& [label, geometry] : states_) {
    if (geometry.width > 0 && geometry.height > 0) valid.emplace(label, geometry);
  }
  if (valid.empty()) return;
  const std::string text = serialize_window_states(valid);
  // Nothing changed (a later launch that hands over to the running one
  // never has a window): the file stays as the running program wrote it.
  if (text == written_) return;
  gchar* dir = g_path_get_dirname(path_.c_str());
  ensure_private_dir(dir);
  g_free(dir);
  // Written to a temporary file and renamed over the old one.
  if (g_file_set_contents(path_.c_str(), text.c_str(), static_cast<gssize>(text.size()), nullptr))
    written_ = text;
}

}  // namespace quorvane::shell
