// The reason phrase and body of a failed reply answer, turned into the
// failure text that is logged.
#include "fuzz/fuzz_target.hpp"
#include "notifications/replies.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = quorvane::fuzz::as_text(data, size);
  const size_t cut = text.find('\n');
  const std::string_view reason = cut == std::string_view::npos ? std::string_view() : text.substr(0, cut);
  const std::string_view body = cut == std::string_view::npos ? text : text.substr(cut + 1);
  (void)quorvane::error_failure_text(500, reason, body);
  return 0;
}
