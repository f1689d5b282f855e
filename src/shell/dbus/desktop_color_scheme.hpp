#pragma once
// Follows the desktop's light or dark preference: the Settings portal's
// org.freedesktop.appearance color-scheme, or GNOME's interface settings
// where no portal answers. The preference goes to GTK's
// gtk-application-prefer-dark-theme, which the widgets and the web view's
// prefers-color-scheme both follow.
#include <gio/gio.h>

#include "lib/color_scheme.hpp"

namespace quorvane::shell {

class DesktopColorScheme {
 public:
  // Reads the preference at once, so the first window is drawn in it, and
  // follows its changes from then on. Without either source nothing is set
  // and GTK's own theme decides. A portal that starts later takes over.
  DesktopColorScheme();
  ~DesktopColorScheme();
  DesktopColorScheme(const DesktopColorScheme&) = delete;
  DesktopColorScheme& operator=(const DesktopColorScheme&) = delete;

 private:
  static void on_portal_appeared(GDBusConnection* bus, const gchar* name, const gchar* owner, gpointer self);
  void take_portal_reply(GVariant* reply);
  void follow_gnome();
  static void on_setting_changed(GDBusConnection* bus, const gchar* sender, const gchar* path,
                                 const gchar* interface, const gchar* signal, GVariant* parameters,
                                 gpointer self);
  static void on_gnome_changed(GSettings* settings, const gchar* key, gpointer self);
  void apply_gnome();
  void apply(ColorScheme scheme);

  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  guint watch_ = 0;
  GCancellable* cancel_ = g_cancellable_new();
  bool portal_answers_ = false;
  GSettings* gnome_ = nullptr;
  bool gnome_has_color_scheme_ = false;
  bool own_choice_ = false;  // GTK's setting before any preference was applied
  ColorScheme applied_ = ColorScheme::NoPreference;
};

}  // namespace quorvane::shell
