/*
 * Tests how reply rows become notifications. It covers choosing and cleaning a sender label and
 * selecting rows whose ids were not yet announced. One to three such rows give one notification
 * each, and four or more give a single summary. Small row builders feed table cases to the pure
 * functions. Fake applications record what was shown and keep click handlers, so the clicks can be
 * run afterwards, including after the application has been released.
 */
#include "notifications/reply_notifications.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "notifications/announce_replies.hpp"
#include "unit/fake_shell.hpp"
#include "unit/recording_app.hpp"

namespace quorvane {
namespace {

using Opt = std::optional<std::string>;

TEST(SenderLabelTest, ChoosesAndCleansTheSender) {
  struct {
    const char* name;
    Opt reply_from, prospect_email;
    std::string label;
  } cases[] = {
      {"display name in quotes", R"("Jane Doe" <jane@x.com>)", "p@x.com", "Jane Doe"},
      {"display name without quotes", "Jane Doe <jane@x.com>", {}, "Jane Doe"},
      {"several quotes and inner spaces", R"(  ""  Jane "Q" Doe "" <jane@x.com>)", {}, "Jane \"Q\" Doe"},
      {"address only", "<jane@x.com>", "p@x.com", "jane@x.com"},
      {"address with spaces and several closing brackets", "  <  jane@x.com >>> ", {}, "jane@x.com"},
      {"address unterminated", "<jane@x.com", {}, "jane@x.com"},
      {"empty quoted name falls to the address", R"("" <jane@x.com>)", {}, "jane@x.com"},
      {"only the brackets", "<>", {}, "<>"},
      {"quotes and brackets only", R"(" " <>>)", {}, R"(" " <>>)"},
      {"bare address unchanged", "jane@x.com", {}, "jane@x.com"},
      {"bare text trimmed", " \t Jane \n", {}, "Jane"},
      {"first bracket splits", "A <b> <c>", {}, "A"},
      {"unicode white space trimmed", "\xC2\xA0\xE3\x80\x80Jane\xE2\x80\x83<j@x.com>", {}, "Jane"},
      {"zero-width space is not white space", "\xE2\x80\x8BJane", {}, "\xE2\x80\x8BJane"},
      {"prospect_email when reply_from absent", {}, "  p@x.com  ", "p@x.com"},
      {"prospect_email in brackets", {}, "Pat <p@x.com>", "Pat"},
      {"both absent", {}, {}, "Someone"},
      {"empty reply_from wins over prospect_email", "", "p@x.com", "Someone"},
      {"white-space reply_from wins over prospect_email", " \xC2\xA0 ", "p@x.com", "Someone"},
      {"empty prospect_email", {}, "", "Someone"},
  };
  for (const auto& c : cases) {
    // ReplyRow's field order is id, subject, prospect_email, reply_from, so the table's two
    // optionals are placed here in reverse.
    ReplyRow row{"r", {}, c.prospect_email, c.reply_from};
    EXPECT_EQ(sender_label(row), c.label) << c.name;
  }
}

// prospect_email stays absent, so the sender label depends on from alone.
ReplyRow row(std::string id, Opt from = {}, Opt subject = {}) {
  return ReplyRow{std::move(id), subject, {}, from};
}

// Rows r0 to r(n-1) with senders 'Sender 0' onward, so expectations can be written by index.
std::vector<ReplyRow> rows_named(int n) {
  std::vector<ReplyRow> rows;
  for (int i = 0; i < n; ++i) rows.push_back(row("r" + std::to_string(i), "Sender " + std::to_string(i)));
  return rows;
}

// Rows whose id is not in announced are kept in row order. Ids are compared exactly, so case and a
// trailing space matter, and repeats are not merged. One to three kept rows give one text each:
// 'Reply from ' plus the sender label, with the trimmed subject as body, or a fixed line when the
// subject is absent or blank. Four or more give one summary counting only the kept rows: 9 rows
// with 4 announced give '5 new replies'.
TEST(ReplyNotificationsTest, SelectsNewRowsAndFormsTexts) {
  const NotificationText fallback_body_of_0{"Reply from Sender 0", "View the reply in your inbox."};
  struct {
    const char* name;
    std::vector<ReplyRow> rows;
    std::set<std::string> announced;
    std::vector<NotificationText> shown;
  } cases[] = {
      {"no rows", {}, {}, {}},
      {"one new", rows_named(1), {}, {fallback_body_of_0}},
      {"three new, newest first",
       rows_named(3),
       {},
       {fallback_body_of_0,
        {"Reply from Sender 1", "View the reply in your inbox."},
        {"Reply from Sender 2", "View the reply in your inbox."}}},
      {"four new give a summary", rows_named(4), {}, {{"4 new replies", "Open Quorvane to read them."}}},
      {"twenty-five new give a summary",
       rows_named(25),
       {},
       {{"25 new replies", "Open Quorvane to read them."}}},
      {"all announced", rows_named(5), {"r0", "r1", "r2", "r3", "r4"}, {}},
      {"only the unannounced, in order",
       rows_named(5),
       {"r0", "r2", "r4"},
       {{"Reply from Sender 1", "View the reply in your inbox."},
        {"Reply from Sender 3", "View the reply in your inbox."}}},
      {"summary counts the new rows, not all rows",
       rows_named(9),
       {"r0", "r1", "r2", "r3"},
       {{"5 new replies", "Open Quorvane to read them."}}},
      {"a new id given twice is kept twice",
       {row("dup", "A"), row("dup", "B")},
       {},
       {{"Reply from A", "View the reply in your inbox."},
        {"Reply from B", "View the reply in your inbox."}}},
      {"ids compared exactly",
       {row("R1", "A"), row("r1 ", "B")},
       {"r1"},
       {{"Reply from A", "View the reply in your inbox."},
        {"Reply from B", "View the reply in your inbox."}}},
      {"subjects",
       {row("a", "A", "  Re: pricing \n"), row("b", "B", " \t "), row("c", "C", "")},
       {},
       {{"Reply from A", "Re: pricing"},
        {"Reply from B", "View the reply in your inbox."},
        {"Reply from C", "View the reply in your inbox."}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reply_notifications(c.rows, c.announced, "Quorvane"), c.shown) << c.name;
  }
}

// Every text is shown even while the app reports notification failures, so one failure does not
// stop the rest. The announced set {"x"} matches no row, so all three rows are new.
TEST(NotifyNewRepliesTest, ShowsEachThroughTheAppDespiteFailures) {
  AppConfig config;
  config.product_name = "Quorvane";
  fakes::RecordingApp app(config);
  app.notifications_fail = true;
  notify_new_replies(app, {row("a", "A"), row("b", "B"), row("c", "C", "Hi")}, {"x"});
  using Shown = fakes::RecordingApp::Shown;
  EXPECT_EQ(app.shown, (std::vector<Shown>{{"Reply from A", "View the reply in your inbox."},
                                           {"Reply from B", "View the reply in your inbox."},
                                           {"Reply from C", "Hi"}}));

  // Clearing the record checks the second call alone: six new rows give one summary.
  app.shown.clear();
  notify_new_replies(app, rows_named(6), {});
  EXPECT_EQ(app.shown, (std::vector<Shown>{{"6 new replies", "Open Quorvane to read them."}}));
}

// Keeps what each notification would do when clicked.
class ClickableApp : public fakes::FakeShellApp {
 public:
  using FakeShellApp::FakeShellApp;
  // One handler per clickable notification, in the order the notifications were requested.
  std::vector<std::function<void()>> clicks;
  // The handler is stored, then the text still goes through the plain notify path, so it is
  // recorded like any other notification.
  Result<void> notify_clickable(const std::string& title, const std::string& body,
                                std::function<void()> on_click) override {
    clicks.push_back(std::move(on_click));
    return notify(title, body);
  }
};

// Every handler, from a summary or a single reply, must focus the main window, and its last window
// call must name /dashboard/messages. A handler kept after app.reset() must do nothing when
// called.
TEST(NotifyNewRepliesTest, AClickBringsTheWindowForwardOnTheInbox) {
  auto app = std::make_shared<ClickableApp>(fakes::fake_config());
  auto window = std::make_shared<fakes::FakeWindow>("main");
  app->set_main_window(window);
  notify_new_replies(*app, rows_named(5), {});  // the summary is clickable too
  notify_new_replies(*app, {row("a", "A")}, {});
  ASSERT_EQ(app->clicks.size(), 2u);

  for (const auto& click : app->clicks) {
    // Clearing before each click keeps each handler's window calls apart.
    window->clear_calls();
    click();
    const std::vector<std::string> calls = window->calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "set_focus"), calls.end());
    // Checked before calls.back() so an empty record fails the test instead of reading past the
    // end.
    ASSERT_FALSE(calls.empty());
    EXPECT_NE(calls.back().find("/dashboard/messages"), std::string::npos) << calls.back();
  }

  // A click after the application is gone does nothing.
  auto late = app->clicks.front();
  app.reset();
  late();
}

}  // namespace
}  // namespace quorvane
