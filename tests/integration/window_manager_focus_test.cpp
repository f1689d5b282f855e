// Bringing the window forward under a window manager that prevents focus
// stealing: mutter, GNOME's, in X11 mode. It gives the focus only to a
// request that carries the time of a user action later than the focused
// window's last one; a stale time only makes our window ask for attention.
// Another program's window takes the focus by a real click, then each way
// the user asks for our window must leave it active (_NET_ACTIVE_WINDOW).
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dbus_fixtures.hpp"
#include "notifications/announce_replies.hpp"
#include "shell/gtk/web_window.hpp"
#include "support/run_command.hpp"
#include "support/test_app.hpp"
#include "xdotool_keys.hpp"

// Xlib last: its macros (None, Bool, Status) clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// The window manager's record of the active window, read as any client would.
class ScreenRoot {
 public:
  ScreenRoot() : display_(XOpenDisplay(nullptr)) {}
  ~ScreenRoot() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  unsigned long window_property(const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long value = 0;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, name, False), 0, 1,
                           False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
      if (count == 1 && format == 32) value = *reinterpret_cast<unsigned long*>(data);
      XFree(data);
    }
    return value;
  }
  unsigned long active() { return window_property("_NET_ACTIVE_WINDOW"); }
  bool managed() { return window_property("_NET_SUPPORTING_WM_CHECK") != 0; }

 private:
  Display* display_;
};

// mutter as the X11 window manager of this test's own X server. It guards
// the focus strictly: a request to activate or raise a window is granted only
// when its time is later than the focused window's last user action.
class FocusGuardingWindowManager {
 public:
  FocusGuardingWindowManager() {
    gchar* mutter = g_find_program_in_path("mutter");
    if (mutter != nullptr) {
      wm_ = std::make_unique<LineProcess>(
          std::vector<std::string>{mutter, "--x11", "--replace", "--sm-disable"});
    }
    g_free(mutter);
  }
  ~FocusGuardingWindowManager() {
    if (wm_) wm_->terminate();
  }
  bool available() const { return wm_ != nullptr; }

 private:
  std::unique_ptr<LineProcess> wm_;
};

unsigned long xid_of(shell::Window& window) {
  GtkWidget* widget = GTK_WIDGET(dynamic_cast<shell::WebWindow&>(window).gtk_window());
  return GDK_WINDOW_XID(gtk_widget_get_window(widget));
}

}  // namespace

TEST(WindowManagerFocus, EveryWayOfAskingForTheWindowGivesItTheFocus) {
  TempDir dir;
  FocusGuardingWindowManager wm;
  if (!wm.available()) GTEST_SKIP() << "mutter is not installed";
  ScreenRoot root;
  ASSERT_TRUE(wait_until([&] { return root.managed(); })) << "mutter did not start";

  LineProcess holder({"/usr/bin/python3", fixture_path("focus_holder.py")});
  const std::optional<std::string> mapped = holder.next_line(30s);
  ASSERT_TRUE(mapped && mapped->rfind("WINDOW ", 0) == 0);
  const unsigned long holder_xid = std::stoul(mapped->substr(7));
  // In the screen's corner, out from under our (large) window, so a click
  // lands on it even while ours is in front.
  xdotool({"windowmove", std::to_string(holder_xid), "1700", "860"});

  const std::string log = dir.path() + "/notify.jsonl";
  LineProcess daemon({"/usr/bin/python3", fixture_path("fake_notification_daemon.py"), "--log", log});
  ASSERT_EQ(daemon.next_line(), "READY");

  Result<AppConfig> config =
      make_test_config({{"data_root", dir.path()}, {"poll_interval_ms", 600000}, {"single_instance", true}});
  ASSERT_TRUE(config.ok());
  const int code = run_app(config.value(), [&](const shell::AppHandle& app) {
    auto window = app->window("main");
    ASSERT_TRUE(window);
    const unsigned long ours = xid_of(*window);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    const std::string our_bus_name = g_dbus_connection_get_unique_name(bus);
    g_object_unref(bus);

    // The user worked in our window before: the window system now knows a
    // time of ours that is older than any later click elsewhere, and a
    // request that falls back on it is what the manager refuses.
    xdotool({"mousemove", "--window", std::to_string(ours), "300", "300", "click", "1"});
    ASSERT_TRUE(wait_until([&] { return root.active() == ours; }, 10s));
    pump_for(300ms);

    int notifications = 0;
    const struct {
      const char* what;
      std::function<void()> act;
    } triggers[] = {
        {"the summon shortcut",
         [] {
           xdotool({"key", "super+shift+a"});
         }},
        {"a click on the tray icon",
         [&] {
           EXPECT_TRUE(run_command({"gdbus", "call", "--session", "--dest", our_bus_name, "--object-path",
                                    "/StatusNotifierItem", "--method", "org.kde.StatusNotifierItem.Activate",
                                    "0", "0"}));
         }},
        {"a second launch", [] { EXPECT_TRUE(run_command({QUORVANE_EXECUTABLE})); }},
        {"a second launch from a launcher that passed its startup id",
         [&] {
           GdkWindow* gdk_window =
               gtk_widget_get_window(GTK_WIDGET(dynamic_cast<shell::WebWindow&>(*window).gtk_window()));
           const std::string id =
               "launcher-1-test_TIME" + std::to_string(gdk_x11_get_server_time(gdk_window));
           EXPECT_TRUE(run_command({QUORVANE_EXECUTABLE}, {{"DESKTOP_STARTUP_ID", id}}));
         }},
        {"a quorvane:// link",
         [] {
           EXPECT_TRUE(run_command({QUORVANE_EXECUTABLE, "quorvane://dashboard/contacts"}));
         }},
        {"a click on a reply notification",
         [&] {
           notify_new_replies(*app, {{"r" + std::to_string(++notifications), "Re: pricing", {}, "Ann"}}, {});
           ASSERT_TRUE(wait_until([&] {
             return read_text(log).find("\"id\": " + std::to_string(notifications)) != std::string::npos;
           }));
           daemon.send("click " + std::to_string(notifications));
         }},
    };
    for (const auto& trigger : triggers) {
      SCOPED_TRACE(trigger.what);
      xdotool({"mousemove", "--window", std::to_string(holder_xid), "60", "60", "click", "1"});
      ASSERT_TRUE(wait_until([&] { return root.active() == holder_xid; }, 10s))
          << "the other program's window did not take the focus";
      trigger.act();
      EXPECT_TRUE(wait_until([&] { return root.active() == ours; }, 10s))
          << "active: " << root.active() << ", ours: " << ours;
      EXPECT_TRUE(wait_until([&] { return window->is_focused().value_or(false); }, 10s));
    }
    EXPECT_NE(window->url().value_or("").find("/dashboard/messages"), std::string::npos)
        << "the notification click ends on the inbox";
  });
  EXPECT_EQ(code, 0);
}
