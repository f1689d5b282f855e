#include "notifications/announce_replies.hpp"

#include <memory>

#include "window/navigation.hpp"
#include "window/routes.hpp"

namespace quorvane {

namespace {

// The menu item whose page a click on a reply notification shows.
constexpr std::string_view INBOX_ITEM = "nav_inbox";

// Brings the main window forward on the inbox: what a click on a reply
// notification does.
void show_inbox(const shell::AppHandle& app) {
  if (auto path = route_for(INBOX_ITEM)) navigate_main_window(app, *path);
}

}  // namespace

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
