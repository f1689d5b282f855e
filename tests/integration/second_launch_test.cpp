// The program started a second time while it runs, as a desktop does with
// a quorvane:// link or a product address: the second process hands its
// arguments over and exits 0, and the running one routes its window to the
// page asked for.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "support/child_process.hpp"
#include "support/test_app.hpp"
#include "support/test_config.hpp"
#include "support/webapp.hpp"
#include "xdotool_keys.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Child;
using testing::visible_window;
using namespace std::chrono_literals;

const std::string CLIENT = QUORVANE_CONFIGURED_EXECUTABLE;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The routes the web app's page showed, in order (it reports each one).
std::vector<std::string> routes_shown(const fs::path& log) {
  std::vector<std::string> routes;
  for (const json& entry : testing::json_lines(log)) {
    const std::string path = entry.value("path", "");
    constexpr std::string_view prefix = "/__route?path=";
    if (path.rfind(prefix, 0) != 0) continue;
    gchar* route = g_uri_unescape_string(path.c_str() + prefix.size(), nullptr);
    routes.emplace_back(route != nullptr ? route : "");
    g_free(route);
  }
  return routes;
}

TEST(SecondLaunch, HandsOverExitsZeroAndRoutesTheRunningWindow) {
  testing::TempDir dir;
  const fs::path work = dir.path();
  const fs::path web_log = work / "web.log";
  testing::WebApp webapp({.log = web_log.string(), .report_routes = true});
  ASSERT_NE(webapp.port(), 0);
  const std::string base = webapp.base();
  json config = webapp.overrides();
  config.update({{"data_root", (work / "data").string()}, {"single_instance", true}});
  std::ofstream(work / "config.json") << config.dump();
  const fs::path home = work / "home";
  const std::vector<std::string> env = testing::private_home_env(home.string());
  const auto launch = [&](std::vector<std::string> args, const std::string& name) {
    args.insert(args.begin(), {CLIENT, (work / "config.json").string()});
    return std::make_unique<Child>(args, (work / (name + ".stderr")).string(), env);
  };
  const auto stderr_of = [&](const std::string& name) {
    return testing::read_text((work / (name + ".stderr")).string());
  };

  auto first = launch({}, "first");
  ASSERT_TRUE(eventually(
      [&] {
        auto routes = routes_shown(web_log);
        return !routes.empty() && routes.back() == "/dashboard";
      },
      90s))
      << stderr_of("first");
  std::string window;
  ASSERT_TRUE(eventually([&] { return !(window = visible_window()).empty(); }, 20s));

  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string route;  // the page afterwards
    bool routes;        // the page is routed there (else it stays)
  };
  const std::vector<Case> cases = {
      {"deep link", {"quorvane://dashboard/contacts"}, "/dashboard/contacts", true},
      {"product address", {base + "/dashboard/analytics?from=mail"}, "/dashboard/analytics?from=mail", true},
      {"deep link after an option", {"--new-window", "quorvane://integrations"}, "/integrations", true},
      {"nothing to open", {}, "/integrations", false},
      {"address of another site", {"https://example.com/dashboard/messages"}, "/integrations", false},
  };
  // Closed the way the user closes it; the program goes on in the tray.
  ASSERT_NO_FATAL_FAILURE(testing::xdotool({"windowfocus", "--sync", window, "key", "ctrl+w"}));
  ASSERT_TRUE(eventually([&] { return visible_window().empty(); }, 20s));
  int launches = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t routes_before = routes_shown(web_log).size();

    const std::string name = "second-" + std::to_string(++launches);
    auto second = launch(c.args, name);
    ASSERT_TRUE(second->wait_exit(60s)) << "the second launch did not end";
    ASSERT_TRUE(second->exit_status().has_value());
    EXPECT_TRUE(WIFEXITED(*second->exit_status()) && WEXITSTATUS(*second->exit_status()) == 0)
        << "status " << *second->exit_status() << "\n"
        << stderr_of(name);

    if (c.routes) {
      EXPECT_TRUE(eventually(
          [&] {
            auto routes = routes_shown(web_log);
            return routes.size() > routes_before && routes.back() == c.route;
          },
          30s));
    }
    // The page is where it should be, and nothing else routed it.
    auto routes = routes_shown(web_log);
    ASSERT_FALSE(routes.empty());
    EXPECT_EQ(routes.back(), c.route);
    ASSERT_TRUE(first->alive()) << stderr_of("first");
  }
}

// The key goes through XTEST, as a keyboard's would: a key sent to the
// window with XSendEvent closes it too, but leaves GTK unable to map it again.
TEST(SecondLaunch, TheClosedWindowIsOnScreenAgain) {
  testing::TempDir dir;
  const fs::path work = dir.path();
  std::ofstream(work / "config.json")
      << json{{"data_root", (work / "data").string()}, {"single_instance", true}}.dump();
  const std::vector<std::string> env = testing::private_home_env((work / "home").string());
  Child first({CLIENT, (work / "config.json").string()}, (work / "first.stderr").string(), env);
  std::string window;
  ASSERT_TRUE(eventually([&] { return !(window = visible_window()).empty(); }, 60s));
  ASSERT_NO_FATAL_FAILURE(testing::xdotool({"windowfocus", "--sync", window, "key", "ctrl+w"}));
  ASSERT_TRUE(eventually([&] { return visible_window().empty(); }, 20s));
  Child second({CLIENT, (work / "config.json").string()}, (work / "second.stderr").string(), env);
  ASSERT_TRUE(second.wait_exit(60s));
  EXPECT_TRUE(eventually([&] { return !visible_window().empty(); }, 30s));
}

}  // namespace
}  // namespace quorvane
