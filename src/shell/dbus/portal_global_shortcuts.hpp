#pragma once
// System-wide shortcuts through the desktop portal
// (org.freedesktop.portal.GlobalShortcuts), for sessions where a program may
// not grab keys itself (Wayland). The desktop binds the shortcut, possibly
// after asking the user, and reports its activations.
#include <functional>
#include <memory>
#include <string>

#include "lib/result.hpp"
#include "shell/shortcut.hpp"

namespace quorvane::shell {

// Hears a shortcut's presses (Activated) and releases (Deactivated), with the
// activation token the portal passed along ("" when none).
using PortalShortcutHandler =
    std::function<void(const Shortcut&, ShortcutState, const std::string& activation_token)>;

// The trigger the portal is offered for shortcut, in the portal's own key
// syntax ("LOGO+SHIFT+a"); "" when the key is not one we support.
std::string portal_trigger(const Shortcut& shortcut);

// Event-loop thread only: the handler runs there.
class PortalGlobalShortcuts {
 public:
  // description: what the desktop shows the user for every shortcut.
  PortalGlobalShortcuts(PortalShortcutHandler handler, std::string description);
  ~PortalGlobalShortcuts();
  PortalGlobalShortcuts(const PortalGlobalShortcuts&) = delete;
  PortalGlobalShortcuts& operator=(const PortalGlobalShortcuts&) = delete;

  // `done` hears of a refusal at once when the key is unknown or the
  // shortcut is registered here already, and otherwise once the portal has
  // said whether it offers global shortcuts: it is asked without blocking
  // the loop, since one started on demand takes seconds. The binding itself
  // finishes later still; a refusal then is logged. A registration still
  // waiting when this goes away never hears back.
  void register_shortcut(const Shortcut& shortcut, ShortcutRegistered done);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quorvane::shell
