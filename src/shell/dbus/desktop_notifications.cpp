#include "shell/dbus/desktop_notifications.hpp"

#include <gio/gio.h>

#include <atomic>
#include <memory>

#include "lib/text.hpp"
#include "shell/dbus/session_bus.hpp"

namespace quorvane::shell {

namespace {

// Set once a daemon has said it reads the body as markup. Kept for the life of
// the process: the question is a blocking round trip on the event loop, and a
// replacement daemon that drops markup only shows entities, which is harmless.
std::atomic<bool> markup_announced{false};

// Whether the daemon reads the body as markup. Asked again while the answer
// is no, as a daemon may start or be replaced while we run. A daemon that does
// not answer is taken to read markup: entities showing through are a lesser
// harm than a link planted in a reply's subject.
bool body_is_markup(GDBusConnection* bus) {
  if (markup_announced.load()) return true;
  constexpr int TIMEOUT_MS = 2000;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, TIMEOUT_MS, nullptr,
      &error);
  if (reply == nullptr) {
    // No daemon at all: nothing will be shown either way.
    const bool absent = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    g_error_free(error);
    return !absent;
  }
  bool markup = false;
  GVariantIter* capabilities = nullptr;
  const char* capability = nullptr;
  g_variant_get(reply, "(as)", &capabilities);
  while (g_variant_iter_next(capabilities, "&s", &capability)) {
    markup = markup || g_strcmp0(capability, "body-markup") == 0;
  }
  g_variant_iter_free(capabilities);
  g_variant_unref(reply);
  if (markup) markup_announced.store(true);
  return markup;
}

}  // namespace

Result<void> send_desktop_notification(const std::string& app_name, const std::string& desktop_entry,
                                       const std::string& title, const std::string& body,
                                       std::function<void(uint32_t id)> on_shown) {
  GDBusConnection* bus = session_bus_or_null();
  if (bus == nullptr) return {};

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  if (on_shown) {
    // The "default" action is a click on the notification itself.
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open");
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!desktop_entry.empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(valid_utf8(desktop_entry).c_str()));
  }

  // The summary is plain text by the protocol; the body is markup where the
  // daemon says so, and our texts come from outside (a reply's subject).
  const std::string shown_body = body_is_markup(bus) ? escape_markup(valid_utf8(body)) : valid_utf8(body);
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", valid_utf8(app_name).c_str(), 0u, "",
                                       valid_utf8(title).c_str(), shown_body.c_str(), &actions, &hints, -1);
  if (on_shown) {
    // The id ties a later click to this notification.
    g_dbus_connection_call(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify", parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(uint32_t)>> shown(
              static_cast<std::function<void(uint32_t)>*>(data));
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          if (reply == nullptr) return;  // no daemon, or it refused: nothing to click
          guint32 id = 0;
          g_variant_get(reply, "(u)", &id);
          g_variant_unref(reply);
          (*shown)(id);
        },
        new std::function<void(uint32_t)>(std::move(on_shown)));
  } else {
    // No callback: the call is sent without expecting a reply, so nothing
    // waits on a daemon that is absent or slow, and no main loop is needed.
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify", parameters, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }
  // Written out now: an announcement made just before the program ends
  // (an installed update) must not stay queued.
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return {};
}

}  // namespace quorvane::shell
