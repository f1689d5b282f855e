// The X11 global-shortcut service against a real (private) X server: keys
// are sent with xdotool through the XTEST extension, exactly as a keyboard
// would send them.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/x11/global_shortcuts.hpp"
#include "support/test_app.hpp"
#include "xdotool_keys.hpp"

// Xlib last: its macros (None, Bool, Status) clash with the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace quorvane::shell {
namespace {

using testing::wait_until;
using testing::xdotool;
using namespace std::chrono_literals;

const Shortcut SUPER_SHIFT_A{Shortcut::Super | Shortcut::Shift, "KeyA"};
const Shortcut CTRL_ALT_1{Shortcut::Control | Shortcut::Alt, "Digit1"};

struct Seen {
  Shortcut shortcut;
  ShortcutState state;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << shortcut_text(seen.shortcut)
             << (seen.state == ShortcutState::Pressed ? " pressed" : " released");
}

// The keycode that types keyval in the keymap GDK holds for this process.
unsigned keycode_seen_by_gdk(guint keyval) {
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  unsigned keycode = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys,
                                        &count) &&
      count > 0) {
    keycode = keys[0].keycode;
  }
  g_free(keys);
  return keycode;
}

// A second client of the same X server, standing in for another program.
class OtherClient {
 public:
  OtherClient() : display_(XOpenDisplay(nullptr)) {}
  ~OtherClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Display* display() const { return display_; }
  ::Window root() const { return DefaultRootWindow(display_); }
  KeyCode keycode(KeySym keysym) const { return XKeysymToKeycode(display_, keysym); }

  // Grabs the key for one exact modifier state; false when refused.
  bool grab(KeyCode keycode, unsigned state) {
    refused_ = false;
    XErrorHandler previous = XSetErrorHandler(&OtherClient::on_error);
    XGrabKey(display_, keycode, state, root(), False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    XSetErrorHandler(previous);
    return !refused_;
  }
  void ungrab(KeyCode keycode, unsigned state) {
    XUngrabKey(display_, keycode, state, root());
    XSync(display_, False);
  }

  unsigned locked_modifiers() const {
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    return state.locked_mods;
  }

 private:
  static int on_error(Display*, XErrorEvent* event) {
    if (event->error_code == BadAccess) refused_ = true;
    return 0;
  }
  static inline bool refused_ = false;
  Display* display_;
};

class GlobalShortcutTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    // Registration runs on the thread that owns the default context: this one.
    g_main_context_acquire(g_main_context_default());
  }

  void SetUp() override {
    ASSERT_TRUE(other_.display() != nullptr);
    shortcuts_ = std::make_unique<GlobalShortcuts>([this](const Shortcut& shortcut, ShortcutState state) {
      seen_.push_back({shortcut, state});
    });
  }

  // Sends the keys and then Super+Shift+A as a marker; once the marker's
  // release has arrived, everything the keys caused has arrived too (the
  // server keeps the order). Returns what came before the marker.
  std::vector<Seen> events_of(const std::vector<std::string>& keys) {
    seen_.clear();
    std::vector<std::string> args{"key"};
    args.insert(args.end(), keys.begin(), keys.end());
    args.push_back("super+shift+a");
    xdotool(args);
    const Seen marker_release{SUPER_SHIFT_A, ShortcutState::Released};
    EXPECT_TRUE(wait_until([&] { return !seen_.empty() && seen_.back() == marker_release; }, 10s))
        << "the marker shortcut never arrived";
    if (seen_.size() < 2) return {};
    return {seen_.begin(), seen_.end() - 2};
  }

  OtherClient other_;
  std::vector<Seen> seen_;
  std::unique_ptr<GlobalShortcuts> shortcuts_;
};

TEST_F(GlobalShortcutTest, OnePressGivesOnePressedThenOneReleased) {
  ASSERT_TRUE(shortcuts_->register_shortcut(SUPER_SHIFT_A));
  xdotool({"key", "super+shift+a"});
  ASSERT_TRUE(wait_until([&] { return seen_.size() >= 2; }, 10s));
  const std::vector<Seen> expected{{SUPER_SHIFT_A, ShortcutState::Pressed},
                                   {SUPER_SHIFT_A, ShortcutState::Released}};
  EXPECT_EQ(seen_, expected);
}

TEST_F(GlobalShortcutTest, OtherCombinationsOfTheKeyDoNotTrigger) {
  ASSERT_TRUE(shortcuts_->register_shortcut(SUPER_SHIFT_A));
  for (const char* keys :
       {"a", "super+a", "shift+a", "ctrl+super+shift+a", "alt+super+shift+a", "super+shift+s"}) {
    EXPECT_EQ(events_of({keys}), std::vector<Seen>{}) << keys;
  }
}

TEST_F(GlobalShortcutTest, LockKeysDoNotSwallowTheShortcut) {
  ASSERT_TRUE(shortcuts_->register_shortcut(SUPER_SHIFT_A));
  const std::vector<Seen> one_press{{SUPER_SHIFT_A, ShortcutState::Pressed},
                                    {SUPER_SHIFT_A, ShortcutState::Released}};
  for (const auto& [lock_key, lock_mask] :
       {std::pair{"Num_Lock", Mod2Mask}, std::pair{"Caps_Lock", LockMask}}) {
    SCOPED_TRACE(lock_key);
    xdotool({"key", lock_key});
    ASSERT_TRUE(wait_until([&] { return (other_.locked_modifiers() & lock_mask) != 0; }, 10s))
        << "lock did not engage";
    EXPECT_EQ(events_of({"super+shift+a"}), one_press);
  }
  // Both locks are on at this point; switch them off for the tests after this one.
  xdotool({"key", "Num_Lock", "Caps_Lock"});
  EXPECT_TRUE(wait_until([&] { return (other_.locked_modifiers() & (Mod2Mask | LockMask)) == 0; }, 10s));
}

TEST_F(GlobalShortcutTest, EachEventNamesItsOwnShortcut) {
  ASSERT_TRUE(shortcuts_->register_shortcut(SUPER_SHIFT_A));
  ASSERT_TRUE(shortcuts_->register_shortcut(CTRL_ALT_1));
  const std::vector<Seen> expected{{CTRL_ALT_1, ShortcutState::Pressed},
                                   {CTRL_ALT_1, ShortcutState::Released}};
  EXPECT_EQ(events_of({"ctrl+alt+1"}), expected);
}

TEST_F(GlobalShortcutTest, TheKeyIsFoundByPositionNotByLetter) {
  // Make the A-position key type "q" and the Q-position key type "a", as on
  // a French keyboard. The shortcut must stay on the A position.
  Display* display = other_.display();
  const KeyCode a_key = other_.keycode(XK_a);
  const KeyCode q_key = other_.keycode(XK_q);
  ASSERT_NE(a_key, 0);
  ASSERT_NE(q_key, 0);
  int per_key = 0;
  KeySym* a_syms = XGetKeyboardMapping(display, a_key, 1, &per_key);
  KeySym* q_syms = XGetKeyboardMapping(display, q_key, 1, &per_key);
  XChangeKeyboardMapping(display, a_key, per_key, q_syms, 1);
  XChangeKeyboardMapping(display, q_key, per_key, a_syms, 1);
  XSync(display, False);
  // Wait until this process's own connection has seen the new map too, or
  // a lookup by letter would still find the old key.
  ASSERT_TRUE(wait_until([&] { return keycode_seen_by_gdk(GDK_KEY_a) == q_key; }, 10s));

  ASSERT_TRUE(shortcuts_->register_shortcut(SUPER_SHIFT_A));
  ASSERT_TRUE(shortcuts_->register_shortcut(CTRL_ALT_1));
  seen_.clear();
  // The letter a (now at the Q position) must do nothing; Ctrl+Alt+1 marks
  // the order; the letter q (now at the A position) is the shortcut.
  xdotool({"key", "super+shift+a", "ctrl+alt+1", "super+shift+q"});
  EXPECT_TRUE(wait_until([&] { return seen_.size() >= 4; }, 10s));
  const std::vector<Seen> expected{{CTRL_ALT_1, ShortcutState::Pressed},
                                   {CTRL_ALT_1, ShortcutState::Released},
                                   {SUPER_SHIFT_A, ShortcutState::Pressed},
                                   {SUPER_SHIFT_A, ShortcutState::Released}};
  EXPECT_EQ(seen_, expected);

  XChangeKeyboardMapping(display, a_key, per_key, a_syms, 1);
  XChangeKeyboardMapping(display, q_key, per_key, q_syms, 1);
  XSync(display, False);
  XFree(a_syms);
  XFree(q_syms);
  EXPECT_TRUE(wait_until([&] { return keycode_seen_by_gdk(GDK_KEY_a) == a_key; }, 10s));
}

TEST_F(GlobalShortcutTest, ACombinationHeldByAnotherProgramIsRefused) {
  const KeyCode a_key = other_.keycode(XK_a);
  ASSERT_TRUE(other_.grab(a_key, ShiftMask | Mod4Mask));
  Result<void> result = shortcuts_->register_shortcut(SUPER_SHIFT_A);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "the key combination Super+Shift+A is taken by another program");

  // Once the other program lets go, the combination can be had.
  other_.ungrab(a_key, ShiftMask | Mod4Mask);
  EXPECT_TRUE(shortcuts_->register_shortcut(SUPER_SHIFT_A));
}

TEST_F(GlobalShortcutTest, APartlyRefusedGrabLeavesNothingBehind) {
  // The other program holds only the Num Lock variant: the registration
  // fails and must give back the variants it did get.
  const KeyCode a_key = other_.keycode(XK_a);
  ASSERT_TRUE(other_.grab(a_key, ShiftMask | Mod4Mask | Mod2Mask));
  ASSERT_FALSE(shortcuts_->register_shortcut(SUPER_SHIFT_A));
  EXPECT_TRUE(other_.grab(a_key, ShiftMask | Mod4Mask)) << "a refused registration kept a grab";
  EXPECT_TRUE(other_.grab(a_key, ShiftMask | Mod4Mask | LockMask)) << "a refused registration kept a grab";
}

TEST_F(GlobalShortcutTest, GrabsEndWithTheService) {
  ASSERT_TRUE(shortcuts_->register_shortcut(SUPER_SHIFT_A));
  shortcuts_.reset();
  EXPECT_TRUE(other_.grab(other_.keycode(XK_a), ShiftMask | Mod4Mask));
}

TEST_F(GlobalShortcutTest, BadRegistrationsAreRefusedWithAReason) {
  ASSERT_TRUE(shortcuts_->register_shortcut(SUPER_SHIFT_A));
  const struct {
    Shortcut shortcut;
    std::string message;
  } cases[] = {
      {SUPER_SHIFT_A, "the key combination Super+Shift+A is registered already"},
      {{Shortcut::Super, "KeyÄ"}, "unknown key code \"KeyÄ\""},
      {{Shortcut::Super, "Keya"}, "unknown key code \"Keya\""},
      {{Shortcut::Super, ""}, "unknown key code \"\""},
      {{Shortcut::Super | 64u, "KeyB"}, "unknown modifier in Super+B"},
  };
  for (const auto& c : cases) {
    Result<void> result = shortcuts_->register_shortcut(c.shortcut);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().message, c.message);
  }
  // The service still works after the refusals.
  xdotool({"key", "super+shift+a"});
  EXPECT_TRUE(wait_until([&] { return seen_.size() >= 2; }, 10s));
}

}  // namespace
}  // namespace quorvane::shell
