#pragma once
// Desktop notifications through org.freedesktop.Notifications.
#include <cstdint>
#include <functional>
#include <string>

#include "lib/result.hpp"

namespace quorvane::shell {

// Asks the notification daemon to show title and body. The only wait is for
// the daemon's capabilities (whether the body is read as markup), asked until
// a daemon announces markup; the notification itself is sent without waiting
// for an answer: a missing daemon or a refusal goes unnoticed, as does a
// desktop without a session bus. desktop_entry (may be empty) names the application's
// desktop file so the daemon can show its name and icon. Text that is not
// valid UTF-8 is repaired rather than refused. Safe from any thread.
//
// With on_shown, the notification carries a default action (a click on it)
// and on_shown hears the id the daemon gave it, on the event loop of the
// calling thread's default context.
Result<void> send_desktop_notification(const std::string& app_name, const std::string& desktop_entry,
                                       const std::string& title, const std::string& body,
                                       std::function<void(uint32_t id)> on_shown = {});

}  // namespace quorvane::shell
