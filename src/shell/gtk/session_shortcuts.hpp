#pragma once
// System-wide shortcuts for the session: a key grab on X11, the desktop portal
// elsewhere (Wayland), chosen by the display GDK opened.
#include <memory>
#include <string>

#include "lib/result.hpp"
#include "shell/shortcut.hpp"

namespace quorvane::shell {

class GlobalShortcuts;
class PortalGlobalShortcuts;

class SessionShortcuts {
 public:
  // description: what a desktop that asks the user shows for the shortcuts.
  SessionShortcuts(ShortcutHandler handler, std::string description);
  ~SessionShortcuts();
  SessionShortcuts(const SessionShortcuts&) = delete;
  SessionShortcuts& operator=(const SessionShortcuts&) = delete;

  // Any thread; runs on the event loop, and so does `done`. Destroy the
  // service there too: a registration still waiting for the portal then
  // never hears back.
  void register_shortcut(const Shortcut& shortcut, ShortcutRegistered done);

 private:
  ShortcutHandler handler_;
  std::string description_;
  std::unique_ptr<GlobalShortcuts> x11_;
  std::unique_ptr<PortalGlobalShortcuts> portal_;
};

}  // namespace quorvane::shell
