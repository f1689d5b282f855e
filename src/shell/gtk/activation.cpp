#include "shell/gtk/activation.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <charconv>

namespace quorvane::shell {

namespace {

// Scopes are opened and closed on the event-loop thread only.
const Activation* innermost = nullptr;

#ifdef GDK_WINDOWING_X11
// The server's clock now, read by a property change on the window: the time
// of an action that came without one (a D-Bus call), taken as it arrived.
uint32_t x_server_time(GtkWindow* window) {
  gtk_widget_realize(GTK_WIDGET(window));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window == nullptr) return 0;
  // The round trip waits for the PropertyNotify; without the mask it never comes.
  gdk_window_set_events(
      gdk_window, static_cast<GdkEventMask>(gdk_window_get_events(gdk_window) | GDK_PROPERTY_CHANGE_MASK));
  return gdk_x11_get_server_time(gdk_window);
}
#endif

}  // namespace

ActivationScope::ActivationScope(Activation activation)
    : activation_(std::move(activation)), outer_(innermost) {
  innermost = &activation_;
}

ActivationScope::~ActivationScope() { innermost = outer_; }

const Activation* current_activation() { return innermost; }

Activation activation_from_platform_data(GVariant* platform_data) {
  Activation activation;
  if (platform_data == nullptr || !g_variant_is_of_type(platform_data, G_VARIANT_TYPE_VARDICT)) {
    return activation;
  }
  for (const char* key : {"activation-token", "desktop-startup-id"}) {
    const char* value = nullptr;
    if (g_variant_lookup(platform_data, key, "&s", &value) && value != nullptr && value[0] != '\0') {
      activation.token = value;
      break;
    }
  }
  return activation;
}

uint32_t startup_id_time(std::string_view startup_id) {
  const size_t at = startup_id.rfind("_TIME");
  if (at == std::string_view::npos) return 0;
  const std::string_view digits = startup_id.substr(at + 5);
  uint32_t time = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return time;
}

void present_window(GtkWindow* window) {
  const Activation* activation = current_activation();
  if (activation == nullptr) {
    gtk_window_present_with_time(window, gtk_get_current_event_time());
    return;
  }
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) {
    uint32_t time = activation->x_time;
    if (!activation->token.empty()) {
      if (time == 0) time = startup_id_time(activation->token);
      // Tells the launcher the start it announced is complete.
      gtk_window_set_startup_id(window, activation->token.c_str());
    }
    if (time == 0) time = x_server_time(window);
    gtk_window_present_with_time(window, time);
    return;
  }
#endif
#ifdef GDK_WINDOWING_WAYLAND
  // The compositor decides from the token; without one GTK asks for focus
  // with the last input it saw.
  if (GDK_IS_WAYLAND_DISPLAY(display) && !activation->token.empty()) {
    gdk_wayland_display_set_startup_notification_id(display, activation->token.c_str());
  }
#endif
  (void)display;
  gtk_window_present(window);
}

}  // namespace quorvane::shell
