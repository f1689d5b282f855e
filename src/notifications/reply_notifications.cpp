/*
 * Turns new reply rows into notification titles and bodies. reply_notifications drops rows already
 * announced, collapses more than SEPARATE_NOTIFICATION_LIMIT of them into one summary, and
 * otherwise gives each row its own text, naming the sender through sender_label.
 */
#include "notifications/reply_notifications.hpp"

#include "lib/text.hpp"

namespace quorvane {

namespace {

constexpr std::string_view FALLBACK_SENDER = "Someone";
constexpr std::string_view FALLBACK_BODY = "View the reply in your inbox.";

// Removes every leading and trailing double quote, so `""A""` becomes A.
std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string sender_label(const ReplyRow& row) {
  // Presence decides, not content: an empty reply_from still wins.
  std::string_view raw = row.reply_from       ? std::string_view(*row.reply_from)
                         : row.prospect_email ? std::string_view(*row.prospect_email)
                                              : FALLBACK_SENDER;
  const std::string whole = trim_unicode_whitespace(raw);

  auto open = whole.find('<');
  // Without "<", the whole trimmed value is the label; an empty one becomes "Someone".
  if (open == std::string::npos) return whole.empty() ? std::string(FALLBACK_SENDER) : whole;

  // For `"A B" <c>` the name part is A B; trimming both around and after strip_quotes handles
  // spaces outside and inside the quotes.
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
    // The order of rows is kept, so notifications follow the order the query returned.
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

}  // namespace quorvane
