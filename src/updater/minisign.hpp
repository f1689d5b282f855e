#pragma once
// Minisign public keys and detached signatures: parsing and verification.
//
// A public-key file is an "untrusted comment: ..." line followed by the
// base64 of "Ed" + key id (8 bytes) + Ed25519 key (32 bytes). A signature
// file has four lines: an untrusted comment, the base64 of the algorithm
// ("Ed": the data itself is signed; "ED": its BLAKE2b-512 hash is) + key id +
// signature (64 bytes), "trusted comment: <text>", and the base64 of a global
// signature over signature + text, which keeps the trusted comment honest.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace quorvane::minisign {

using KeyId = std::array<uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the data's BLAKE2b-512 hash was signed
  KeyId key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<uint8_t, 64> global_signature{};
};

// Accepts the text of a public-key file or its bare base64 key line.
Result<PublicKey> parse_public_key(std::string_view text);

// Accepts the base64 of a public-key file's text, the form the configuration
// carries.
Result<PublicKey> parse_encoded_public_key(std::string_view base64_text);

// Accepts the text of a .minisig file.
Result<Signature> parse_signature(std::string_view text);

// Accepts the base64 of a .minisig file's text, the form update manifests carry.
Result<Signature> parse_encoded_signature(std::string_view base64_text);

// Checks that `signature` was made over `data` by `key`, trusted comment
// included.
Result<void> verify(const PublicKey& key, const Signature& signature, std::string_view data);

// The key id the way minisign prints it ("B44910B2A4685059").
std::string key_id_text(const KeyId& id);

}  // namespace quorvane::minisign
