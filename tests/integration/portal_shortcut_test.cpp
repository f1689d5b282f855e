// System-wide shortcuts through the desktop portal, as on Wayland: against a
// stand-in of the documented org.freedesktop.portal.GlobalShortcuts interface
// (binding, activations, the user declining), and against Debian's real
// xdg-desktop-portal, which offers no such interface and so refuses.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dbus_fixtures.hpp"
#include "shell/dbus/portal_global_shortcuts.hpp"
#include "shell/gtk/web_window.hpp"
#include "shortcut/summon.hpp"
#include "support/test_app.hpp"

using namespace quorvane;
using namespace quorvane::testing;
using json = nlohmann::json;

namespace {

const shell::Shortcut SUPER_SHIFT_A{shell::Shortcut::Super | shell::Shortcut::Shift, "KeyA"};

struct Seen {
  shell::Shortcut shortcut;
  shell::ShortcutState state;
  std::string token;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << shell::shortcut_text(seen.shortcut)
             << (seen.state == shell::ShortcutState::Pressed ? " pressed" : " released") << " [" << seen.token
             << "]";
}

// The next JSON line of the stand-in portal.
json next_event(LineProcess& portal) {
  std::optional<std::string> line = portal.next_line(15s);
  if (!line) return json();
  return json::parse(*line, nullptr, false);
}

}  // namespace

TEST(PortalShortcuts, BindsWithThePreferredTriggerAndReportsActivations) {
  LineProcess portal({"/usr/bin/python3", fixture_path("fake_portal.py")});
  ASSERT_EQ(portal.next_line(), "READY");
  std::vector<Seen> seen;
  {
    shell::PortalGlobalShortcuts shortcuts(
        [&](const shell::Shortcut& shortcut, shell::ShortcutState state, const std::string& token) {
          seen.push_back({shortcut, state, token});
        },
        "Quorvane");
    ASSERT_TRUE(shortcuts.register_shortcut(SUPER_SHIFT_A).ok());

    const json bound = next_event(portal);
    EXPECT_EQ(bound["bound"], json::parse(R"([{"id": "Super+Shift+A", "description": "Quorvane",
                                               "preferred_trigger": "LOGO+SHIFT+a"}])"));
    EXPECT_EQ(bound["parent_window"], "");
    drain_for(300ms);  // the binding's answer

    portal.send("activate Super+Shift+A token-1");
    ASSERT_TRUE(pump_until([&] { return seen.size() >= 2; }, 15s));
    EXPECT_EQ(seen, (std::vector<Seen>{{SUPER_SHIFT_A, shell::ShortcutState::Pressed, "token-1"},
                                       {SUPER_SHIFT_A, shell::ShortcutState::Released, "token-1"}}));

    // What the portal cannot be asked for is refused here, at once.
    const struct {
      shell::Shortcut shortcut;
      std::string error;
    } refused[] = {
        {SUPER_SHIFT_A, "the key combination Super+Shift+A is registered already"},
        {{shell::Shortcut::Control, "F13"}, "unknown key code \"F13\""},
        {{64, "KeyB"}, "unknown modifier in B"},
    };
    for (const auto& c : refused) {
      Result<void> result = shortcuts.register_shortcut(c.shortcut);
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message, c.error);
    }
  }
  // Gone with its owner: the session is closed.
  const json closed = next_event(portal);
  EXPECT_TRUE(closed.contains("closed")) << closed.dump();
}

TEST(PortalShortcuts, AnActivationBringsTheMainWindowForward) {
  LineProcess portal({"/usr/bin/python3", fixture_path("fake_portal.py")});
  ASSERT_EQ(portal.next_line(), "READY");
  TempDir dir;
  Result<AppConfig> config = make_test_config({{"data_root", dir.path()}, {"poll_interval_ms", 600000}});
  ASSERT_TRUE(config.ok());
  const int code = run_app(config.value(), [&](const shell::AppHandle& app) {
    // The program's own handler, reached through the portal instead of a key grab.
    shell::PortalGlobalShortcuts shortcuts(
        [app](const shell::Shortcut& shortcut, shell::ShortcutState state, const std::string&) {
          on_global_shortcut(app, shortcut, state);
        },
        "Quorvane");
    ASSERT_TRUE(shortcuts.register_shortcut(SUMMON_SHORTCUT).ok());
    ASSERT_TRUE(next_event(portal).contains("bound"));
    drain_for(300ms);

    auto window = app->window("main");
    ASSERT_TRUE(window);
    gtk_window_close(dynamic_cast<shell::WebWindow&>(*window).gtk_window());
    ASSERT_TRUE(wait_until([&] { return !window->is_visible().value_or(true); }));
    portal.send("activate Super+Shift+A");
    EXPECT_TRUE(wait_until([&] { return window->is_visible().value_or(false); }));
    EXPECT_EQ(app->window("main"), window);
  });
  EXPECT_EQ(code, 0);
}

TEST(PortalShortcuts, ADeclinedBindingIsLogged) {
  LineProcess portal({"/usr/bin/python3", fixture_path("fake_portal.py"), "--decline"});
  ASSERT_EQ(portal.next_line(), "READY");
  std::string log;
  {
    StderrCapture capture;
    shell::PortalGlobalShortcuts shortcuts([](const shell::Shortcut&, shell::ShortcutState, const std::string&) {},
                                           "Quorvane");
    ASSERT_TRUE(shortcuts.register_shortcut(SUPER_SHIFT_A).ok());
    ASSERT_TRUE(next_event(portal).contains("bound"));
    pump_until([&] { return capture.text().find('\n') != std::string::npos; }, 10s);
    log = capture.text();
  }
  EXPECT_EQ(log, "[quorvane] could not bind Super+Shift+A through the desktop portal: the user declined it\n");
}

// Debian's portal (1.16 with the GTK backend) has no GlobalShortcuts: the
// registration fails at once with a reason the program logs.
TEST(PortalShortcuts, TheRealPortalWithoutGlobalShortcutsRefuses) {
  if (!g_file_test("/usr/libexec/xdg-desktop-portal", G_FILE_TEST_IS_EXECUTABLE))
    GTEST_SKIP() << "xdg-desktop-portal is not installed";
  shell::PortalGlobalShortcuts shortcuts([](const shell::Shortcut&, shell::ShortcutState, const std::string&) {},
                                         "Quorvane");
  Result<void> result = shortcuts.register_shortcut(SUPER_SHIFT_A);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "the desktop portal offers no global shortcuts");
}
