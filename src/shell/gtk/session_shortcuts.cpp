/*
 * Registers each shortcut on the main loop, choosing the backend by the display GDK opened. An X11
 * display gets the key-grabbing GlobalShortcuts, and any other display gets the desktop portal.
 * Each backend is created on first use and kept for later registrations. Both backends send
 * presses to the same handler_.
 */
#include "shell/gtk/session_shortcuts.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "shell/dbus/portal_global_shortcuts.hpp"
#include "shell/gtk/activation.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/x11/global_shortcuts.hpp"

namespace quorvane::shell {

SessionShortcuts::SessionShortcuts(ShortcutHandler handler, std::string description)
    : handler_(std::move(handler)), description_(std::move(description)) {}

SessionShortcuts::~SessionShortcuts() = default;

void SessionShortcuts::register_shortcut(const Shortcut& shortcut, ShortcutRegistered done) {
  // `this` is captured raw, so the object must outlive the queued call.
  run_on_main([this, shortcut, done = std::move(done)] {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return done(Error{"there is no display"});
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) {
      if (!x11_) x11_ = std::make_unique<GlobalShortcuts>(handler_);
      return done(x11_->register_shortcut(shortcut));
    }
#endif
    // No program may grab keys here: the desktop binds them for us.
    if (!portal_) {
      // Each press from the portal runs the handler inside an ActivationScope made from the token
      // the portal passed; an empty handler is skipped.
      portal_ = std::make_unique<PortalGlobalShortcuts>(
          [this](const Shortcut& pressed, ShortcutState state, const std::string& token) {
            ActivationScope activation({0, token});
            if (handler_) handler_(pressed, state);
          },
          description_);
    }
    // The portal reports through `done` itself, possibly later.
    portal_->register_shortcut(shortcut, done);
  });
}

}  // namespace quorvane::shell
