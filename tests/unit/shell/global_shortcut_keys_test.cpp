/*
 * Checks the conversions of a Shortcut, which is a modifier mask plus a key code such as KeyA or
 * Digit0. xkb_key_name maps letter and digit codes to their US keyboard position name.
 * shortcut_text gives the readable form with modifiers in the fixed order Ctrl, Alt, Super, Shift.
 * portal_trigger gives the portal syntax, with LOGO for Super and a lower-case key. Unknown codes
 * give an empty string from xkb_key_name and portal_trigger, while shortcut_text still shows them
 * as written.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/dbus/portal_global_shortcuts.hpp"
#include "shell/shortcut.hpp"

namespace quorvane::shell {
namespace {

TEST(ShortcutKeys, KeyCodesNameTheirUsKeyboardPosition) {
  const struct {
    std::string code, xkb_name;
  } cases[] = {
      // Each letter row's ends, so a shifted or mis-numbered row shows.
      {"KeyQ", "AD01"},
      {"KeyP", "AD10"},
      {"KeyA", "AC01"},
      {"KeyL", "AC09"},
      {"KeyZ", "AB01"},
      {"KeyM", "AB07"},
      {"Digit1", "AE01"},
      {"Digit9", "AE09"},
      {"Digit0", "AE10"},
      // Not key codes we know.
      {"", ""},
      {"Key", ""},
      {"keyA", ""},
      {"Keya", ""},
      {"KeyAB", ""},
      {"Digit", ""},
      {"Digit10", ""},
      {"Numpad1", ""},
      {"a", ""},
  };
  // The code is quoted in the failure message so that the empty-code row can be told apart.
  for (const auto& c : cases) EXPECT_EQ(xkb_key_name(c.code), c.xkb_name) << "code \"" << c.code << "\"";
}

TEST(ShortcutKeys, TextNamesModifiersInAFixedOrderAndTheKeyByItsLetter) {
  const struct {
    Shortcut shortcut;
    std::string text;
  } cases[] = {
      {{Shortcut::Shift | Shortcut::Super, "KeyA"}, "Super+Shift+A"},
      {{Shortcut::Shift | Shortcut::Super | Shortcut::Alt | Shortcut::Control, "Digit0"},
       "Ctrl+Alt+Super+Shift+0"},
      {{0, "KeyB"}, "B"},
      {{Shortcut::Control, "F13"}, "Ctrl+F13"},
  };
  // F13 has no letter or digit form, yet shortcut_text still shows it after the modifiers.
  for (const auto& c : cases) EXPECT_EQ(shortcut_text(c.shortcut), c.text);
}

TEST(ShortcutKeys, PortalTriggerIsWrittenInThePortalsKeySyntax) {
  const struct {
    Shortcut shortcut;
    std::string trigger;
  } cases[] = {
      {{Shortcut::Shift | Shortcut::Super, "KeyA"}, "LOGO+SHIFT+a"},
      {{Shortcut::Shift | Shortcut::Super | Shortcut::Alt | Shortcut::Control, "Digit0"},
       "CTRL+ALT+LOGO+SHIFT+0"},
      {{0, "KeyZ"}, "z"},
      // Keys the portal could not be told about.
      {{Shortcut::Control, "F13"}, ""},
      {{Shortcut::Control, "keya"}, ""},
  };
  // Failures show the readable form of the shortcut that was tested.
  for (const auto& c : cases) EXPECT_EQ(portal_trigger(c.shortcut), c.trigger) << shortcut_text(c.shortcut);
}

}  // namespace
}  // namespace quorvane::shell
