// The body of the backend's answer to the reply query, then what the program
// makes of its rows: the notification texts and the next query address.
#include <set>

#include "fuzz/fuzz_target.hpp"
#include "notifications/replies.hpp"
#include "notifications/reply_notifications.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto rows = quorvane::decode_reply_rows(quorvane::fuzz::as_text(data, size));
  if (!rows) return 0;
  for (const auto& text : quorvane::reply_notifications(rows.value(), {}, "Quorvane")) {
    quorvane::fuzz::require(!text.title.empty() && !text.body.empty());
  }
  for (const auto& row : rows.value()) {
    (void)quorvane::replies_query_url("https://backend.test", {"token", row.id, row.subject.value_or("")});
  }
  return 0;
}
