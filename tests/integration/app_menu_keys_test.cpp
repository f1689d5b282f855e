// The application menu's accelerators pressed on a real keyboard (XTEST) in
// the whole program, on the web app stand-in's page: each one reaches the
// menu bar, and the menu does what the item says.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "menu/app_menu.hpp"
#include "shell/gtk/web_window.hpp"
#include "support/test_app.hpp"
#include "support/webapp.hpp"
#include "xdotool_keys.hpp"

// X11 last: its macros (None, Bool, Status) clash with the headers above.
#include <gdk/gdkx.h>

namespace quorvane {
namespace {

using namespace testing;

TEST(AppMenuKeys, AcceleratorsRouteReloadAndGoThroughHistory) {
  WebApp webapp;
  ASSERT_NE(webapp.port(), 0);
  const std::string base = webapp.base();
  TempDir dir;
  nlohmann::json overrides = webapp.overrides();
  overrides["data_root"] = dir.path();
  Result<AppConfig> config = make_test_config(overrides);
  ASSERT_TRUE(config.ok()) << config.error().message;

  const int code = run_app(config.value(), [&](const shell::AppHandle& app) {
    auto window = app->window("main");
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_url_prefix(*window, base + "/dashboard", 60s));
    GtkWindow* gtk = dynamic_cast<shell::WebWindow&>(*window).gtk_window();
    // No window manager: give the window the keyboard ourselves.
    const auto xid = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(gtk)));
    xdotool({"windowfocus", std::to_string(xid)});
    ASSERT_TRUE(wait_until([&] { return gtk_window_has_toplevel_focus(gtk); }, 10s));

    // [route, full loads of the tab]
    const auto page = [&] {
      return run_js(*window, "return [location.pathname + location.search, window.__loads];")
          .value_or(nullptr);
    };
    const auto shows = [&](const std::string& route, int loads) {
      const nlohmann::json wanted = {route, loads};
      return wait_until([&] { return page() == wanted; }, 20s);
    };
    ASSERT_TRUE(shows("/dashboard", 1)) << page().dump();

    struct Press {
      const char* keys;
      std::string route;  // what the page shows afterwards
      int loads;          // full loads of the tab by then
    };
    // Routing goes through the page (no load); Reload loads; Back and
    // Forward walk the routes just made.
    const std::vector<Press> presses = {
        {"ctrl+2", "/dashboard/messages", 1},
        {"ctrl+3", "/dashboard/campaigns", 1},
        {"ctrl+4", "/dashboard/contacts", 1},
        {"ctrl+5", "/dashboard/analytics", 1},
        {"ctrl+6", "/dashboard/ai-agent", 1},
        {"ctrl+comma", "/dashboard/settings", 1},
        {"ctrl+n", "/dashboard/campaigns?dialog=new", 1},
        {"ctrl+bracketleft", "/dashboard/settings", 1},
        {"ctrl+bracketleft", "/dashboard/ai-agent", 1},
        {"ctrl+bracketright", "/dashboard/settings", 1},
        {"ctrl+r", "/dashboard/settings", 2},
        {"ctrl+1", "/dashboard", 2},
    };
    for (const auto& press : presses) {
      SCOPED_TRACE(press.keys);
      xdotool({"key", "--clearmodifiers", press.keys});
      EXPECT_TRUE(shows(press.route, press.loads)) << page().dump();
    }

    // Reload with the window closed reloads without showing it.
    gtk_window_close(gtk);
    ASSERT_TRUE(wait_until([&] { return !window->is_visible().value_or(true); }));
    // A hidden window gets no keys: choose the item as its key would.
    handle_menu_event(app, "reload");
    EXPECT_TRUE(shows("/dashboard", 3)) << page().dump();
    EXPECT_FALSE(window->is_visible().value_or(true));
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quorvane
