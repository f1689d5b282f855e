/*
 * Parses minisign key and signature text into fixed-size byte arrays and checks signatures with
 * libsodium. Both parsers split the text into lines, decode the payload lines strictly as base64,
 * and copy fixed slices after the two-byte algorithm tag: the key id at offset 2 and the key or
 * signature at offset 10. The parse_encoded_ variants first decode an outer base64 layer that
 * tolerates whitespace. verify checks the key id, then the signature over the data or its hash,
 * then the global signature over the signature bytes followed by the trusted comment.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace quorvane::minisign {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
  // Safe to call from several threads; later calls return 1.
  static const int status = sodium_init();
  return status >= 0;
}

std::optional<std::string> decode_base64(std::string_view text, const char* ignore) {
  // Reserves room for the decoded bytes: every 4 characters give at most 3 bytes, plus 3 spare, so
  // 8 characters reserve 9 bytes.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // Fails on any character outside the alphabet that is not listed in ignore. The end check also
  // refuses text where decoding stopped early, so trailing characters are not silently dropped.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        ignore, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// Splits into lines, dropping a trailing carriage return from each and the
// empty lines at the end.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Every caller checks the size of from first, so offset + N stays within it.
template <size_t N>
void copy_into(std::array<uint8_t, N>& to, const std::string& from, size_t offset) {
  std::memcpy(to.data(), from.data() + offset, N);
}

Result<PublicKey> parse_key_line(std::string_view line) {
  auto raw = decode_base64(line, nullptr);
  if (!raw) return make_error("public key is not valid base64");
  // 2-byte tag + 8-byte key id + 32-byte key = 42 bytes.
  if (raw->size() != 2 + 8 + 32) return make_error("public key has the wrong length");
  if (raw->compare(0, 2, "Ed") != 0) return make_error("public key is not an Ed25519 minisign key");
  PublicKey key;
  copy_into(key.key_id, *raw, 2);
  copy_into(key.key, *raw, 10);
  return key;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() == 1) return parse_key_line(lines[0]);
  if (lines.size() != 2) return make_error("public key file must have two lines");
  // Only "untrusted comment:" is required; the trailing space is not.
  if (!lines[0].starts_with(kUntrustedPrefix.substr(0, kUntrustedPrefix.size() - 1))) {
    return make_error("public key file does not start with an untrusted comment");
  }
  return parse_key_line(lines[1]);
}

Result<PublicKey> parse_encoded_public_key(std::string_view base64_text) {
  auto text = decode_base64(base64_text, " \t\r\n");
  if (!text) return make_error("public key is not valid base64");
  return parse_public_key(*text);
}

Result<Signature> parse_signature(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() != 4) return make_error("signature file must have four lines");
  if (!lines[0].starts_with(kUntrustedPrefix.substr(0, kUntrustedPrefix.size() - 1))) {
    return make_error("signature file does not start with an untrusted comment");
  }
  auto raw = decode_base64(lines[1], nullptr);
  if (!raw || raw->size() != 2 + 8 + 64) return make_error("signature line is malformed");
  Signature signature;
  // The tag picks the mode: "ED" sets prehashed, "Ed" means the data was signed directly, and
  // anything else is refused.
  if (raw->compare(0, 2, "ED") == 0) {
    signature.prehashed = true;
  } else if (raw->compare(0, 2, "Ed") != 0) {
    return make_error("unsupported signature algorithm");
  }
  copy_into(signature.key_id, *raw, 2);
  copy_into(signature.signature, *raw, 10);
  if (!lines[2].starts_with(kTrustedPrefix)) return make_error("signature file has no trusted comment");
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_base64(lines[3], nullptr);
  if (!global || global->size() != 64) return make_error("trusted comment signature is malformed");
  copy_into(signature.global_signature, *global, 0);
  return signature;
}

Result<Signature> parse_encoded_signature(std::string_view base64_text) {
  auto text = decode_base64(base64_text, " \t\r\n");
  if (!text) return make_error("signature is not valid base64");
  return parse_signature(*text);
}

Result<void> verify(const PublicKey& key, const Signature& signature, std::string_view data) {
  // sodium_init runs once, on the first call, through the function-local static in sodium_ready.
  if (!sodium_ready()) return make_error("the cryptography library could not be initialised");
  if (signature.key_id != key.key_id) {
    return make_error("signature was made with another key (key id " + key_id_text(signature.key_id) +
                      ", expected " + key_id_text(key.key_id) + ")");
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int status;
  if (signature.prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    // Unkeyed BLAKE2b with the 64-byte maximum output.
    crypto_generichash(digest, sizeof digest, bytes, data.size(), nullptr, 0);
    status = crypto_sign_verify_detached(signature.signature.data(), digest, sizeof digest, key.key.data());
  } else {
    status = crypto_sign_verify_detached(signature.signature.data(), bytes, data.size(), key.key.data());
  }
  if (status != 0) return make_error("signature does not match the file");

  // The global signature covers the 64 raw signature bytes followed by the comment text, so the
  // buffer is rebuilt in that order.
  std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()),
                             signature.signature.size());
  signed_comment += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), key.key.data()) != 0) {
    return make_error("trusted comment signature does not match");
  }
  return {};
}

std::string key_id_text(const KeyId& id) {
  // Stored little-endian; printed as one big-endian number, without leading
  // zeros, as minisign prints it in its key files.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Walks the bytes from last to first: bytes {0x0A, 0x01, 0, 0, 0, 0, 0, 0} give
  // "000000000000010A", which is trimmed to "10A".
  for (size_t i = id.size(); i-- > 0;) {
    text.push_back(kHex[id[i] >> 4]);
    text.push_back(kHex[id[i] & 0xF]);
  }
  const size_t first = text.find_first_not_of('0');
  return first == std::string::npos ? "0" : text.substr(first);
}

}  // namespace quorvane::minisign
