#include "tray/tray_texts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quorvane {
namespace {

TEST(TrayTextsTest, UnreadDisplayByCount) {
  struct {
    int64_t count;
    std::string label;
    std::optional<std::string> title;
    std::string tooltip;
    std::optional<int64_t> badge;
  } cases[] = {
      {0, "Inbox", std::nullopt, "Quorvane", std::nullopt},
      {-3, "Inbox", std::nullopt, "Quorvane", std::nullopt},
      {INT64_MIN, "Inbox", std::nullopt, "Quorvane", std::nullopt},
      {1, "Inbox (1)", "1", "Quorvane \u2014 1 new reply", 1},
      {12, "Inbox (12)", "12", "Quorvane \u2014 12 new replies", 12},
      {INT64_MAX, "Inbox (9223372036854775807)", "9223372036854775807",
       "Quorvane \u2014 9223372036854775807 new replies", INT64_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(inbox_label(c.count), c.label);
    EXPECT_EQ(tray_title(c.count), c.title);
    EXPECT_EQ(tray_tooltip(c.count, "Quorvane"), c.tooltip);
    EXPECT_EQ(badge_count(c.count), c.badge);
  }
  // The em dash is U+2014 with a plain space on each side.
  EXPECT_EQ(tray_tooltip(2, "Quorvane"), "Quorvane \xE2\x80\x94 2 new replies");
}

}  // namespace
}  // namespace quorvane
