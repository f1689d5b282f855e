#pragma once
// The texts of the unread display. A count below 1 is shown like 0.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// "Inbox", or "Inbox (n)".
std::string inbox_label(int64_t count);

// The text beside the tray icon: none, or the count.
std::optional<std::string> tray_title(int64_t count);

// The product name, or "<product> — n new reply/replies".
std::string tray_tooltip(int64_t count, std::string_view product_name);

// The launcher badge: none, or the count.
std::optional<int64_t> badge_count(int64_t count);

}  // namespace quorvane
