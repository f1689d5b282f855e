// The desktop reaches the running instance over D-Bus, as the launcher entry
// (DBusActivatable) tells it to: links opened with `gio open` and the
// entry's quick actions arrive as requests on the bus, not as a new launch.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "support/run_command.hpp"
#include "support/test_app.hpp"
#include "support/test_config.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

namespace fs = std::filesystem;

// Where the page is, as the page itself sees it.
std::string page_location(shell::Window& window) {
  auto result = eval_js(window, "location.pathname + location.search");
  return result.ok() && result.value().is_string() ? result.value().get<std::string>() : "";
}

// The desktop's view of the XDG folders, all inside home.
std::map<std::string, std::string> desktop_of(const std::string& home) {
  return {{"XDG_DATA_HOME", home + "/data"},
          {"XDG_CONFIG_HOME", home + "/config"},
          {"XDG_DATA_DIRS", home + "/none"}};
}

}  // namespace

TEST(LauncherActivation, LinksAndQuickActionsReachTheRunningInstanceOverDBus) {
  TempDir home;
  // The desktop's view: our entry is the handler of quorvane: links. Its
  // Exec lines would leave a mark: they must not be what runs.
  const std::string mark = home.path() + "/exec-used";
  fs::create_directories(home.path() + "/data/applications");
  fs::create_directories(home.path() + "/config");
  {
    std::string entry = read_text(std::string(QUORVANE_SOURCE_DIR) + "/data/com.quorvane.desktop.desktop");
    entry = std::regex_replace(entry, std::regex("^Exec=.*$", std::regex::multiline),
                               "Exec=/usr/bin/touch " + mark);
    std::ofstream(home.path() + "/data/applications/com.quorvane.desktop.desktop") << entry;
    std::ofstream(home.path() + "/config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/quorvane=com.quorvane.desktop.desktop\n";
  }

  ServerProcess webapp({"/usr/bin/python3", fixture_path("webapp_standin.py"), "--port", "0"});
  ASSERT_GT(webapp.port(), 0);
  const std::string local = "http://127.0.0.1:" + std::to_string(webapp.port());
  auto config = make_test_config(
      {{"web_app_url", local}, {"data_root", home.path() + "/state"}, {"single_instance", true}});
  ASSERT_TRUE(config.ok()) << config.error().message;

  run_app(config.value(), [&](const shell::AppHandle& app) {
    auto window = app->window("main");
    ASSERT_TRUE(wait_for_url_prefix(*window, local + "/dashboard"));

    EXPECT_TRUE(run_command({"gio", "open", "quorvane://dashboard/inbox"}, desktop_of(home.path())));
    EXPECT_TRUE(wait_until([&] { return page_location(*window) == "/dashboard/inbox"; }, 30s))
        << page_location(*window);

    // The launcher's "New campaign", as the desktop activates it.
    EXPECT_TRUE(run_command({"gdbus", "call", "--session", "--dest", "com.quorvane.desktop", "--object-path",
                             "/com/quorvane/desktop", "--method",
                             "org.freedesktop.Application.ActivateAction", "new-campaign", "[]", "{}"},
                            desktop_of(home.path())));
    EXPECT_TRUE(wait_until([&] { return page_location(*window) == "/dashboard/campaigns?dialog=new"; }, 30s))
        << page_location(*window);
    EXPECT_FALSE(fs::exists(mark)) << "the desktop ran the entry's Exec line instead";
  });
}
