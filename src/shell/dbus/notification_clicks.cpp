#include "shell/dbus/notification_clicks.hpp"

#include "shell/dbus/session_bus.hpp"

namespace quorvane::shell {

namespace {
// Notifications nobody clicks and the daemon never reports closed (some keep
// them in a history) must not pile up.
constexpr size_t MOST_PENDING = 64;
}  // namespace

NotificationClicks::NotificationClicks() : bus_(session_bus_or_null()) {
  if (bus_ == nullptr) return;
  // Every signal of the interface: ActionInvoked, ActivationToken, NotificationClosed.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_, "org.freedesktop.Notifications", "org.freedesktop.Notifications", nullptr,
      "/org/freedesktop/Notifications", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &NotificationClicks::on_signal,
      this, nullptr);
}

NotificationClicks::~NotificationClicks() {
  if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
}

void NotificationClicks::expect(uint32_t id, NotificationClick on_click) {
  // Ids grow: the lowest is the oldest.
  while (pending_.size() >= MOST_PENDING) pending_.erase(pending_.begin());
  pending_[id] = Pending{std::move(on_click), ""};
}

void NotificationClicks::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<NotificationClicks*>(data);
  const std::string name = signal;
  if ((name == "ActionInvoked" || name == "ActivationToken") &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* text = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &text);
    auto found = self->pending_.find(id);
    if (found == self->pending_.end()) return;
    if (name == "ActivationToken") {
      // Comes just before the action it belongs to.
      found->second.token = text;
      return;
    }
    if (g_strcmp0(text, "default") != 0) return;
    Pending clicked = std::move(found->second);
    self->pending_.erase(found);
    clicked.on_click(clicked.token);
  } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    self->pending_.erase(id);
  }
}

}  // namespace quorvane::shell
