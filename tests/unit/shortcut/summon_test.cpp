/*
 * Checks the summon-shortcut path. on_global_shortcut brings the main window forward with
 * unminimize, show and set_focus only on a press of exactly Super+Shift+KeyA, and builds a new
 * main window when none exists. register_summon_shortcut asks the shell to register that one
 * shortcut. ShortcutApp extends the test shell with a register_global_shortcut that records each
 * request and answers at once with success or a set refusal. A refusal must be logged to stderr
 * once, with no retry and no window calls.
 */
#include "shortcut/summon.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "unit/fake_shell.hpp"

namespace quorvane {
namespace {

using shell::Shortcut;
using shell::ShortcutState;

// The fake shell with a global-shortcut service that records registrations
// and may refuse them.
class ShortcutApp : public fakes::FakeShellApp {
 public:
  ShortcutApp() : FakeShellApp(fakes::fake_config()) {}

  // When set, every registration is answered with an error carrying this text.
  std::optional<std::string> refusal;
  std::vector<Shortcut> registered;

  void register_global_shortcut(const Shortcut& shortcut, shell::ShortcutRegistered done) override {
    registered.push_back(shortcut);
    // done is called before returning, so the outcome is known as soon as register_summon_shortcut
    // returns.
    done(refusal ? Result<void>(make_error(*refusal)) : Result<void>());
  }
};

// The window calls a summon must make, in this order.
const std::vector<std::string> BROUGHT_FORWARD{"unminimize", "show", "set_focus"};
// Written out rather than taken from SUMMON_SHORTCUT, so a wrong constant shows.
const Shortcut SUPER_SHIFT_A{Shortcut::Super | Shortcut::Shift, "KeyA"};

TEST(SummonShortcut, OnlyAPressOfTheSummonShortcutBringsTheWindowForward) {
  const struct {
    const char* name;
    Shortcut shortcut;
    ShortcutState state;
    bool summons;
  } cases[] = {
      {"press", SUPER_SHIFT_A, ShortcutState::Pressed, true},
      {"release", SUPER_SHIFT_A, ShortcutState::Released, false},
      {"extra modifier",
       {Shortcut::Super | Shortcut::Shift | Shortcut::Alt, "KeyA"},
       ShortcutState::Pressed,
       false},
      {"Shift only", {Shortcut::Shift, "KeyA"}, ShortcutState::Pressed, false},
      {"Super only", {Shortcut::Super, "KeyA"}, ShortcutState::Pressed, false},
      {"other key", {Shortcut::Super | Shortcut::Shift, "KeyS"}, ShortcutState::Pressed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = std::make_shared<ShortcutApp>();
    // Starts hidden and unfocused so a summon has to make all three calls.
    auto window = std::make_shared<fakes::FakeWindow>("main", /*visible=*/false, /*focused=*/false);
    app->set_main_window(window);
    on_global_shortcut(app, c.shortcut, c.state);
    EXPECT_EQ(window->calls(), c.summons ? BROUGHT_FORWARD : std::vector<std::string>{});
    // A main window already exists, so no row may build another.
    EXPECT_TRUE(app->built_windows().empty());
  }
}

TEST(SummonShortcut, OnePressAndReleaseSummonOnce) {
  auto app = std::make_shared<ShortcutApp>();
  auto window = std::make_shared<fakes::FakeWindow>("main", false, false);
  app->set_main_window(window);
  on_global_shortcut(app, SUMMON_SHORTCUT, ShortcutState::Pressed);
  // The release after the press must add no calls.
  on_global_shortcut(app, SUMMON_SHORTCUT, ShortcutState::Released);
  EXPECT_EQ(window->calls(), BROUGHT_FORWARD);
  EXPECT_TRUE(window->visible());
}

TEST(SummonShortcut, RebuildsTheMainWindowWhenItIsGone) {
  auto app = std::make_shared<ShortcutApp>();
  // No main window is set, so the press has to build one labelled main.
  on_global_shortcut(app, SUMMON_SHORTCUT, ShortcutState::Pressed);
  ASSERT_EQ(app->built_windows().size(), 1u);
  EXPECT_EQ(app->built_windows()[0].label, "main");
  // Releases never build a window.
  auto empty = std::make_shared<ShortcutApp>();
  on_global_shortcut(empty, SUMMON_SHORTCUT, ShortcutState::Released);
  EXPECT_TRUE(empty->built_windows().empty());
}

TEST(SummonShortcut, RegistrationAsksForTheSummonShortcutOnly) {
  auto app = std::make_shared<ShortcutApp>();
  ::testing::internal::CaptureStderr();
  register_summon_shortcut(app);
  // A successful registration writes nothing to stderr.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(app->registered, std::vector<Shortcut>{SUPER_SHIFT_A});
}

TEST(SummonShortcut, ARefusedRegistrationIsLoggedOnceAndNothingElseHappens) {
  auto app = std::make_shared<ShortcutApp>();
  app->refusal = "the key combination Super+Shift+A is taken by another program";
  auto window = std::make_shared<fakes::FakeWindow>("main");
  app->set_main_window(window);
  ::testing::internal::CaptureStderr();
  register_summon_shortcut(app);
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      "[quorvane] could not register summon shortcut: the key combination Super+Shift+A is taken by another "
      "program\n");
  EXPECT_EQ(app->registered.size(), 1u) << "nothing retries";
  EXPECT_TRUE(window->calls().empty());
}

}  // namespace
}  // namespace quorvane
