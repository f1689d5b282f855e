#include "tray/tray_texts.hpp"

namespace quorvane {

std::string inbox_label(int64_t count) {
  if (count < 1) return "Inbox";
  return "Inbox (" + std::to_string(count) + ")";
}

std::optional<std::string> tray_title(int64_t count) {
  if (count < 1) return std::nullopt;
  return std::to_string(count);
}

std::string tray_tooltip(int64_t count, std::string_view product_name) {
  std::string text(product_name);
  if (count < 1) return text;
  text += " \u2014 " + std::to_string(count) + (count == 1 ? " new reply" : " new replies");
  return text;
}

std::optional<int64_t> badge_count(int64_t count) {
  if (count < 1) return std::nullopt;
  return count;
}

}  // namespace quorvane
