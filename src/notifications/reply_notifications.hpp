#pragma once
// Which replies of a poll cycle are new, and the notifications announcing them.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "notifications/replies.hpp"

namespace quorvane {

// Up to this many new replies get one notification each; more get a summary.
inline constexpr size_t SEPARATE_NOTIFICATION_LIMIT = 3;

struct NotificationText {
  std::string title;
  std::string body;

  bool operator==(const NotificationText&) const = default;
};

// Who a reply is from, never empty: the display name of "Name <address>",
// the address of "<address>", the text itself otherwise, "Someone" when
// there is nothing to show.
std::string sender_label(const ReplyRow& row);

// The notifications for the rows whose ids are not in announced_ids, newest
// (first row) first. product_name goes into the summary's body.
std::vector<NotificationText> reply_notifications(const std::vector<ReplyRow>& rows,
                                                  const std::set<std::string>& announced_ids,
                                                  std::string_view product_name);

}  // namespace quorvane
