// A click on a reply notification brings the program's window forward on the
// inbox: with the stand-in daemon (which plays the click the way daemons
// report it) and with the real dunst (whose own command invokes the
// notification's default action).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dbus_fixtures.hpp"
#include "notifications/announce_replies.hpp"
#include "shell/gtk/web_window.hpp"
#include "support/run_command.hpp"
#include "support/test_app.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

AppConfig config_in(const TempDir& dir) {
  Result<AppConfig> config = make_test_config({{"data_root", dir.path()}, {"poll_interval_ms", 600000}});
  EXPECT_TRUE(config.ok());
  return config.value();
}

ReplyRow reply(const std::string& id, const std::string& from) { return {id, "Re: pricing", {}, from}; }

// Closes the main window (it hides) and waits until it is gone from the screen.
void close_main_window(shell::Window& window) {
  gtk_window_close(dynamic_cast<shell::WebWindow&>(window).gtk_window());
  ASSERT_TRUE(wait_until([&] { return !window.is_visible().value_or(true); }));
}

bool shows_inbox(shell::Window& window) {
  if (!window.is_visible().value_or(false)) return false;
  Result<std::string> url = window.url();
  return url && url.value().find("/dashboard/messages") != std::string::npos;
}

}  // namespace

TEST(NotificationClick, TheDefaultActionShowsTheInboxAndOthersDoNothing) {
  TempDir dir;
  const std::string log = dir.path() + "/notify.jsonl";
  LineProcess daemon({"/usr/bin/python3", fixture_path("fake_notification_daemon.py"), "--log", log});
  ASSERT_EQ(daemon.next_line(), "READY");

  const int code = run_app(config_in(dir), [&](const shell::AppHandle& app) {
    auto window = app->window("main");
    ASSERT_TRUE(window);
    close_main_window(*window);

    notify_new_replies(*app, {reply("r1", "Ann Lee <ann@example.com>"), reply("r2", "Bo")}, {});
    ASSERT_TRUE(wait_until([&] { return json_lines(log).size() >= 2; }));
    const auto first = json_lines(log)[0];
    EXPECT_EQ(first["summary"], "Reply from Ann Lee");
    EXPECT_EQ(first["actions"], nlohmann::json({"default", "Open"}));

    // A click the daemon reports for a notification that is not ours changes nothing.
    daemon.send("click 999");
    pump_for(500ms);
    EXPECT_FALSE(window->is_visible().value_or(true));

    daemon.send("click " + std::to_string(first["id"].get<int>()) + " token-from-daemon");
    EXPECT_TRUE(wait_until([&] { return shows_inbox(*window); })) << window->url().value_or("");
    EXPECT_EQ(app->window("main"), window) << "the same window comes back";

    // That notification is done with: a second report of its click is ignored.
    close_main_window(*window);
    daemon.send("click " + std::to_string(first["id"].get<int>()));
    pump_for(500ms);
    EXPECT_FALSE(window->is_visible().value_or(true));
  });
  EXPECT_EQ(code, 0);
}

TEST(NotificationClick, DunstsDefaultActionShowsTheInbox) {
  gchar* dunst = g_find_program_in_path("dunst");
  gchar* dunstctl = g_find_program_in_path("dunstctl");
  if (dunst == nullptr || dunstctl == nullptr) GTEST_SKIP() << "dunst is not installed";
  LineProcess daemon({dunst, "-print"});
  const std::string control = dunstctl;
  g_free(dunst);
  g_free(dunstctl);

  TempDir dir;
  const int code = run_app(config_in(dir), [&](const shell::AppHandle& app) {
    auto window = app->window("main");
    ASSERT_TRUE(window);
    close_main_window(*window);

    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    const bool daemon_up =
        wait_until([&] { return name_has_owner(bus, "org.freedesktop.Notifications"); }, 15s);
    g_object_unref(bus);
    ASSERT_TRUE(daemon_up) << "dunst did not take the notifications name";
    notify_new_replies(*app, {reply("r1", "Ann Lee <ann@example.com>")}, {});
    bool shown = false;
    while (auto line = daemon.next_line(15s)) {
      if (line->find("summary: 'Reply from Ann Lee'") != std::string::npos) shown = true;
      if (shown && line->find("body:") != std::string::npos) break;
    }
    ASSERT_TRUE(shown) << "dunst did not show the notification";

    // "dunstctl action 0": the default action of the first notification shown.
    EXPECT_TRUE(run_command({control, "action", "0"}, {}, /*wait=*/false));
    EXPECT_TRUE(wait_until([&] { return shows_inbox(*window); })) << window->url().value_or("");
  });
  EXPECT_EQ(code, 0);
  daemon.terminate();
}
