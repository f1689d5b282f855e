#pragma once
// Desktop notifications through org.freedesktop.Notifications.
#include <string>

#include "lib/result.hpp"

namespace quorvane::shell {

// Asks the notification daemon to show title and body, without waiting for
// its answer: a missing daemon or a refusal goes unnoticed, as does a desktop
// without a session bus. desktop_entry (may be empty) names the application's
// desktop file so the daemon can show its name and icon. Text that is not
// valid UTF-8 is repaired rather than refused. Safe from any thread.
Result<void> send_desktop_notification(const std::string& app_name, const std::string& desktop_entry,
                                       const std::string& title, const std::string& body);

}  // namespace quorvane::shell
