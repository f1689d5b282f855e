// System-wide shortcuts through the desktop portal, as on Wayland: against a
// stand-in of the documented org.freedesktop.portal.GlobalShortcuts interface
// (binding, activations, the user declining), and against Debian's real
// xdg-desktop-portal, which offers no such interface and so refuses.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <csignal>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dbus_fixtures.hpp"
#include "shell/dbus/portal_global_shortcuts.hpp"
#include "shell/gtk/web_window.hpp"
#include "shortcut/summon.hpp"
#include "support/test_app.hpp"
#include "support/weston.hpp"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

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
  // Waits at most 15 seconds for one line; a timeout or a closed output gives a null JSON value,
  // so the caller's checks fail instead of blocking.
  std::optional<std::string> line = portal.next_line(15s);
  if (!line) return json();
  // With exceptions turned off, a malformed line parses to a discarded value instead of throwing,
  // and the test's comparisons then fail on it.
  return json::parse(*line, nullptr, false);
}

// Ends the portal the bus started for a test on Debian's real one, so the
// stand-in of a later test can own the portal's name.
void stop_started_portal() {
  // Errors are not collected; a missing bus simply makes the call below fail.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // Asks the bus daemon which process owns the portal name; the call blocks with the default
  // timeout.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.portal.Desktop"),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  // A null reply means nobody owns the name or the call failed, and then there is nothing to stop.
  if (reply != nullptr) {
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    // A pid of 0 is skipped, because kill with 0 would signal this test's own process group.
    if (pid > 0) kill(static_cast<pid_t>(pid), SIGTERM);
    // Runs the main loop for at most 10 seconds until the name is released; the result is not
    // checked.
    pump_until([&] { return !name_has_owner(bus, "org.freedesktop.portal.Desktop"); }, 10s);
  }
  g_object_unref(bus);
}

// Registers and waits for the outcome with the loop running.
Result<void> register_now(shell::PortalGlobalShortcuts& shortcuts, const shell::Shortcut& shortcut) {
  // register_shortcut can answer before it returns (refusals) or later from the main loop (portal
  // replies); this optional catches either.
  std::optional<Result<void>> outcome;
  shortcuts.register_shortcut(shortcut, [&](const Result<void>& result) { outcome = result; });
  // The loop has to be pumped for the D-Bus reply to be dispatched; after 15 seconds with no
  // answer the outcome is an error.
  if (!pump_until([&] { return outcome.has_value(); }, 15s)) return Error{"no outcome"};
  return *outcome;
}

}  // namespace

TEST(PortalShortcuts, BindsWithThePreferredTriggerAndReportsActivations) {
  LineProcess portal({"/usr/bin/python3", fixture_path("fake_portal.py")});
  // The fixture prints READY once it is up, so the registration below cannot run ahead of it.
  ASSERT_EQ(portal.next_line(), "READY");
  std::vector<Seen> seen;
  {
    // This object lives only inside this block; destroying it at the block's end is what makes the
    // portal report the session closed further down.
    shell::PortalGlobalShortcuts shortcuts(
        [&](const shell::Shortcut& shortcut, shell::ShortcutState state, const std::string& token) {
          seen.push_back({shortcut, state, token});
        },
        "Quorvane");
    ASSERT_TRUE(register_now(shortcuts, SUPER_SHIFT_A).ok());

    // The fixture reports each bind request as a JSON line with the bound shortcuts and the parent
    // window it was given.
    const json bound = next_event(portal);
    EXPECT_EQ(bound["bound"], json::parse(R"([{"id": "Super+Shift+A", "description": "Quorvane",
                                               "preferred_trigger": "LOGO+SHIFT+a"}])"));
    // An empty parent window: the request carries no window handle.
    EXPECT_EQ(bound["parent_window"], "");

    // The fixture's command for one activation, with the token the portal passes along.
    portal.send("activate Super+Shift+A token-1");
    // One activation gives two callbacks, pressed and then released, both carrying the
    // activation's token.
    ASSERT_TRUE(pump_until([&] { return seen.size() >= 2; }, 15s));
    // Seen's defaulted equality and stream operator let gtest compare and print these vectors.
    EXPECT_EQ(seen, (std::vector<Seen>{{SUPER_SHIFT_A, shell::ShortcutState::Pressed, "token-1"},
                                       {SUPER_SHIFT_A, shell::ShortcutState::Released, "token-1"}}));

    // What the portal cannot be asked for is refused here, at once.
    const struct {
      // Three refusals: a duplicate of the bound combination, a key code the portal mapping lacks,
      // and a modifier value the code rejects (its message names the key as B).
      shell::Shortcut shortcut;
      std::string error;
    } refused[] = {
        {SUPER_SHIFT_A, "the key combination Super+Shift+A is registered already"},
        {{shell::Shortcut::Control, "F13"}, "unknown key code \"F13\""},
        {{64, "KeyB"}, "unknown modifier in B"},
    };
    for (const auto& c : refused) {
      std::optional<Result<void>> result;
      shortcuts.register_shortcut(c.shortcut, [&](const Result<void>& r) { result = r; });
      // No loop is pumped here: each refusal must reach its callback before register_shortcut
      // returns.
      ASSERT_TRUE(result.has_value()) << c.error;
      ASSERT_FALSE(result->ok());
      EXPECT_EQ(result->error().message, c.error);
    }
  }
  // Gone with its owner: the session is closed.
  const json closed = next_event(portal);
  // The close notice is the fixture's last line after the block above destroyed the registration.
  EXPECT_TRUE(closed.contains("closed")) << closed.dump();
}

// A portal the bus starts on demand takes seconds to answer: the loop goes
// on meanwhile, and the same shortcut asked for again is still refused.
TEST(PortalShortcuts, TheLoopRunsWhileThePortalIsSlowToAnswer) {
  // The slow-start option makes the fixture answer late, so the registration below is still
  // pending while the checks run.
  LineProcess portal({"/usr/bin/python3", fixture_path("fake_portal.py"), "--slow-start", "2"});
  ASSERT_EQ(portal.next_line(), "READY");
  shell::PortalGlobalShortcuts shortcuts(
      [](const shell::Shortcut&, shell::ShortcutState, const std::string&) {}, "Quorvane");
  std::optional<Result<void>> outcome;
  shortcuts.register_shortcut(SUPER_SHIFT_A, [&](const Result<void>& r) { outcome = r; });
  // register_shortcut returns without waiting for the portal.
  EXPECT_FALSE(outcome.has_value());

  std::optional<Result<void>> again;
  // A combination counts as registered as soon as it is asked for, so a second request is refused
  // at once even while the first is unanswered.
  shortcuts.register_shortcut(SUPER_SHIFT_A, [&](const Result<void>& r) { again = r; });
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->error().message, "the key combination Super+Shift+A is registered already");

  int ticks_while_waiting = 0;
  // A 50 ms timer on the default main context; a positive tick count shows the loop dispatched
  // other sources while the registration waited.
  const guint ticker = g_timeout_add(
      50,
      [](gpointer ticks) -> gboolean {
        ++*static_cast<int*>(ticks);
        return G_SOURCE_CONTINUE;
      },
      &ticks_while_waiting);
  ASSERT_TRUE(pump_until([&] { return outcome.has_value(); }, 15s));
  // Removed before the counter it points at goes out of scope.
  g_source_remove(ticker);
  EXPECT_GT(ticks_while_waiting, 0);
  EXPECT_TRUE(outcome->ok());
  EXPECT_TRUE(next_event(portal).contains("bound"));
}

TEST(PortalShortcuts, AnActivationBringsTheMainWindowForward) {
  LineProcess portal({"/usr/bin/python3", fixture_path("fake_portal.py")});
  ASSERT_EQ(portal.next_line(), "READY");
  TempDir dir;
  // A poll interval of 600000 ms, ten minutes, is far longer than any wait in this test.
  Result<AppConfig> config = make_test_config({{"data_root", dir.path()}, {"poll_interval_ms", 600000}});
  ASSERT_TRUE(config.ok());
  // run_app runs the callback inside the running program and returns its exit code, which must be
  // 0.
  const int code = run_app(config.value(), [&](const shell::AppHandle& app) {
    // The program's own handler, reached through the portal instead of a key grab.
    shell::PortalGlobalShortcuts shortcuts(
        [app](const shell::Shortcut& shortcut, shell::ShortcutState state, const std::string&) {
          on_global_shortcut(app, shortcut, state);
        },
        "Quorvane");
    // The activation below names Super+Shift+A, so SUMMON_SHORTCUT has to render as that
    // combination.
    ASSERT_TRUE(register_now(shortcuts, SUMMON_SHORTCUT).ok());
    ASSERT_TRUE(next_event(portal).contains("bound"));

    auto window = app->window("main");
    ASSERT_TRUE(window);
    // Closing the GTK window only hides it: the same window object is still there to come back.
    gtk_window_close(dynamic_cast<shell::WebWindow&>(*window).gtk_window());
    // An unreadable visibility counts as visible here, and as hidden in the wait below, so an
    // error never passes either check.
    ASSERT_TRUE(wait_until([&] { return !window->is_visible().value_or(true); }));
    // An activation without a token.
    portal.send("activate Super+Shift+A");
    EXPECT_TRUE(wait_until([&] { return window->is_visible().value_or(false); }));
    // The window is brought back, not replaced by a new one.
    EXPECT_EQ(app->window("main"), window);
  });
  EXPECT_EQ(code, 0);
}

TEST(PortalShortcuts, ADeclinedBindingIsLogged) {
  // With the decline option, the fixture's user turns the binding down.
  LineProcess portal({"/usr/bin/python3", fixture_path("fake_portal.py"), "--decline"});
  ASSERT_EQ(portal.next_line(), "READY");
  std::string log;
  {
    StderrCapture capture;
    shell::PortalGlobalShortcuts shortcuts(
        [](const shell::Shortcut&, shell::ShortcutState, const std::string&) {}, "Quorvane");
    // The request itself is accepted, so registration succeeds; the decline comes later and is
    // only logged.
    ASSERT_TRUE(register_now(shortcuts, SUPER_SHIFT_A).ok());
    ASSERT_TRUE(next_event(portal).contains("bound"));
    // Waits until a whole line has been written to the captured standard error.
    pump_until([&] { return capture.text().find('\n') != std::string::npos; }, 10s);
    // Copied while the capture still exists.
    log = capture.text();
  }
  EXPECT_EQ(log,
            "[quorvane] could not bind Super+Shift+A through the desktop portal: the user declined it\n");
}

// Debian's portal (1.16 with the GTK backend) has no GlobalShortcuts: the
// registration fails at once with a reason the program logs.
TEST(PortalShortcuts, TheRealPortalWithoutGlobalShortcutsRefuses) {
  // Without the portal binary the bus cannot start it, and there is nothing to test.
  if (!g_file_test("/usr/libexec/xdg-desktop-portal", G_FILE_TEST_IS_EXECUTABLE))
    GTEST_SKIP() << "xdg-desktop-portal is not installed";
  shell::PortalGlobalShortcuts shortcuts(
      [](const shell::Shortcut&, shell::ShortcutState, const std::string&) {}, "Quorvane");
  // No fixture runs here, so the bus starts the installed portal to answer this call.
  Result<void> result = register_now(shortcuts, SUPER_SHIFT_A);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "the desktop portal offers no global shortcuts");
  // Stops the started portal, because it would otherwise keep the name that later fixtures need.
  stop_started_portal();
}

// ---- the whole program on Wayland ------------------------------------------------------

namespace {

// A child of this test binary running one of the *Child tests below on the
// given Wayland display, its output read line by line.
std::unique_ptr<LineProcess> wayland_child(const std::string& runtime_dir, const std::string& socket,
                                           const std::string& role) {
  // Set in this process so the child inherits it; XDG_RUNTIME_DIR stays set here afterwards, while
  // the other three are removed again below.
  g_setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), TRUE);
  g_setenv("WAYLAND_DISPLAY", socket.c_str(), TRUE);
  g_setenv("GDK_BACKEND", "wayland", TRUE);
  g_setenv("QUORVANE_WAYLAND_CHILD", role.c_str(), TRUE);
  // Resolves the path of this test binary, so the child runs the same tests.
  gchar* self = g_file_read_link("/proc/self/exe", nullptr);
  auto child =
      std::make_unique<LineProcess>(std::vector<std::string>{self, "--gtest_filter=PortalOnWaylandChild.*"});
  g_free(self);
  for (const char* name : {"WAYLAND_DISPLAY", "GDK_BACKEND", "QUORVANE_WAYLAND_CHILD"}) g_unsetenv(name);
  return child;
}

// The child's next line that is one of ours (gtest prints its own too).
std::string next_mark(LineProcess& child) {
  // Waits up to 60 seconds for each line; the loop ends on a timeout or when the child's output
  // ends.
  while (auto line = child.next_line(60s)) {
    // rfind at position 0 tests for the prefix; what follows the five characters of "MARK " is
    // returned.
    if (line->rfind("MARK ", 0) == 0) return line->substr(5);
  }
  // An empty mark matches none of the expected ones, so a dead or silent child fails the test.
  return "";
}

}  // namespace

TEST(PortalOnWayland, TheSummonShortcutIsBoundThroughThePortalAndBringsTheWindowBack) {
  TempDir dir;
  Weston weston(dir.path() + "/runtime", "wayland-quorvane-test", {"--idle-time=0"});
  // Skipped, not failed, where no compositor can run.
  if (!weston.ready()) GTEST_SKIP() << "weston is not installed or did not start";
  LineProcess portal({"/usr/bin/python3", fixture_path("fake_portal.py")});
  ASSERT_EQ(portal.next_line(), "READY");

  auto child = wayland_child(weston.runtime_dir(), weston.socket(), "summon");
  // The test registers nothing itself: this bind request comes from the program in the child.
  const json bound = next_event(portal);
  EXPECT_EQ(bound["bound"], json::parse(R"([{"id": "Super+Shift+A", "description": "Quorvane",
                                             "preferred_trigger": "LOGO+SHIFT+a"}])"));
  // The child reports HIDDEN only after its window has closed, so the activation is sent to a
  // hidden window.
  ASSERT_EQ(next_mark(*child), "HIDDEN");
  portal.send("activate Super+Shift+A");
  EXPECT_EQ(next_mark(*child), "SHOWN");
}

TEST(PortalOnWayland, DebiansPortalRefusesAndTheRefusalIsLoggedOnce) {
  if (!g_file_test("/usr/libexec/xdg-desktop-portal", G_FILE_TEST_IS_EXECUTABLE))
    GTEST_SKIP() << "xdg-desktop-portal is not installed";
  TempDir dir;
  Weston weston(dir.path() + "/runtime", "wayland-quorvane-test", {"--idle-time=0"});
  if (!weston.ready()) GTEST_SKIP() << "weston is not installed or did not start";
  auto child = wayland_child(weston.runtime_dir(), weston.socket(), "refusal");
  // The child counts the refusal lines it logged during its run and must report exactly one.
  EXPECT_EQ(next_mark(*child), "LOGGED 1");
  // The child is ended first, and then the portal the bus started for it.
  child.reset();
  stop_started_portal();
}

// Runs only as the child of the tests above, on their Wayland display.
TEST(PortalOnWaylandChild, RunsTheProgram) {
  const char* role = g_getenv("QUORVANE_WAYLAND_CHILD");
  // Run directly, without a parent, there is no role and nothing to do.
  if (role == nullptr) GTEST_SKIP() << "runs only as the child of PortalOnWayland";
  // std::endl flushes, so the parent reads each mark as soon as it is written.
  const auto mark = [](const std::string& text) { std::cout << "MARK " << text << std::endl; };
  TempDir dir;
  Result<AppConfig> config = make_test_config({{"data_root", dir.path()}, {"poll_interval_ms", 600000}});
  ASSERT_TRUE(config.ok());
  const std::string line =
      "[quorvane] could not register summon shortcut: the desktop portal offers no global shortcuts\n";
  std::string log;
  {
    StderrCapture capture;
    run_app(config.value(), [&](const shell::AppHandle& app) {
      // Reports the wrong display to the parent as a mark instead of failing unseen inside the
      // child.
      if (!GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) return mark("NOT ON WAYLAND");
      if (std::string(role) == "refusal") {
        // The portal answers while the program runs; a second line would follow at once.
        if (wait_until([&] { return capture.text().find(line) != std::string::npos; }, 30s)) pump_for(1s);
        return;
      }
      // Any other role runs the program and does nothing more.
      if (std::string(role) != "summon") return;
      auto window = app->window("main");
      ASSERT_TRUE(window);
      gtk_window_close(dynamic_cast<shell::WebWindow&>(*window).gtk_window());
      ASSERT_TRUE(wait_until([&] { return !window->is_visible().value_or(true); }));
      mark("HIDDEN");
      // Waits up to 30 seconds for the parent's activation; either outcome is reported so the
      // parent can compare it.
      mark(wait_until([&] { return window->is_visible().value_or(false); }, 30s) ? "SHOWN" : "STILL HIDDEN");
    });
    log = capture.text();
  }
  // count_of gives how often the refusal line occurs in the captured output.
  if (std::string(role) == "refusal") mark("LOGGED " + std::to_string(count_of(log, line)));
}
