// Spell checking loads dictionaries on the main thread: it waits until a page
// of the web app has loaded, and never starts on our own pages. The engine
// keeps the setting for the whole process, so this runs in a process of its
// own, and the page that must not start it comes first.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

#include "shell/gtk/web_window.hpp"
#include "support/test_app.hpp"
#include "support/test_config.hpp"
#include "support/webapp.hpp"

using namespace std::chrono_literals;

namespace quorvane {
namespace {

using testing::TempDir;

AppConfig config_with(const TempDir& dir, nlohmann::json overrides) {
  overrides["data_root"] = dir.path();
  Result<AppConfig> config = testing::make_test_config(overrides);
  EXPECT_TRUE(config.ok()) << (config.ok() ? "" : config.error().message);
  return config.value();
}

WebKitWebContext* context_of(shell::Window& window) {
  return webkit_web_view_get_context(dynamic_cast<shell::WebWindow&>(window).web_view());
}

TEST(SpellChecking, StartsOnceTheWebAppHasLoaded) {
  {
    TempDir dir;
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(testing::unused_port());
    testing::run_app(config_with(dir, {{"web_app_url", nowhere}}), [&](const shell::AppHandle& app) {
      auto window = app->window("main");
      ASSERT_TRUE(window);
      // The start page has given up on its first attempt: only our page was shown.
      ASSERT_TRUE(testing::wait_until(
          [&] {
            auto offline = testing::eval_js(*window, "!document.getElementById('offline').hidden");
            return offline.ok() && offline.value() == true;
          },
          30s));
      EXPECT_FALSE(webkit_web_context_get_spell_checking_enabled(context_of(*window)));
    });
  }

  testing::WebApp web_app;
  ASSERT_GT(web_app.port(), 0);
  TempDir dir;
  testing::run_app(config_with(dir, web_app.overrides()), [&](const shell::AppHandle& app) {
    auto window = app->window("main");
    ASSERT_TRUE(window);
    WebKitWebContext* context = context_of(*window);
    ASSERT_TRUE(testing::wait_for_url_prefix(*window, web_app.base() + "/dashboard", 30s));
    ASSERT_TRUE(testing::wait_until(
        [&] { return webkit_web_context_get_spell_checking_enabled(context) != FALSE; }, 30s));
    const gchar* const* languages = webkit_web_context_get_spell_checking_languages(context);
    ASSERT_NE(languages, nullptr);
    EXPECT_NE(languages[0], nullptr);
  });
}

}  // namespace
}  // namespace quorvane
