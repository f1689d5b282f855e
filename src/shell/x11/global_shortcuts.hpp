#pragma once
// The X11 room of the shell: system-wide shortcuts as key grabs on the X
// server's root window.
#include <memory>

#include "lib/result.hpp"
#include "shell/shortcut.hpp"

namespace quorvane::shell {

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
