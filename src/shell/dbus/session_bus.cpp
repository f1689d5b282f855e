#include "shell/dbus/session_bus.hpp"

namespace quorvane::shell {

GDBusConnection* session_bus_or_null() {
  static GDBusConnection* const bus = [] {
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // No bus is a normal desktop situation here, not a failure worth a line.
    g_clear_error(&error);
    return connection;
  }();
  return bus;
}

std::string valid_utf8(const std::string& text) {
  if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return text;
  gchar* repaired = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result(repaired);
  g_free(repaired);
  return result;
}

}  // namespace quorvane::shell
