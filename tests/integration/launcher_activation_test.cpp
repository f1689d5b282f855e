// The desktop reaches the running instance over D-Bus, as the launcher entry
// (DBusActivatable) tells it to: links opened with `gio open` and the
// entry's quick actions arrive as requests on the bus, not as a new launch.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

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

// Runs a desktop tool in the given XDG folders and waits for it while the
// application goes on.
int run_desktop_tool(const std::vector<std::string>& argv, const std::string& home) {
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  g_subprocess_launcher_setenv(launcher, "XDG_DATA_HOME", (home + "/data").c_str(), TRUE);
  g_subprocess_launcher_setenv(launcher, "XDG_CONFIG_HOME", (home + "/config").c_str(), TRUE);
  g_subprocess_launcher_setenv(launcher, "XDG_DATA_DIRS", (home + "/none").c_str(), TRUE);
  std::vector<const char*> args;
  for (const auto& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, args.data(), nullptr);
  g_object_unref(launcher);
  if (process == nullptr) return -1;
  wait_until([&] { return g_subprocess_get_identifier(process) == nullptr; }, 30s);
  const int status = g_subprocess_get_identifier(process) == nullptr && g_subprocess_get_if_exited(process)
                         ? g_subprocess_get_exit_status(process)
                         : -1;
  g_object_unref(process);
  return status;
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

    EXPECT_EQ(run_desktop_tool({"gio", "open", "quorvane://dashboard/inbox"}, home.path()), 0);
    EXPECT_TRUE(wait_until([&] { return page_location(*window) == "/dashboard/inbox"; }, 30s))
        << page_location(*window);

    // The launcher's "New campaign", as the desktop activates it.
    EXPECT_EQ(run_desktop_tool({"gdbus", "call", "--session", "--dest", "com.quorvane.desktop",
                                "--object-path", "/com/quorvane/desktop", "--method",
                                "org.freedesktop.Application.ActivateAction", "new-campaign", "[]", "{}"},
                               home.path()),
              0);
    EXPECT_TRUE(wait_until([&] { return page_location(*window) == "/dashboard/campaigns?dialog=new"; }, 30s))
        << page_location(*window);
    EXPECT_FALSE(fs::exists(mark)) << "the desktop ran the entry's Exec line instead";
  });
}
