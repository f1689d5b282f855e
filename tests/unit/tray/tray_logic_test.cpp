// The tray's behaviour against a recording shell: the menu it builds, the
// unread display, the click toggle and the menu commands.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tray/tray.hpp"
#include "unit/fake_shell.hpp"

namespace quorvane {
namespace {

using fakes::FakeShellApp;
using fakes::FakeWindow;
using shell::MenuEntry;
using shell::TrayIconEvent;

using Calls = std::vector<std::string>;
// Window calls that bring the main window to the front, in the order the tray must make them.
const Calls BRING_TO_FRONT = {"unminimize", "show", "set_focus"};

// Each app gets its own TrayHandles slot, which build_tray fills with the inbox item and
// update_tray reads. One test builds an app without it.
std::shared_ptr<FakeShellApp> make_app() {
  auto app = std::make_shared<FakeShellApp>(fakes::fake_config());
  app->manage(std::make_shared<TrayHandles>());
  return app;
}

// Shorthand for building a TrayIconEvent from its kind, button and button state.
TrayIconEvent event(TrayIconEvent::Kind kind, TrayIconEvent::Button button,
                    TrayIconEvent::ButtonState state) {
  return TrayIconEvent{kind, button, state};
}

// The one event that toggles the window: a left click reported on button release.
const TrayIconEvent LEFT_UP =
    event(TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left, TrayIconEvent::ButtonState::Up);

// ---- build_tray ------------------------------------------------------------

TEST(BuildTray, BuildsTheTenEntryMenuAndKeepsTheInboxItem) {
  auto app = make_app();
  ASSERT_TRUE(build_tray(app).ok());

  // The tray parameters the shell received from build_tray, including the menu and both handlers.
  auto params = app->tray_spec();
  ASSERT_TRUE(params.has_value());
  EXPECT_EQ(params->id, "quorvane-tray");
  // A left click must reach on_icon_event as a toggle rather than open the menu.
  EXPECT_FALSE(params->menu_on_left_click);

  struct Expected {
    MenuEntry::Kind kind;
    std::string id, label, accelerator;
  };
  // Ten entries in four groups with three separators between them: open and inbox, the three
  // sections, the update check, and quit. Only quit carries an accelerator, written in its
  // CmdOrCtrl form.
  const std::vector<Expected> expected = {
      {MenuEntry::Kind::Command, "tray_open", "Open Quorvane", ""},
      {MenuEntry::Kind::Command, "tray_inbox", "Inbox", ""},
      {MenuEntry::Kind::Separator, "", "", ""},
      {MenuEntry::Kind::Command, "tray_campaigns", "Campaigns", ""},
      {MenuEntry::Kind::Command, "tray_contacts", "Contacts", ""},
      {MenuEntry::Kind::Command, "tray_analytics", "Analytics", ""},
      {MenuEntry::Kind::Separator, "", "", ""},
      {MenuEntry::Kind::Command, "tray_check_updates", "Check for Updates\u2026", ""},
      {MenuEntry::Kind::Separator, "", "", ""},
      {MenuEntry::Kind::Command, "tray_quit", "Quit Quorvane", "CmdOrCtrl+Q"},
  };
  // Sizes are asserted first so the indexed loop below stays in range.
  ASSERT_EQ(params->menu.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    EXPECT_EQ(params->menu[i].kind, expected[i].kind);
    // Separators are compared by kind only.
    if (expected[i].kind != MenuEntry::Kind::Command) continue;
    EXPECT_EQ(params->menu[i].id, expected[i].id);
    EXPECT_EQ(params->menu[i].label, expected[i].label);
    EXPECT_EQ(params->menu[i].accelerator, expected[i].accelerator);
  }

  auto& handles = app->state<TrayHandles>();
  // The slot is read under its mutex, matching how the tray code shares it across threads.
  std::lock_guard lock(handles.mutex);
  // build_tray keeps the shell's inbox item in the slot so update_tray can relabel it later.
  EXPECT_EQ(handles.inbox, app->fake_item("tray_inbox"));
}

TEST(BuildTray, ShellFailureStopsAndLeavesNoInboxItem) {
  auto app = make_app();
  // Makes the shell's tray construction fail with the message checked below.
  app->tray_build_fails = true;
  Result<void> built = build_tray(app);
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().message, "no tray for you");
  auto& handles = app->state<TrayHandles>();
  std::lock_guard lock(handles.mutex);
  // A failed build leaves the slot empty, so later updates skip the inbox label.
  EXPECT_EQ(handles.inbox, nullptr);
}

TEST(BuildTray, TheTrayHandlersReachTheApplication) {
  auto app = make_app();
  auto window = std::make_shared<FakeWindow>("main", true, true);
  app->set_main_window(window);
  ASSERT_TRUE(build_tray(app).ok());
  auto params = app->tray_spec();

  // The window starts visible and focused, so the click through the handler hides it.
  params->on_icon_event(LEFT_UP);
  EXPECT_FALSE(window->visible());
  params->on_menu_event("tray_quit");
  // Quit through the menu handler ends the app with exit code 0.
  EXPECT_EQ(app->exit_codes(), std::vector<int>{0});
}

// ---- update_tray -------------------------------------------------------------

TEST(UpdateTray, ShowsTheCountOnEveryPlace) {
  struct Case {
    int64_t count;
    std::string label;
    std::optional<std::string> title;
    std::string tooltip;
    std::optional<int64_t> badge;
  };
  // A positive count shows in the inbox label, the tray title, the tooltip and the window badge,
  // with the singular "reply" for 1. Zero and negative counts return every place to its plain
  // form. INT64_MAX checks that the full number is printed.
  const std::vector<Case> cases = {
      {12, "Inbox (12)", "12", "Quorvane \u2014 12 new replies", 12},
      {1, "Inbox (1)", "1", "Quorvane \u2014 1 new reply", 1},
      {0, "Inbox", std::nullopt, "Quorvane", std::nullopt},
      {-3, "Inbox", std::nullopt, "Quorvane", std::nullopt},
      {INT64_MAX, "Inbox (9223372036854775807)", "9223372036854775807",
       "Quorvane \u2014 9223372036854775807 new replies", INT64_MAX},
  };
  auto app = make_app();
  auto window = std::make_shared<FakeWindow>("main");
  app->set_main_window(window);
  ASSERT_TRUE(build_tray(app).ok());

  // In this order every step changes the display from the one before.
  for (const auto& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count));
    update_tray(app, c.count);
    EXPECT_EQ(app->fake_item("tray_inbox")->label(), c.label);
    EXPECT_EQ(app->fake_tray()->title(), c.title);
    EXPECT_EQ(app->fake_tray()->tooltip(), c.tooltip);
    EXPECT_EQ(window->badge(), c.badge);
  }
  // The other items keep their labels.
  EXPECT_EQ(app->fake_item("tray_open")->label(), "Open Quorvane");
}

TEST(UpdateTray, MissingPiecesAreSkippedNotFatal) {
  // Before build_tray: no inbox item, no tray; the window still gets its badge.
  auto app = make_app();
  auto window = std::make_shared<FakeWindow>("main");
  app->set_main_window(window);
  // No tray has been built yet, so only the badge changes and the missing inbox item and tray are
  // skipped.
  update_tray(app, 4);
  EXPECT_EQ(window->badge(), 4);

  // With the window gone the tray still shows the count.
  ASSERT_TRUE(build_tray(app).ok());
  // With no main window, only the badge update has nothing to apply to.
  app->set_main_window(nullptr);
  update_tray(app, 5);
  EXPECT_EQ(app->fake_item("tray_inbox")->label(), "Inbox (5)");
  EXPECT_EQ(app->fake_tray()->title(), "5");

  // An application assembled without the shared slot.
  auto bare = std::make_shared<FakeShellApp>(fakes::fake_config());
  // Passes as long as the call returns without the slot.
  update_tray(bare, 3);
}

TEST(UpdateTray, CallableFromAnotherThread) {
  auto app = make_app();
  ASSERT_TRUE(build_tray(app).ok());
  // The worker holds its own reference to the app. Joining before the checks ensures the update
  // has finished.
  std::thread worker([app] { update_tray(app, 2); });
  worker.join();
  EXPECT_EQ(app->fake_item("tray_inbox")->label(), "Inbox (2)");
  EXPECT_EQ(app->fake_tray()->tooltip(), "Quorvane \u2014 2 new replies");
}

// ---- handle_tray_icon_event ------------------------------------------------------

TEST(TrayIconEvent, LeftClickTogglesTheMainWindow) {
  struct Case {
    std::string name;
    bool visible, focused;
    // Make the window's visibility query, focus query or hide call report failure.
    bool visibility_fails, focus_fails, hide_fails;
    TrayIconEvent event;
    Calls expected;
  };
  using K = TrayIconEvent::Kind;
  using B = TrayIconEvent::Button;
  using S = TrayIconEvent::ButtonState;
  // Only a left click on release toggles. A window known to be both visible and focused is hidden;
  // any other state, including a failed query, is brought to the front. A refused hide still
  // records only the hide call. Every other button, press, double click or pointer event makes no
  // call at all.
  const std::vector<Case> cases = {
      {"hidden", false, false, false, false, false, LEFT_UP, BRING_TO_FRONT},
      {"visible and focused", true, true, false, false, false, LEFT_UP, {"hide"}},
      {"visible behind another window", true, false, false, false, false, LEFT_UP, BRING_TO_FRONT},
      {"visibility unknown", true, true, true, false, false, LEFT_UP, BRING_TO_FRONT},
      {"focus unknown", true, true, false, true, false, LEFT_UP, BRING_TO_FRONT},
      {"hide refused", true, true, false, false, true, LEFT_UP, {"hide"}},
      {"right click", true, true, false, false, false, event(K::Click, B::Right, S::Up), {}},
      {"right click while hidden", false, false, false, false, false, event(K::Click, B::Right, S::Up), {}},
      {"middle click", false, false, false, false, false, event(K::Click, B::Middle, S::Up), {}},
      {"left press", false, false, false, false, false, event(K::Click, B::Left, S::Down), {}},
      {"double click", false, false, false, false, false, event(K::DoubleClick, B::Left, S::Up), {}},
      {"pointer enters", false, false, false, false, false, event(K::Enter, B::Left, S::Up), {}},
      {"pointer moves", false, false, false, false, false, event(K::Move, B::Left, S::Up), {}},
      {"pointer leaves", false, false, false, false, false, event(K::Leave, B::Left, S::Up), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = make_app();
    auto window = std::make_shared<FakeWindow>("main", c.visible, c.focused);
    // Flags are set before the window is handed to the app, so the handler sees them from its
    // first query.
    window->visibility_query_fails = c.visibility_fails;
    window->focus_query_fails = c.focus_fails;
    window->hide_fails = c.hide_fails;
    app->set_main_window(window);
    handle_tray_icon_event(app, c.event);
    EXPECT_EQ(window->calls(), c.expected);
    // A main window exists in every row, so none may build a new one.
    EXPECT_TRUE(app->built_windows().empty());
  }
}

// Three clicks alternate show, hide, show, since bringing the window forward leaves it visible and
// focused for the next toggle.
TEST(TrayIconEvent, SecondLeftClickHidesWhatTheFirstBroughtForward) {
  auto app = make_app();
  auto window = std::make_shared<FakeWindow>("main", false, false);
  app->set_main_window(window);
  handle_tray_icon_event(app, LEFT_UP);
  EXPECT_TRUE(window->visible());
  handle_tray_icon_event(app, LEFT_UP);
  EXPECT_FALSE(window->visible());
  handle_tray_icon_event(app, LEFT_UP);
  EXPECT_TRUE(window->visible());
}

TEST(TrayIconEvent, LeftClickWithoutAWindowBuildsANewOne) {
  auto app = make_app();
  // No main window is set, so the toggle builds one labelled main.
  handle_tray_icon_event(app, LEFT_UP);
  ASSERT_EQ(app->built_windows().size(), 1u);
  EXPECT_EQ(app->built_windows()[0].label, "main");

  // Other events never build one.
  auto other = make_app();
  handle_tray_icon_event(
      other, event(TrayIconEvent::Kind::Click, TrayIconEvent::Button::Right, TrayIconEvent::ButtonState::Up));
  EXPECT_TRUE(other->built_windows().empty());
}

// ---- handle_tray_menu_event ------------------------------------------------------

TEST(TrayMenuEvent, CommandsRouteOrActAndForeignIdsAreIgnored) {
  struct Case {
    std::string id;
    std::string routed_path;  // empty: must not route
    bool brought_forward;
    std::vector<int> exits;
  };
  // Section commands route to their dashboard path and bring the window forward. tray_open only
  // brings it forward, and tray_quit exits with 0 without any window call. Every other id,
  // including the app menu's nav_ ids, an empty id and a different case, does nothing.
  const std::vector<Case> cases = {
      {"tray_open", "", true, {}},
      {"tray_inbox", "/dashboard/messages", true, {}},
      {"tray_campaigns", "/dashboard/campaigns", true, {}},
      {"tray_contacts", "/dashboard/contacts", true, {}},
      {"tray_analytics", "/dashboard/analytics", true, {}},
      {"tray_quit", "", false, {0}},
      {"nav_inbox", "", false, {}},  // the application menu's own items
      {"nav_settings", "", false, {}},
      {"tray_unknown", "", false, {}},
      {"", "", false, {}},
      {"TRAY_QUIT", "", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id.empty() ? "(empty id)" : c.id);
    auto app = make_app();
    auto window = std::make_shared<FakeWindow>("main", false, false);
    app->set_main_window(window);
    handle_tray_menu_event(app, c.id);

    Calls routing;
    // Routing may go through a script eval or a page load, so both recorded kinds count, and the
    // path must appear in double quotes.
    for (const auto& call : window->calls()) {
      if (call.rfind("eval ", 0) == 0 || call.rfind("load ", 0) == 0) routing.push_back(call);
    }
    if (c.routed_path.empty()) {
      EXPECT_TRUE(routing.empty());
    } else {
      ASSERT_EQ(routing.size(), 1u);
      EXPECT_NE(routing[0].find("\"" + c.routed_path + "\""), std::string::npos) << routing[0];
    }
    if (c.brought_forward) {
      // is_focused returns a result that may fail, so ok is checked before the value.
      auto focused = window->is_focused();
      EXPECT_TRUE(window->visible() && focused.ok() && focused.value());
    } else {
      EXPECT_EQ(window->calls(), Calls{});
    }
    EXPECT_EQ(app->exit_codes(), c.exits);
    EXPECT_TRUE(app->built_windows().empty());
  }
}

TEST(TrayMenuEvent, InboxWithTheWindowGoneBuildsItAndRoutesThere) {
  auto app = make_app();
  // No main window is set, so the command has to build one before it can route.
  handle_tray_menu_event(app, "tray_inbox");
  ASSERT_EQ(app->built_windows().size(), 1u);
  auto window = app->main_window();
  ASSERT_NE(window, nullptr);
  bool routed = false;
  // The route is looked for in any recorded call of the new window.
  for (const auto& call : window->calls()) {
    routed = routed || call.find("/dashboard/messages") != std::string::npos;
  }
  EXPECT_TRUE(routed);
}

TEST(TrayMenuEvent, CheckForUpdatesReportsThroughANotification) {
  // The interactive check reports every outcome; with no update server
  // configured it reports that quickly, from its own thread.
  auto app = make_app();
  handle_tray_menu_event(app, "tray_check_updates");
  // The check reports from its own thread, so the test polls every 10 ms up to a 20-second
  // deadline instead of expecting the notification at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (app->notifications().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Exactly one notification, and the check must not end the app.
  EXPECT_EQ(app->notifications().size(), 1u);
  EXPECT_TRUE(app->exit_codes().empty());
}

}  // namespace
}  // namespace quorvane
