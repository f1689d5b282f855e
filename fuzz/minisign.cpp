// Minisign signatures (as files and as the base64 manifests carry) and
// public keys; whatever parses is checked against the input itself.
#include "updater/minisign.hpp"

#include "fuzz/fuzz_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace ms = quorvane::minisign;
  const std::string_view text = quorvane::fuzz::as_text(data, size);
  auto key = ms::parse_public_key(text);
  (void)ms::parse_encoded_public_key(text);
  auto signature = ms::parse_signature(text);
  auto encoded = ms::parse_encoded_signature(text);
  const ms::PublicKey fallback{};
  for (auto* parsed : {&signature, &encoded}) {
    if (!*parsed) continue;
    // A signature over its own text by a key that did not make it never verifies.
    quorvane::fuzz::require(!ms::verify(key ? key.value() : fallback, parsed->value(), text));
  }
  return 0;
}
