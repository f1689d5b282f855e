// The argument text of the page-callable `set_session` command.
#include "fuzz/fuzz_target.hpp"
#include "session/session_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)quorvane::decode_session_argument(quorvane::fuzz::as_text(data, size));
  return 0;
}
