#include "notifications/reply_notifications.hpp"

#include "lib/text.hpp"
#include "window/navigation.hpp"
#include "window/routes.hpp"

namespace quorvane {

namespace {

constexpr std::string_view FALLBACK_SENDER = "Someone";
constexpr std::string_view FALLBACK_BODY = "View the reply in your inbox.";
// The menu item whose page a click on a reply notification shows.
constexpr std::string_view INBOX_ITEM = "nav_inbox";

std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// Brings the main window forward on the inbox: what a click on a reply
// notification does.
void show_inbox(const shell::AppHandle& app) {
  if (auto path = route_for(INBOX_ITEM)) navigate_main_window(app, *path);
}

}  // namespace

std::string sender_label(const ReplyRow& row) {
  // Presence decides, not content: an empty reply_from still wins.
  std::string_view raw = row.reply_from       ? std::string_view(*row.reply_from)
                         : row.prospect_email ? std::string_view(*row.prospect_email)
                                              : FALLBACK_SENDER;
  const std::string whole = trim_unicode_whitespace(raw);

  auto open = whole.find('<');
  if (open == std::string::npos) return whole.empty() ? std::string(FALLBACK_SENDER) : whole;

  std::string name = trim_unicode_whitespace(strip_quotes(trim_unicode_whitespace(whole.substr(0, open))));
  if (!name.empty()) return name;

  std::string_view address(whole);
  address.remove_prefix(open + 1);
  while (!address.empty() && address.back() == '>') address.remove_suffix(1);
  std::string trimmed_address = trim_unicode_whitespace(address);
  if (!trimmed_address.empty()) return trimmed_address;

  return whole;
}

std::vector<NotificationText> reply_notifications(const std::vector<ReplyRow>& rows,
                                                  const std::set<std::string>& announced_ids,
                                                  std::string_view product_name) {
  std::vector<const ReplyRow*> fresh;
  for (const ReplyRow& row : rows) {
    if (!announced_ids.contains(row.id)) fresh.push_back(&row);
  }

  std::vector<NotificationText> out;
  if (fresh.empty()) return out;
  if (fresh.size() > SEPARATE_NOTIFICATION_LIMIT) {
    out.push_back({std::to_string(fresh.size()) + " new replies",
                   "Open " + std::string(product_name) + " to read them."});
    return out;
  }
  for (const ReplyRow* row : fresh) {
    std::string body = row->subject ? trim_unicode_whitespace(*row->subject) : std::string();
    if (body.empty()) body = FALLBACK_BODY;
    out.push_back({"Reply from " + sender_label(*row), std::move(body)});
  }
  return out;
}

void notify_new_replies(shell::App& app, const std::vector<ReplyRow>& rows,
                        const std::set<std::string>& announced_ids) {
  // The click comes later, maybe after the application has begun to end.
  std::weak_ptr<shell::App> weak = app.weak_from_this();
  for (const auto& text : reply_notifications(rows, announced_ids, app.config().product_name)) {
    // Not allowed or no daemon: nothing to do about it, and the next one may still work.
    (void)app.notify_clickable(text.title, text.body, [weak] {
      if (auto strong = weak.lock()) show_inbox(strong);
    });
  }
}

}  // namespace quorvane
