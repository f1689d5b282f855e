// The Content-Range header of the reply answer.
#include "fuzz/fuzz_target.hpp"
#include "notifications/replies.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view header = quorvane::fuzz::as_text(data, size);
  const size_t rows = size % 26;
  // The poller only reads visible ASCII, but the reading itself must hold for any bytes.
  (void)quorvane::poll_total_from_content_range(header, rows);
  return 0;
}
