// The summon shortcut in the whole program: registered at start, it brings
// the main window back from anywhere; a combination held by another program
// costs one log line and nothing else.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "shell/gtk/web_window.hpp"
#include "support/test_app.hpp"
#include "xdotool_keys.hpp"

// Xlib last: its macros (None, Bool, Status) clash with the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// Builds the app config with its data root inside the test's temporary directory; a config that
// cannot be made is recorded as a failure through EXPECT_TRUE, not a fatal assertion.
AppConfig config_in(const TempDir& dir) {
  Result<AppConfig> config = make_test_config({{"data_root", dir.path()}});
  EXPECT_TRUE(config.ok());
  return config.value();
}

// Counts non-overlapping matches: each search resumes just past the previous match, so "aaaa"
// holds "aa" twice, not three times.
size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

}  // namespace

TEST(SummonShortcut, BringsTheClosedMainWindowBackOnItsPage) {
  TempDir dir;
  const int code = run_app(config_in(dir), [](const shell::AppHandle& app) {
    auto window = app->window("main");
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_url_prefix(*window, "quorvane-app://"));
    // The page keeps this value only while the same document stays loaded, so reading 42 back
    // after the shortcut shows the page was kept through the hide and was not loaded again.
    ASSERT_TRUE(eval_js(*window, "window.__kept = 41 + 1").ok());

    // Closes through GTK, as the window's close button would, rather than through the shell's
    // hide, so the test covers what the close path does to the main window.
    gtk_window_close(dynamic_cast<shell::WebWindow&>(*window).gtk_window());
    // value_or(true) counts an unknown visibility as still shown, so the wait ends only on a
    // confirmed hide; the wait after the shortcut uses value_or(false), the mirror rule.
    ASSERT_TRUE(wait_until([&] { return !window->is_visible().value_or(true); }));

    // The keys go to the X server through xdotool, so they can reach the app only through its
    // global grab, not through a focused window.
    xdotool({"key", "super+shift+a"});
    EXPECT_TRUE(wait_until([&] { return window->is_visible().value_or(false); }));
    EXPECT_EQ(app->window("main"), window) << "the same window comes back, not a new one";
    EXPECT_EQ(eval_js(*window, "window.__kept").value(), 42);
  });
  EXPECT_EQ(code, 0);
}

TEST(SummonShortcut, ACombinationHeldByAnotherProgramIsLoggedOnceAndTheStartGoesOn) {
  // A second X connection stands in for the other program: its grab is in place before the app
  // starts, so the app's attempt to grab the same combination fails.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  // Keycode for "a" with Shift and Mod4 on the root window: the combination the expected log line
  // names as Super+Shift+A.
  XGrabKey(other, XKeysymToKeycode(other, XK_a), ShiftMask | Mod4Mask, DefaultRootWindow(other), False,
           GrabModeAsync, GrabModeAsync);
  // XSync waits until the server has processed the grab, so it already holds when run_app tries
  // its own.
  XSync(other, False);

  TempDir dir;
  bool started = false;
  std::string log;
  {
    StderrCapture capture;
    const int code = run_app(config_in(dir), [&](const shell::AppHandle& app) {
      auto window = app->window("main");
      started = window && window->is_visible().value_or(false);
    });
    EXPECT_EQ(code, 0);
    log = capture.text();
  }
  // Closing this connection releases its grab, after the app has finished and the log has been
  // copied out.
  XCloseDisplay(other);

  EXPECT_TRUE(started);
  // Exactly one: a retried grab or a second registration would write the line twice and fail here.
  EXPECT_EQ(
      occurrences(log,
                  "[quorvane] could not register summon shortcut: the key combination Super+Shift+A is taken "
                  "by another program\n"),
      1u)
      << log;
}
