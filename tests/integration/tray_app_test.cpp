// The whole program's tray as a desktop panel drives it: registration, the
// primary-click toggle of the main window, the unread display with the
// launcher badge, and Quit from the tray menu ending the program with 0.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <thread>

#include "dbus_fixtures.hpp"
#include "lib/run.hpp"
#include "support/test_app.hpp"
#include "support/url_recorder.hpp"
#include "tray/tray.hpp"

using namespace quorvane;
using namespace quorvane::testing;
using nlohmann::json;

namespace {

// Nothing may reach the desktop's real default handlers.
const bool recorder_installed = (UrlRecorder::install(), true);

AppConfig tray_test_config(const TempDir& dir) {
  // One poll cycle right after start (nobody signed in: it shows 0), then
  // none for the rest of the test.
  Result<AppConfig> config =
      make_test_config({{"data_root", dir.path()}, {"poll_interval_ms", 600000}, {"single_instance", false}});
  EXPECT_TRUE(config.ok());
  return config.value();
}

std::unique_ptr<LineProcess> start_host() {
  auto host = std::make_unique<LineProcess>(
      std::vector<std::string>{"/usr/bin/python3", fixture_path("fake_tray_host.py")});
  EXPECT_TRUE(host->next_line().has_value());
  EXPECT_TRUE(host->request({{"cmd", "start_watcher"}}).value("ok", false));
  return host;
}

json ask(LineProcess& host, const json& command) {
  json answer = host.request(command);
  EXPECT_TRUE(answer.value("ok", false)) << command.dump() << " -> " << answer.dump();
  return answer;
}

std::string labels_of(const json& layout) {
  std::string labels;
  for (const auto& child : layout["layout"]["children"]) {
    labels += child["properties"].value("label", "-") + "|";
  }
  return labels;
}

bool visible(shell::Window& window) { return window.is_visible().value_or(false); }
bool focused(shell::Window& window) { return window.is_focused().value_or(false); }

}  // namespace

TEST(TrayApp, PanelTogglesTheWindowAndShowsTheUnreadCount) {
  TempDir dir;
  auto host = start_host();
  LineProcess badges({"/usr/bin/python3", fixture_path("badge_listener.py")});
  ASSERT_EQ(badges.next_line(), "READY");

  const int code = run_app(tray_test_config(dir), [&](const shell::AppHandle& app) {
    json registered = ask(*host, {{"cmd", "wait_registrations"}, {"count", 1}});
    ASSERT_EQ(registered["registrations"].size(), 1u);
    const std::string service = registered["registrations"][0]["service"];

    json props = ask(*host, {{"cmd", "properties"}, {"service", service}})["properties"];
    EXPECT_EQ(props["Id"], "quorvane-tray");
    EXPECT_EQ(props["ItemIsMenu"], false);
    ASSERT_EQ(props["IconPixmap"].size(), 2u);  // both embedded sizes
    EXPECT_EQ(props["IconPixmap"][0][0], 32);
    EXPECT_EQ(props["IconPixmap"][1][0], 128);
    EXPECT_EQ(
        labels_of(ask(*host, {{"cmd", "layout"}, {"service", service}})),
        "Open Quorvane|Inbox|-|Campaigns|Contacts|Analytics|-|Check for Updates\u2026|-|Quit Quorvane|");

    // The primary click: hidden -> in front and focused -> hidden again.
    auto window = app->window("main");
    ASSERT_TRUE(window);
    auto click = [&](const char* method) {
      ask(*host, {{"cmd", "call"}, {"service", service}, {"method", method}, {"args", {4, 4}}});
    };
    ASSERT_TRUE(window->hide().ok());
    ASSERT_TRUE(wait_until([&] { return !visible(*window); }));
    click("Activate");
    EXPECT_TRUE(wait_until([&] { return visible(*window) && focused(*window); }));
    // Without a window manager the focus comes twice (the pointer's, then the
    // one asked for) with a moment without it between: let it settle.
    pump_for(300ms);
    EXPECT_TRUE(wait_until([&] { return visible(*window) && focused(*window); }));
    click("Activate");
    EXPECT_TRUE(wait_until([&] { return !visible(*window); }));
    click("ContextMenu");  // the menu is the host's business; the window stays hidden
    pump_for(300ms);
    EXPECT_FALSE(visible(*window));
    click("Activate");
    EXPECT_TRUE(wait_until([&] { return visible(*window); }));

    // The first poll cycle has shown 0: the tooltip is the product name.
    auto tooltip = [&] {
      return ask(*host, {{"cmd", "properties"}, {"service", service}})["properties"]["ToolTip"][2]
          .get<std::string>();
    };
    EXPECT_TRUE(wait_until([&] { return tooltip() == "Quorvane"; }));
    while (badges.next_line(200ms)) {
    }  // the badge of that first cycle

    // The poller calls from a worker thread.
    bool done = false;
    std::thread poller([&] {
      update_tray(app, 12);
      done = true;
    });
    EXPECT_TRUE(wait_until([&] { return done; }));
    poller.join();
    EXPECT_TRUE(wait_until([&] { return tooltip() == "Quorvane \u2014 12 new replies"; }));
    props = ask(*host, {{"cmd", "properties"}, {"service", service}})["properties"];
    EXPECT_EQ(props["XAyatanaLabel"], "12");
    EXPECT_EQ(labels_of(ask(*host, {{"cmd", "layout"}, {"service", service}})).substr(0, 25),
              "Open Quorvane|Inbox (12)|");
    auto badge = badges.next_line(10s);
    ASSERT_TRUE(badge.has_value());
    json update = json::parse(*badge);
    EXPECT_EQ(update["app_uri"], "application://com.quorvane.desktop.desktop");
    EXPECT_EQ(update["properties"]["count"], 12);
    EXPECT_EQ(update["properties"]["count-visible"], true);

    update_tray(app, 0);
    EXPECT_TRUE(wait_until([&] { return tooltip() == "Quorvane"; }));
    EXPECT_EQ(ask(*host, {{"cmd", "properties"}, {"service", service}})["properties"]["XAyatanaLabel"], "");
    badge = badges.next_line(10s);
    ASSERT_TRUE(badge.has_value());
    EXPECT_EQ(json::parse(*badge)["properties"]["count-visible"], false);
  });
  EXPECT_EQ(code, 0);
}

// The program itself, run as a child of the test: it ends only when
// something calls exit, and nothing but the tray's Quit does here.
TEST(TrayAppChild, RunsUntilQuit) {
  if (g_getenv("QUORVANE_TRAY_APP_CHILD") == nullptr) GTEST_SKIP() << "runs only as the child of TrayApp";
  TempDir dir;
  _exit(run_with_config(tray_test_config(dir)));
}

TEST(TrayApp, QuitInTheTrayMenuEndsTheProgramWithZero) {
  auto host = start_host();
  gchar* self = g_file_read_link("/proc/self/exe", nullptr);
  ASSERT_NE(self, nullptr);
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE);
  g_subprocess_launcher_setenv(launcher, "QUORVANE_TRAY_APP_CHILD", "1", TRUE);
  GError* error = nullptr;
  GSubprocess* child = g_subprocess_launcher_spawn(launcher, &error, self,
                                                   "--gtest_filter=TrayAppChild.RunsUntilQuit", nullptr);
  g_free(self);
  g_object_unref(launcher);
  ASSERT_NE(child, nullptr) << error->message;

  bool exited = false;
  g_subprocess_wait_async(
      child, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr);
        *static_cast<bool*>(data) = true;
      },
      &exited);

  json registered = ask(*host, {{"cmd", "wait_registrations"}, {"count", 1}, {"timeout", 60}});
  ASSERT_EQ(registered["registrations"].size(), 1u);
  const std::string service = registered["registrations"][0]["service"];
  EXPECT_FALSE(exited);
  ask(*host, {{"cmd", "click"}, {"service", service}, {"label", "Quit Quorvane"}});

  const bool ended = pump_until([&] { return exited; }, 30s);
  if (!ended) {
    g_subprocess_force_exit(child);
    pump_until([&] { return exited; }, 10s);
  }
  EXPECT_TRUE(ended) << "the program kept running after Quit";
  EXPECT_TRUE(g_subprocess_get_if_exited(child));
  EXPECT_EQ(g_subprocess_get_exit_status(child), 0);
  g_object_unref(child);
}
