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
#include "notifications/reply_notifications.hpp"
#include "shell/gtk/web_window.hpp"
#include "support/test_app.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

AppConfig config_in(const TempDir& dir) {
  Result<AppConfig> config = make_test_config({{"data_root", dir.path()}, {"poll_interval_ms", 600000}});
  EXPECT_TRUE(config.ok());
  return config.value();
}

std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> lines;
  std::string text = read_text(path);
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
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

// Runs a command without waiting for it; the event loop keeps running.
void spawn(const std::vector<std::string>& argv) {
  std::vector<const gchar*> args;
  for (const auto& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_newv(args.data(), G_SUBPROCESS_FLAGS_NONE, &error);
  if (process == nullptr) {
    ADD_FAILURE() << "could not start " << argv.front() << ": " << error->message;
    g_error_free(error);
    return;
  }
  g_object_unref(process);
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
    ASSERT_TRUE(wait_until([&] { return lines_of(log).size() >= 2; }));
    const auto first = nlohmann::json::parse(lines_of(log)[0]);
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

    notify_new_replies(*app, {reply("r1", "Ann Lee <ann@example.com>")}, {});
    bool shown = false;
    while (auto line = daemon.next_line(15s)) {
      if (line->find("summary: 'Reply from Ann Lee'") != std::string::npos) shown = true;
      if (shown && line->find("body:") != std::string::npos) break;
    }
    ASSERT_TRUE(shown) << "dunst did not show the notification";

    // "dunstctl action 0": the default action of the first notification shown.
    spawn({control, "action", "0"});
    EXPECT_TRUE(wait_until([&] { return shows_inbox(*window); })) << window->url().value_or("");
  });
  EXPECT_EQ(code, 0);
  daemon.terminate();
}
