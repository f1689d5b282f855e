#pragma once
// Clicks on our desktop notifications: the daemon reports the default action
// of a notification it showed (ActionInvoked "default"), sometimes preceded
// by an activation token for the window the click should raise.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace quorvane::shell {

using NotificationClick = std::function<void(const std::string& activation_token)>;

// Event-loop thread only: create it there, the callbacks run there.
class NotificationClicks {
 public:
  NotificationClicks();
  ~NotificationClicks();
  NotificationClicks(const NotificationClicks&) = delete;
  NotificationClicks& operator=(const NotificationClicks&) = delete;

  // on_click runs once when the notification with this id is clicked; it is
  // forgotten when the daemon closes the notification.
  void expect(uint32_t id, NotificationClick on_click);

 private:
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                        GVariant* parameters, gpointer self);

  struct Pending {
    NotificationClick on_click;
    std::string token;
  };
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  std::map<uint32_t, Pending> pending_;
};

}  // namespace quorvane::shell
