// The address reader behind navigation, routing and permissions.
#include "lib/url.hpp"

#include "fuzz/fuzz_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto url = quorvane::parse_url(quorvane::fuzz::as_text(data, size));
  if (!url) return 0;
  quorvane::fuzz::require(!url->scheme.empty() && quorvane::ascii_lower(url->scheme) == url->scheme);
  (void)quorvane::default_port(url->scheme);
  return 0;
}
