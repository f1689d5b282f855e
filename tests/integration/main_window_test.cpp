// The main window in a real web view: start page, close-to-hide, rebuild,
// window state on disk, and what may load inside the window.
#include "window/main_window.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <memory>

#include "shell/gtk/software_rendering.hpp"
#include "shell/gtk/web_window.hpp"
#include "support/test_app.hpp"
#include "support/url_recorder.hpp"
#include "window/navigation.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// Handlers must be in place before GIO reads the XDG directories.
const bool recorder_installed = (UrlRecorder::install(), true);

shell::WebWindow& web(const std::shared_ptr<shell::Window>& window) {
  return *dynamic_cast<shell::WebWindow*>(window.get());
}

AppConfig config_in(const TempDir& dir, nlohmann::json overrides = nlohmann::json::object()) {
  overrides["data_root"] = dir.path();
  Result<AppConfig> config = make_test_config(overrides);
  EXPECT_TRUE(config.ok());
  return config.value();
}

std::string state_file(const TempDir& dir) {
  return dir.path() + "/state/com.quorvane.desktop/.window-state.json";
}

}  // namespace

TEST(MainWindow, OpensOnTheStartPageWithItsSettings) {
  TempDir dir;
  run_app(config_in(dir), [](const shell::AppHandle& app) {
    auto window = app->window("main");
    ASSERT_TRUE(window);
    EXPECT_TRUE(wait_for_url_prefix(*window, "quorvane-app://localhost/index.html"));
    EXPECT_STREQ(gtk_window_get_title(web(window).gtk_window()), "Quorvane");
    EXPECT_TRUE(wait_until([&] {
      int width = 0;
      int height = 0;
      gtk_widget_get_size_request(GTK_WIDGET(web(window).web_view()), &width, &height);
      GtkAllocation allocation;
      gtk_widget_get_allocation(GTK_WIDGET(web(window).web_view()), &allocation);
      return allocation.width == 1440;
    }));
    int width = 0;
    int height = 0;
    gtk_window_get_size(web(window).gtk_window(), &width, &height);
    EXPECT_EQ(width, 1440);
    EXPECT_GE(height, 900);  // the web view gets 900; the menu bar sits above it
    EXPECT_TRUE(window->is_visible().value());
  });
}

// Without a GPU the web process paints the page in software; this process
// only shows the frames, so it opens no EGL display, which would load Mesa's
// EGL driver, its software renderer and LLVM (some 20 MB). (GTK may still
// load the renderer through GLX once per X display, to choose visuals.)
TEST(MainWindow, WithoutAGpuThisProcessOpensNoEglDisplay) {
  if (!shell::machine_has_no_gpu()) GTEST_SKIP() << "with a GPU the window shows frames the GPU drew";
  TempDir dir;
  run_app(config_in(dir), [](const shell::AppHandle& app) {
    auto window = app->window("main");
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_url_prefix(*window, "quorvane-app://localhost/index.html"));
    ASSERT_EQ(eval_js(*window, "document.querySelector('h1') !== null").value(), true)
        << "the web process, which does open one, serves the page";
    EXPECT_EQ(read_text("/proc/self/maps").find("libEGL_mesa"), std::string::npos);
  });
}

TEST(MainWindow, CloseHidesTheWindowAndKeepsThePage) {
  TempDir dir;
  const int code = run_app(config_in(dir), [](const shell::AppHandle& app) {
    auto window = app->window("main");
    ASSERT_TRUE(wait_for_url_prefix(*window, "quorvane-app://"));
    ASSERT_TRUE(eval_js(*window, "window.__kept = 41 + 1").ok());

    gtk_window_close(web(window).gtk_window());
    pump_for(200ms);
    EXPECT_FALSE(window->is_visible().value());
    EXPECT_EQ(app->window("main"), window) << "closing must not destroy the window";
    gtk_window_close(web(window).gtk_window());  // a second close while hidden changes nothing
    pump_for(100ms);
    EXPECT_FALSE(window->is_visible().value());

    show_main_window(app);
    EXPECT_TRUE(wait_until([&] { return window->is_visible().value_or(false); }));
    EXPECT_EQ(eval_js(*window, "window.__kept").value(), 42);
  });
  EXPECT_EQ(code, 0);
}

TEST(MainWindow, IsBuiltAnewOnTheStartPageAfterBeingDestroyed) {
  TempDir dir;
  run_app(config_in(dir), [](const shell::AppHandle& app) {
    auto window = app->window("main");
    ASSERT_TRUE(wait_for_url_prefix(*window, "quorvane-app://"));
    gtk_widget_destroy(GTK_WIDGET(web(window).gtk_window()));
    window.reset();
    pump_for(100ms);
    EXPECT_FALSE(app->window("main"));

    show_main_window(app);
    auto rebuilt = app->window("main");
    ASSERT_TRUE(rebuilt);
    EXPECT_TRUE(wait_for_url_prefix(*rebuilt, "quorvane-app://localhost/index.html"));
  });
}

TEST(WindowState, SizeIsSavedAndRestoredAcrossRuns) {
  TempDir dir;
  run_app(config_in(dir), [](const shell::AppHandle& app) {
    auto window = app->window("main");
    gtk_window_resize(web(window).gtk_window(), 1200, 760);
    EXPECT_TRUE(wait_until([&] {
      int width = 0;
      int height = 0;
      gtk_window_get_size(web(window).gtk_window(), &width, &height);
      return width == 1200;
    }));
    pump_for(600ms);  // past the save delay
  });
  std::ifstream file(state_file(dir));
  ASSERT_TRUE(file.good());
  const auto saved = nlohmann::json::parse(file);
  EXPECT_EQ(saved["main"]["width"], 1200);
  EXPECT_EQ(saved["main"]["height"], 760);

  run_app(config_in(dir), [](const shell::AppHandle& app) {
    auto window = app->window("main");
    int width = 0;
    int height = 0;
    gtk_window_get_size(web(window).gtk_window(), &width, &height);
    EXPECT_EQ(width, 1200);
    EXPECT_EQ(height, 760);
  });
}

TEST(WindowState, ACorruptOrHostileFileGivesTheDefaults) {
  for (const std::string& contents :
       {std::string("{not json"), std::string(R"({"main": {"width": 99999999, "height": -5, "x": 1e300}})"),
        std::string(R"({"main": {"width": "wide", "height": 900}})"), std::string("\x00\xff", 2)}) {
    TempDir dir;
    g_mkdir_with_parents((dir.path() + "/state/com.quorvane.desktop").c_str(), 0700);
    std::ofstream(state_file(dir)) << contents;
    const int code = run_app(config_in(dir), [](const shell::AppHandle& app) {
      auto window = app->window("main");
      ASSERT_TRUE(window);
      int width = 0;
      int height = 0;
      gtk_window_get_size(web(window).gtk_window(), &width, &height);
      EXPECT_EQ(width, 1440);
      EXPECT_GE(height, 900);
    });
    EXPECT_EQ(code, 0) << contents;
  }
}

// The handler runs as its own process; wait for it to have written, then
// check nothing else was opened.
::testing::AssertionResult opened_exactly(const std::vector<std::string>& expected) {
  wait_until([&] { return UrlRecorder::install().opened().size() >= expected.size(); }, 10s);
  pump_for(300ms);
  const auto opened = UrlRecorder::install().opened();
  if (opened == expected) return ::testing::AssertionSuccess();
  std::string listing;
  for (const auto& url : opened) listing += url + " ";
  return ::testing::AssertionFailure() << "opened: " << listing;
}

class Navigation : public ::testing::Test {
 protected:
  void SetUp() override { UrlRecorder::install().clear(); }
};

TEST_F(Navigation, KeepsTheWindowOnAllowedPagesAndHandsTheRestToTheSystem) {
  TempDir dir;
  ServerProcess webapp({"/usr/bin/python3", fixture_path("webapp_standin.py"), "--port", "0"});
  ASSERT_GT(webapp.port(), 0);
  const std::string local = "http://127.0.0.1:" + std::to_string(webapp.port());
  // 127.0.0.2 is loopback too, but not a host the window may show.
  const std::string foreign = "http://127.0.0.2:" + std::to_string(webapp.port());
  run_app(config_in(dir, {{"web_app_url", local}}), [&](const shell::AppHandle& app) {
    auto window = app->window("main");
    ASSERT_TRUE(wait_for_url_prefix(*window, local + "/dashboard"));

    // A page script sends the main frame elsewhere: the system opens it, the page stays.
    ASSERT_TRUE(eval_js(*window, "(location.href = '" + foreign + "/elsewhere', 1)").ok());
    EXPECT_TRUE(opened_exactly({foreign + "/elsewhere"}));
    pump_for(300ms);
    EXPECT_EQ(window->url().value(), local + "/dashboard");

    // An embedded frame of the page's own that goes outside is stopped and
    // opens nothing. (The page is loaded, not scripted from here: scripts
    // run from native code count as user gestures.)
    UrlRecorder::install().clear();
    load_html(*window, "<p>framed</p><iframe src='" + foreign + "/framed'></iframe>",
              local + "/dashboard/framed");
    ASSERT_TRUE(wait_for_url_prefix(*window, local + "/dashboard/framed"));
    pump_for(1500ms);
    EXPECT_TRUE(UrlRecorder::install().opened().empty());

    // A mail link the user clicks opens the mail program; the page does not change.
    ASSERT_TRUE(
        run_js(*window,
               R"(const a = document.createElement('a'); a.id = 'mail'; a.href = 'mailto:team@example.org';
        a.textContent = 'mail us'; a.style = 'position:fixed;left:20px;top:20px;font-size:40px';
        document.body.appendChild(a); return 1;)")
            .ok());
    ASSERT_TRUE(click_element(*window, "#mail"));
    EXPECT_TRUE(opened_exactly({"mailto:team@example.org"}));

    // A link that asks for a new window goes to the system; no second window opens.
    UrlRecorder::install().clear();
    ASSERT_TRUE(run_js(*window, R"(const a = document.createElement('a'); a.id = 'blank'; a.target = '_blank';
        a.href = 'https://quorvane.com/pricing'; a.textContent = 'pricing';
        a.style = 'position:fixed;left:20px;top:120px;font-size:40px'; document.body.appendChild(a); return 1;)")
                    .ok());
    ASSERT_TRUE(click_element(*window, "#blank"));
    EXPECT_TRUE(opened_exactly({"https://quorvane.com/pricing"}));
    EXPECT_EQ(visible_toplevels(), 1);

    // Allowed addresses load inside the window.
    ASSERT_TRUE(eval_js(*window, "(location.href = '" + local + "/integrations', 1)").ok());
    EXPECT_TRUE(wait_for_url_prefix(*window, local + "/integrations"));
  });
}

// Routing from native code while the window still shows the start page: a
// full load of the web app at the path, which the start page's own redirect
// must not undo.
TEST(Routing, FromTheStartPageIsAFullLoadOfTheWebApp) {
  TempDir dir;
  ServerProcess webapp({"/usr/bin/python3", fixture_path("webapp_standin.py"), "--port", "0"});
  const std::string local = "http://127.0.0.1:" + std::to_string(webapp.port());
  run_app(config_in(dir, {{"web_app_url", local}}), [&](const shell::AppHandle& app) {
    auto window = app->window("main");
    ASSERT_EQ(window->url().value_or(""), "quorvane-app://localhost/index.html");
    navigate_main_window(app, "/dashboard/campaigns?dialog=new");
    EXPECT_TRUE(wait_for_url_prefix(*window, local + "/dashboard/campaigns?dialog=new"));
    pump_for(1500ms);  // past the start page's probe
    EXPECT_EQ(window->url().value(), local + "/dashboard/campaigns?dialog=new");
  });
}

// A web app page whose host does not answer: our page in place of the
// engine's, at the failed address, and "Try again" loads it once the host is
// back.
TEST(MainWindow, AnUnreachablePageOffersToTryAgainAtItsAddress) {
  TempDir dir;
  auto webapp = std::make_unique<ServerProcess>(
      std::vector<std::string>{"/usr/bin/python3", fixture_path("webapp_standin.py"), "--port", "0"});
  const int port = webapp->port();
  const std::string local = "http://127.0.0.1:" + std::to_string(port);
  run_app(config_in(dir, {{"web_app_url", local}}), [&](const shell::AppHandle& app) {
    auto window = app->window("main");
    ASSERT_TRUE(wait_for_url_prefix(*window, local + "/dashboard"));
    webapp.reset();  // the host goes away

    ASSERT_TRUE(eval_js(*window, "(location.href = '" + local + "/dashboard/contacts', 1)").ok());
    const auto heading = [&] {
      // Briefly: a script sent to a document that is being replaced never answers.
      auto text = eval_js(*window,
                          "document.querySelector('h1') ? document.querySelector('h1').textContent : ''", 1s);
      return text.ok() && text.value().is_string() ? text.value().get<std::string>() : std::string();
    };
    ASSERT_TRUE(wait_until([&] { return heading() == "Can't reach Quorvane"; })) << heading();
    EXPECT_EQ(window->url().value(), local + "/dashboard/contacts");
    EXPECT_TRUE(UrlRecorder::install().opened().empty()) << "an allowed page never goes to the browser";

    webapp = std::make_unique<ServerProcess>(std::vector<std::string>{
        "/usr/bin/python3", fixture_path("webapp_standin.py"), "--port", std::to_string(port)});
    ASSERT_EQ(webapp->port(), port);
    ASSERT_TRUE(run_js(*window, "document.getElementById('retry').click(); return 1;").ok());
    EXPECT_TRUE(wait_until([&] { return heading() == "/dashboard/contacts"; })) << heading();
    EXPECT_EQ(window->url().value(), local + "/dashboard/contacts");
  });
}
