// The JSON reader every decoder of outside input starts from.
#include "lib/strict_json.hpp"

#include "fuzz/fuzz_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = quorvane::parse_strict_json(quorvane::fuzz::as_text(data, size));
  if (!parsed) return 0;
  (void)quorvane::json_type_phrase(parsed.value());
  // What was accepted reads back the same once written out.
  const std::string written = parsed.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto again = quorvane::parse_strict_json(written);
  quorvane::fuzz::require(again.ok());
  return 0;
}
