#include "shell/dbus/launcher_badge.hpp"

#include <gio/gio.h>

#include "shell/dbus/session_bus.hpp"

namespace quorvane::shell {

namespace {

// Listeners match on the application URI, not on the path; a stable path per
// entry is still customary, so derive one from the URI.
std::string object_path_for(const std::string& uri) {
  return "/com/canonical/unity/launcherentry/" + std::to_string(g_str_hash(uri.c_str()));
}

}  // namespace

std::string launcher_entry_uri(const std::string& desktop_id) {
  return "application://" + desktop_id + ".desktop";
}

void publish_launcher_badge(const std::string& desktop_id, std::optional<int64_t> count) {
  GDBusConnection* bus = session_bus_or_null();
  if (bus == nullptr) return;

  const std::string uri = launcher_entry_uri(desktop_id);
  if (!g_utf8_validate(uri.c_str(), -1, nullptr)) return;
  const bool visible = count.has_value() && *count > 0;

  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(visible ? *count : 0));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(visible));

  g_dbus_connection_emit_signal(bus, nullptr, object_path_for(uri).c_str(),
                                "com.canonical.Unity.LauncherEntry", "Update",
                                g_variant_new("(sa{sv})", uri.c_str(), &properties), nullptr);
  // A badge removed right before the program ends must still reach the dock.
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

}  // namespace quorvane::shell
