#pragma once
// The D-Bus room of the shell: the peers on the session bus (the
// StatusNotifierItem tray with its dbusmenu, the launcher badge, desktop
// notifications and the clicks on them, global shortcuts through the desktop
// portal, the desktop's colour scheme followed through the portal or GNOME's
// settings) and what they share, here: the process's session-bus
// connection, the portal's address and the repair of texts that must be
// valid UTF-8 on the bus.
#include <gio/gio.h>

#include <string>

namespace quorvane::shell {

// The desktop portal (xdg-desktop-portal): its bus name and object path.
inline constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
inline constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";

// The shared session connection, or nullptr when there is no session bus.
// The first attempt decides for the whole run, so a desktop without a bus is
// not probed again on every update. Safe from any thread; the connection
// stays alive until the process ends.
GDBusConnection* session_bus_or_null();

// D-Bus strings must be valid UTF-8; texts from the backend or the page are
// not trusted to be: invalid bytes become U+FFFD.
std::string valid_utf8(const std::string& text);

}  // namespace quorvane::shell
