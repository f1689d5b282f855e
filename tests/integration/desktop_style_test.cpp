// The desktop's light or dark preference reaches the widgets and the web
// view before the first window is drawn, and follows the user's switches:
// from the Settings portal (a stand-in of its D-Bus interface), and from
// GNOME's interface settings where no portal has the setting.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "dbus_fixtures.hpp"
#include "support/test_app.hpp"
#include "support/url_recorder.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const bool recorder_installed = (UrlRecorder::install(), true);

const char* const START_PAGE = "quorvane-app://localhost/index.html";
const char* const DARK_BACKGROUND = "rgb(11, 16, 32)";
const char* const LIGHT_BACKGROUND = "rgb(255, 255, 255)";

bool gtk_prefers_dark() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark != FALSE;
}

// Watches the GTK setting from before the application starts, and notes
// how many windows were shown when it first changed.
class PreferenceWatch {
 public:
  PreferenceWatch() {
    gtk_init(nullptr, nullptr);
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
    handler_ = g_signal_connect(gtk_settings_get_default(), "notify::gtk-application-prefer-dark-theme",
                                G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                                  auto* watch = static_cast<PreferenceWatch*>(self);
                                  if (watch->windows_at_first_change) return;
                                  GList* windows = gtk_window_list_toplevels();
                                  unsigned shown = 0;
                                  for (GList* w = windows; w != nullptr; w = w->next) {
                                    if (gtk_widget_get_visible(GTK_WIDGET(w->data))) ++shown;
                                  }
                                  watch->windows_at_first_change = shown;
                                  g_list_free(windows);
                                }),
                                this);
  }
  ~PreferenceWatch() {
    g_signal_handler_disconnect(gtk_settings_get_default(), handler_);
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
  }
  std::optional<unsigned> windows_at_first_change;

 private:
  gulong handler_ = 0;
};

AppConfig config_in(const TempDir& dir) {
  // Nothing answers at the web app's address: the window stays on the start page.
  Result<AppConfig> config =
      make_test_config({{"data_root", dir.path()},
                        {"single_instance", false},
                        {"web_app_url", "http://127.0.0.1:" + std::to_string(unused_port())}});
  EXPECT_TRUE(config.ok());
  return config.value();
}

// What the page shows: whether it matches prefers-color-scheme: dark, and
// its background.
std::pair<bool, std::string> page_scheme(shell::Window& window) {
  auto seen = run_js(window, R"JS(
    return [matchMedia("(prefers-color-scheme: dark)").matches, getComputedStyle(document.body).backgroundColor];
  )JS");
  if (!seen.ok() || !seen.value().is_array()) return {false, "<no answer>"};
  return {seen.value()[0].get<bool>(), seen.value()[1].get<std::string>()};
}

bool page_turns(shell::Window& window, bool dark) {
  const std::string background = dark ? DARK_BACKGROUND : LIGHT_BACKGROUND;
  return wait_until([&] { return page_scheme(window) == std::make_pair(dark, background); }, 10s);
}

// Dark from the first frame: the preference was in place before any window
// was made, and the start page shows it. Hands out the main window.
void dark_from_the_start(const shell::AppHandle& app, const PreferenceWatch& watch,
                         std::shared_ptr<shell::Window>& window) {
  EXPECT_TRUE(gtk_prefers_dark());
  ASSERT_TRUE(watch.windows_at_first_change.has_value());
  EXPECT_EQ(*watch.windows_at_first_change, 0u) << "the preference came after a window was made";
  window = app->window("main");
  ASSERT_TRUE(wait_for_url_prefix(*window, START_PAGE));
  EXPECT_TRUE(page_turns(*window, true)) << page_scheme(*window).second;
}

std::unique_ptr<LineProcess> start_portal(const std::vector<std::string>& options) {
  std::vector<std::string> argv{"/usr/bin/python3", fixture_path("settings_portal_standin.py")};
  argv.insert(argv.end(), options.begin(), options.end());
  auto portal = std::make_unique<LineProcess>(argv);
  EXPECT_EQ(portal->next_line(), "READY");
  return portal;
}

}  // namespace

TEST(DesktopStyle, FollowsTheSettingsPortalFromTheFirstFrameAndLive) {
  auto portal = start_portal({"--color-scheme", "1"});
  PreferenceWatch watch;
  TempDir dir;
  run_app(config_in(dir), [&](const shell::AppHandle& app) {
    std::shared_ptr<shell::Window> window;
    ASSERT_NO_FATAL_FAILURE(dark_from_the_start(app, watch, window));

    // The user switches: to light, back to dark, and to no preference.
    const std::pair<const char*, bool> switches[] = {{"2", false}, {"1", true}, {"0", false}};
    for (const auto& [value, dark] : switches) {
      SCOPED_TRACE(std::string("color-scheme ") + value);
      portal->send(std::string("set ") + value);
      ASSERT_EQ(portal->next_line(), "OK");
      EXPECT_TRUE(wait_until([&, dark = dark] { return gtk_prefers_dark() == dark; }, 10s));
      EXPECT_TRUE(page_turns(*window, dark)) << page_scheme(*window).second;
    }
  });
}

// Where the portal has no Settings interface, or no appearance settings,
// GNOME's own settings decide: color-scheme, and the theme's dark variant
// where the color-scheme says nothing. (The session bus may start the real
// portal on demand, so the portal's name is always taken here.)
TEST(DesktopStyle, FollowsGnomeWhereThePortalHasNoSetting) {
  GSettings* gnome = g_settings_new("org.gnome.desktop.interface");
  struct Reset {
    GSettings* settings;
    ~Reset() {
      g_settings_reset(settings, "color-scheme");
      g_settings_reset(settings, "gtk-theme");
      g_object_unref(settings);
    }
  } reset{gnome};
  for (const char* portal_kind : {"--no-settings", "--no-appearance"}) {
    SCOPED_TRACE(portal_kind);
    auto portal = start_portal({portal_kind});
    g_settings_set_string(gnome, "color-scheme", "prefer-dark");
    g_settings_set_string(gnome, "gtk-theme", "Adwaita");
    PreferenceWatch watch;
    TempDir dir;
    run_app(config_in(dir), [&](const shell::AppHandle& app) {
      std::shared_ptr<shell::Window> window;
      ASSERT_NO_FATAL_FAILURE(dark_from_the_start(app, watch, window));

      const struct {
        const char* key;
        const char* value;
        bool dark;
      } switches[] = {
          {"color-scheme", "default", false},
          {"gtk-theme", "Adwaita-dark", true},
          {"color-scheme", "prefer-light", false},
          {"color-scheme", "prefer-dark", true},
      };
      for (const auto& change : switches) {
        SCOPED_TRACE(std::string(change.key) + "=" + change.value);
        g_settings_set_string(gnome, change.key, change.value);
        EXPECT_TRUE(wait_until([&] { return gtk_prefers_dark() == change.dark; }, 10s));
        EXPECT_TRUE(page_turns(*window, change.dark)) << page_scheme(*window).second;
      }
    });
  }
}

// Debian's own portal (xdg-desktop-portal with its GTK back end, which
// reads GNOME's settings), started on this test's bus with the settings in
// a key file the test writes.
TEST(DesktopStyle, FollowsTheRealPortal) {
  if (!g_file_test("/usr/libexec/xdg-desktop-portal-gtk", G_FILE_TEST_IS_EXECUTABLE))
    FAIL() << "xdg-desktop-portal-gtk is not installed (scripts/deps --peers installs it)";
  TempDir config_home;
  const std::string settings_dir = config_home.path() + "/glib-2.0/settings";
  g_mkdir_with_parents(settings_dir.c_str(), 0700);
  const auto set_scheme = [&](const char* value) {
    const std::string text = std::string("[org/gnome/desktop/interface]\ncolor-scheme='") + value + "'\n";
    ASSERT_TRUE(g_file_set_contents((settings_dir + "/keyfile").c_str(), text.c_str(), -1, nullptr));
  };
  set_scheme("prefer-dark");

  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  GVariantBuilder environment;
  g_variant_builder_init(&environment, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&environment, "{ss}", "GSETTINGS_BACKEND", "keyfile");
  g_variant_builder_add(&environment, "{ss}", "XDG_CONFIG_HOME", config_home.path().c_str());
  g_variant_builder_add(&environment, "{ss}", "XDG_CURRENT_DESKTOP", "GNOME");
  GVariant* updated = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "UpdateActivationEnvironment",
                                                  g_variant_new("(a{ss})", &environment), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  ASSERT_NE(updated, nullptr);
  g_variant_unref(updated);
  // Started here, as a session starts it; the program does not wait for a
  // portal to start.
  GError* error = nullptr;
  GVariant* first =
      g_dbus_connection_call_sync(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "Read",
                                  g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, &error);
  ASSERT_NE(first, nullptr) << error->message;
  g_variant_unref(first);
  g_object_unref(bus);

  PreferenceWatch watch;
  TempDir dir;
  run_app(config_in(dir), [&](const shell::AppHandle& app) {
    std::shared_ptr<shell::Window> window;
    ASSERT_NO_FATAL_FAILURE(dark_from_the_start(app, watch, window));

    const std::pair<const char*, bool> switches[] = {{"prefer-light", false}, {"prefer-dark", true}};
    for (const auto& [value, dark] : switches) {
      SCOPED_TRACE(value);
      set_scheme(value);
      EXPECT_TRUE(wait_until([&, dark = dark] { return gtk_prefers_dark() == dark; }, 20s));
      EXPECT_TRUE(page_turns(*window, dark)) << page_scheme(*window).second;
    }
  });
}
