#pragma once
// System-wide keyboard shortcuts. Keys are named by position (the UI Events
// `code` values such as "KeyA"), not by the character they type, so a
// shortcut stays on the same physical key whatever the keyboard layout.
//
// This header names no toolkit type: the App interface and pure modules may
// include it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// "Super+Shift+A": the combination as people write it, for messages.
std::string shortcut_text(const Shortcut& shortcut);

// The XKB name of the key at the position `code` names on a US keyboard
// ("KeyA" -> "AC01"), or "" when the code is not one we support.
std::string xkb_key_name(const std::string& code);

// Grabs shortcuts on the X server's root window and reports their presses
// and releases to one handler, on the event-loop thread.
//
// register_shortcut may be called from any thread; it runs on the event loop.
// The grabs end when this object goes away (destroy it on the event loop).
class GlobalShortcuts {
 public:
  explicit GlobalShortcuts(ShortcutHandler handler);
  ~GlobalShortcuts();
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

  // Fails when the session is not X11, the key code is unknown, the
  // combination is registered here already or another program holds it.
  Result<void> register_shortcut(const Shortcut& shortcut);

  struct Impl;  // the X11 side, in the .cpp

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::shell
