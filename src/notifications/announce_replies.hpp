#pragma once
// Shows the notifications for a poll cycle's new replies.
#include <set>
#include <string>
#include <vector>

#include "notifications/reply_notifications.hpp"
#include "shell/app.hpp"

namespace quorvane {

// Shows the notifications reply_notifications() forms, each opening the
// inbox when clicked; a failure to show one is ignored.
void notify_new_replies(shell::App& app, const std::vector<ReplyRow>& rows,
                        const std::set<std::string>& announced_ids);

}  // namespace quorvane
