// The update server's answer to a check.
#include "updater/update_manifest.hpp"

#include "fuzz/fuzz_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto found =
      quorvane::read_check_answer(200, "OK", quorvane::fuzz::as_text(data, size), "0.1.0", "linux-x86_64");
  if (found && found.value()) {
    // An offered update is always newer than what runs.
    auto offered = quorvane::parse_version(found.value()->version);
    quorvane::fuzz::require(offered && offered.value() > quorvane::parse_version("0.1.0").value());
  }
  return 0;
}
