#pragma once
// The process's shared session-bus connection, for the desktop-integration
// pieces (tray, launcher badge, notifications).
#include <gio/gio.h>

namespace quorvane::shell {

// The shared session connection, or nullptr when there is no session bus.
// The first attempt decides for the whole run, so a desktop without a bus is
// not probed again on every update. Safe from any thread; the connection
// stays alive until the process ends.
GDBusConnection* session_bus_or_null();

}  // namespace quorvane::shell
