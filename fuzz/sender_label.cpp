// Who a reply is from: the row's reply_from, else its prospect_email. The
// input holds both, split at the first NUL byte.
#include "fuzz/fuzz_target.hpp"
#include "notifications/reply_notifications.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = quorvane::fuzz::as_text(data, size);
  const size_t cut = text.find('\0');
  quorvane::ReplyRow row;
  row.id = "r";
  if (cut == std::string_view::npos) {
    row.reply_from = std::string(text);
  } else {
    row.prospect_email = std::string(text.substr(cut + 1));
    if (cut > 0) row.reply_from = std::string(text.substr(0, cut));
  }
  quorvane::fuzz::require(!quorvane::sender_label(row).empty());
  return 0;
}
