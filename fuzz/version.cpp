// Version texts of the update manifest, two per input (split at the first
// newline), and their ordering.
#include "fuzz/fuzz_target.hpp"
#include "updater/update_manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = quorvane::fuzz::as_text(data, size);
  const size_t cut = text.find('\n');
  auto a = quorvane::parse_version(text.substr(0, cut));
  if (cut == std::string_view::npos || !a) return 0;
  auto b = quorvane::parse_version(text.substr(cut + 1));
  if (!b) return 0;
  quorvane::fuzz::require(a.value() == a.value());
  quorvane::fuzz::require((a.value() < b.value()) == (b.value() > a.value()));
  quorvane::fuzz::require((a.value() == b.value()) == (b.value() == a.value()));
  return 0;
}
