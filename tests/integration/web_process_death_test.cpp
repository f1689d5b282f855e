// A web process that keeps dying: the window loads the page again after a
// growing pause, and at the third death within a minute shows our own page
// with a "Reload" button instead of loading it forever.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_app.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const char* const START_PAGE = "quorvane-app://localhost/index.html";

// The web processes this test program started (its children), by pid.
std::vector<pid_t> our_web_processes() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string stat = read_text(entry.path().string() + "/stat");
    const auto name_end = stat.rfind(')');
    if (stat.find("(WebKitWebProces") == std::string::npos || name_end == std::string::npos) continue;
    const std::string rest = stat.substr(name_end + 2);  // state, then the parent's pid
    if (std::stoi(rest.substr(rest.find(' ') + 1)) == getpid()) found.push_back(std::stoi(stat));
  }
  return found;
}

// Kills the window's web process; returns how long until a new one was up.
std::chrono::milliseconds kill_web_process() {
  const std::vector<pid_t> before = our_web_processes();
  EXPECT_EQ(before.size(), 1u);
  if (before.size() != 1) return {};
  EXPECT_EQ(kill(before[0], SIGKILL), 0);
  const auto killed = std::chrono::steady_clock::now();
  EXPECT_TRUE(wait_until(
      [&] {
        const std::vector<pid_t> now = our_web_processes();
        return now.size() == 1 && now[0] != before[0];
      },
      20s))
      << "no new web process";
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
}

// Which page shows: "start" (the start page's offline panel), "crashed"
// (our page with its button), or "" while neither is up.
std::string page_shown(shell::Window& window) {
  auto seen = run_js(window, R"JS(
    const offline = document.getElementById("offline");
    if (offline && getComputedStyle(offline).display !== "none") return "start";
    const reload = document.getElementById("reload");
    if (reload && reload.textContent === "Reload" &&
        document.getElementById("heading").textContent === "Quorvane stopped working") return "crashed";
    return "";
  )JS",
                     3s);
  return seen && seen.value().is_string() ? seen.value().get<std::string>() : "";
}

::testing::AssertionResult wait_for_page(shell::Window& window, const std::string& wanted) {
  if (wait_until([&] { return page_shown(window) == wanted; }, 30s)) return ::testing::AssertionSuccess();
  auto seen = run_js(window, "return [location.href, document.body ? document.body.innerText : null];", 3s);
  return ::testing::AssertionFailure() << "shows " << (seen ? seen.value().dump() : seen.error().message);
}

}  // namespace

TEST(WebProcessDeath, ReloadsWithAGrowingPauseThenShowsOurPageWithAReloadButton) {
  TempDir dir;
  auto config = make_test_config(
      {{"data_root", dir.path()}, {"web_app_url", "http://127.0.0.1:" + std::to_string(unused_port())}});
  ASSERT_TRUE(config.ok());
  StderrCapture log;
  run_app(config.value(), [&](const shell::AppHandle& app) {
    auto window = app->window("main");
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_page(*window, "start"));

    // First and second death: the page comes back, after 1 s and then 2 s.
    EXPECT_GE(kill_web_process(), 900ms);
    ASSERT_TRUE(wait_for_page(*window, "start")) << "the page did not come back after the first death";
    EXPECT_GE(kill_web_process(), 1900ms);
    ASSERT_TRUE(wait_for_page(*window, "start")) << "the page did not come back after the second death";

    // Third death within the minute: our page, at the address that was shown.
    kill_web_process();
    ASSERT_TRUE(wait_for_page(*window, "crashed"));
    EXPECT_EQ(window->url().value(), START_PAGE);
    pump_for(3s);
    EXPECT_EQ(page_shown(*window), "crashed") << "it went on loading the page";

    // The button (a real click) loads the page afresh.
    ASSERT_TRUE(click_element(*window, "#reload"));
    ASSERT_TRUE(wait_for_page(*window, "start")) << "Reload did not bring the page back";
    EXPECT_EQ(window->url().value(), START_PAGE);
  });
  EXPECT_EQ(log.count("[quorvane] the web process keeps dying; not loading the page again"), 1u)
      << log.text();
}
