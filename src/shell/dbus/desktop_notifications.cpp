#include "shell/dbus/desktop_notifications.hpp"

#include <gio/gio.h>

#include "shell/dbus/session_bus.hpp"

namespace quorvane::shell {

Result<void> send_desktop_notification(const std::string& app_name, const std::string& desktop_entry,
                                       const std::string& title, const std::string& body) {
  GDBusConnection* bus = session_bus_or_null();
  if (bus == nullptr) return {};

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!desktop_entry.empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(valid_utf8(desktop_entry).c_str()));
  }

  GVariant* parameters =
      g_variant_new("(susssasa{sv}i)", valid_utf8(app_name).c_str(), 0u, "", valid_utf8(title).c_str(),
                    valid_utf8(body).c_str(), &actions, &hints, -1);
  // No callback: the call is sent without expecting a reply, so nothing
  // waits on a daemon that is absent or slow, and no main loop is needed.
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify", parameters, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  // Written out now: an announcement made just before the program ends
  // (an installed update) must not stay queued.
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return {};
}

}  // namespace quorvane::shell
