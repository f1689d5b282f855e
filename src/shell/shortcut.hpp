#pragma once
// System-wide keyboard shortcuts as the program names them. Keys are named by
// position (the UI Events `code` values such as "KeyA"), not by the
// character they type, so a shortcut stays on the same physical key whatever
// the keyboard layout.
//
// This header names no toolkit type: the App interface and pure modules may
// include it.
#include <functional>
#include <optional>
#include <string>

#include "lib/result.hpp"

namespace quorvane::shell {

struct Shortcut {
  enum Modifier : unsigned {
    Super = 1,
    Shift = 2,
    Control = 4,
    Alt = 8,
  };
  unsigned modifiers = 0;  // a set of Modifier bits
  std::string code;        // "KeyA", "Digit1"

  bool operator==(const Shortcut&) const = default;
};

enum class ShortcutState { Pressed, Released };

using ShortcutHandler = std::function<void(const Shortcut&, ShortcutState)>;

// Hears once, on the event loop, whether a shortcut was registered: the
// desktop may have to be asked first, and the loop runs meanwhile.
using ShortcutRegistered = std::function<void(Result<void>)>;

// "Super+Shift+A": the combination as people write it, for messages.
std::string shortcut_text(const Shortcut& shortcut);

// The XKB name of the key at the position `code` names on a US keyboard
// ("KeyA" -> "AC01"), or "" when the code is not one we support.
std::string xkb_key_name(const std::string& code);

// The character printed on the key at `code` on a US keyboard: 'A'..'Z' for
// "KeyA".."KeyZ", '0'..'9' for "Digit0".."Digit9"; nullopt for other codes.
std::optional<char> key_character(const std::string& code);

// Whether a shortcut can be registered at all: only the modifiers above and a
// key key_character knows. Errors name the combination or the key code.
Result<void> check_shortcut(const Shortcut& shortcut);

}  // namespace quorvane::shell
