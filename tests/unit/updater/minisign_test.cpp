// Keys and signatures come from the real minisign tool, made fresh for the run.
#include "updater/minisign.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/release_files.hpp"
#include "support/test_config.hpp"

namespace {

namespace fs = std::filesystem;
using quorvane::minisign::parse_encoded_public_key;
using quorvane::minisign::parse_public_key;
using quorvane::minisign::parse_signature;
using quorvane::minisign::verify;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string to_base64(const std::string& data) {
  std::string out;
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    uint32_t n = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
    for (int shift : {18, 12, 6, 0}) out.push_back(kAlphabet[(n >> shift) & 63]);
  }
  if (i < data.size()) {
    uint32_t n = uint8_t(data[i]) << 16;
    if (i + 1 < data.size()) n |= uint8_t(data[i + 1]) << 8;
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(i + 1 < data.size() ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string from_base64(const std::string& text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    bits = (bits << 6) | static_cast<uint32_t>(std::string_view(kAlphabet).find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines, const char* end = "\n") {
  std::string text;
  for (const auto& line : lines) text += line + end;
  return text;
}

class MinisignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/minisign-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    payload_ = std::string(
                   "\x7f"
                   "ELF",
                   4) +
               std::string("\0\1\2 payload bytes\n", 18);
    std::ofstream(dir_ / "payload", std::ios::binary) << payload_;
    using quorvane::testing::sign_file;
    ASSERT_TRUE(quorvane::testing::make_signing_key(dir_, "a"));
    ASSERT_TRUE(quorvane::testing::make_signing_key(dir_, "b"));
    ASSERT_TRUE(sign_file(dir_ / "a.sec", dir_ / "payload", dir_ / "prehashed.minisig", "release 0.2.0"));
    ASSERT_TRUE(sign_file(dir_ / "a.sec", dir_ / "payload", dir_ / "legacy.minisig", "", /*legacy=*/true));
    ASSERT_TRUE(sign_file(dir_ / "b.sec", dir_ / "payload", dir_ / "other.minisig"));
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::string file(const char* name) { return quorvane::testing::read_text(dir_ / name); }

  static inline fs::path dir_;
  static inline std::string payload_;
};

TEST_F(MinisignTest, AcceptsSignaturesOfBothAlgorithmsInEveryKeyForm) {
  const std::string pub = file("a.pub");
  const auto pub_lines = lines_of(pub);
  struct KeyForm {
    const char* name;
    quorvane::Result<quorvane::minisign::PublicKey> key;
  };
  const std::vector<KeyForm> keys = {
      {"file text", parse_public_key(pub)},
      {"bare key line", parse_public_key(pub_lines.at(1))},
      {"base64 of the file text", parse_encoded_public_key(to_base64(pub))},
  };
  for (const auto& [name, key] : keys) {
    ASSERT_TRUE(key.ok()) << name << ": " << key.error().message;
    for (const char* sig_file : {"prehashed.minisig", "legacy.minisig"}) {
      std::string text = file(sig_file);
      for (const std::string& form : {text, join_lines(lines_of(text), "\r\n")}) {
        auto signature = parse_signature(form);
        ASSERT_TRUE(signature.ok()) << sig_file << ": " << signature.error().message;
        auto verified = verify(key.value(), signature.value(), payload_);
        EXPECT_TRUE(verified.ok()) << name << ", " << sig_file << ": " << verified.error().message;
      }
    }
  }
  auto prehashed = parse_signature(file("prehashed.minisig"));
  auto legacy = parse_signature(file("legacy.minisig"));
  EXPECT_TRUE(prehashed.value().prehashed);
  EXPECT_FALSE(legacy.value().prehashed);
  EXPECT_EQ(prehashed.value().trusted_comment, "release 0.2.0");
}

TEST_F(MinisignTest, KeyIdReadsAsMinisignPrintsIt) {
  const std::string pub = file("a.pub");
  auto key = parse_public_key(pub);
  ASSERT_TRUE(key.ok());
  // "untrusted comment: minisign public key <ID>"
  EXPECT_EQ(lines_of(pub).at(0),
            "untrusted comment: minisign public key " + quorvane::minisign::key_id_text(key.value().key_id));
}

TEST_F(MinisignTest, RejectsAlteredDataAndAlteredTrustedComments) {
  auto key = parse_public_key(file("a.pub"));
  ASSERT_TRUE(key.ok());
  for (const char* sig_file : {"prehashed.minisig", "legacy.minisig"}) {
    const std::string text = file(sig_file);

    auto signature = parse_signature(text);
    ASSERT_TRUE(signature.ok());
    for (size_t at : {size_t{0}, payload_.size() / 2, payload_.size() - 1}) {
      std::string altered = payload_;
      altered[at] ^= 0x01;
      auto verified = verify(key.value(), signature.value(), altered);
      ASSERT_FALSE(verified.ok()) << sig_file << " byte " << at;
      EXPECT_EQ(verified.error().message, "signature does not match the file");
    }
    EXPECT_FALSE(verify(key.value(), signature.value(), payload_ + "x").ok()) << sig_file;
    EXPECT_FALSE(verify(key.value(), signature.value(), "").ok()) << sig_file;

    auto lines = lines_of(text);
    lines.at(2) += " (edited)";
    auto edited = parse_signature(join_lines(lines));
    ASSERT_TRUE(edited.ok());
    auto verified = verify(key.value(), edited.value(), payload_);
    ASSERT_FALSE(verified.ok()) << sig_file;
    EXPECT_EQ(verified.error().message, "trusted comment signature does not match");
  }
}

TEST_F(MinisignTest, RejectsSignaturesOfAnotherKey) {
  auto key_a = parse_public_key(file("a.pub"));
  auto key_b = parse_public_key(file("b.pub"));
  ASSERT_TRUE(key_a.ok() && key_b.ok());
  auto other = parse_signature(file("other.minisig"));
  ASSERT_TRUE(other.ok());

  auto verified = verify(key_a.value(), other.value(), payload_);
  ASSERT_FALSE(verified.ok());
  EXPECT_NE(verified.error().message.find("another key"), std::string::npos) << verified.error().message;
  EXPECT_NE(verified.error().message.find(quorvane::minisign::key_id_text(key_a.value().key_id)),
            std::string::npos);

  // Claiming the right key id does not help a signature made with another key.
  auto lines = lines_of(file("other.minisig"));
  std::string raw = from_base64(lines.at(1));
  std::string pub_raw = from_base64(lines_of(file("a.pub")).at(1));
  raw.replace(2, 8, pub_raw.substr(2, 8));
  lines.at(1) = to_base64(raw);
  auto relabelled = parse_signature(join_lines(lines));
  ASSERT_TRUE(relabelled.ok());
  verified = verify(key_a.value(), relabelled.value(), payload_);
  ASSERT_FALSE(verified.ok());
  EXPECT_EQ(verified.error().message, "signature does not match the file");
}

TEST_F(MinisignTest, RejectsMalformedSignatureFiles) {
  const auto good = lines_of(file("prehashed.minisig"));
  const std::string raw = from_base64(good.at(1));
  auto with_line = [&](size_t index, const std::string& line) {
    auto lines = good;
    lines.at(index) = line;
    return join_lines(lines);
  };
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"prose", "this is not a signature\n"},
      {"three lines", join_lines({good[0], good[1], good[2]})},
      {"five lines", join_lines({good[0], good[1], good[2], good[3], good[3]})},
      {"no untrusted comment", with_line(0, "comment: x")},
      {"signature line not base64", with_line(1, "!!!!" + good[1].substr(4))},
      {"signature line short", with_line(1, to_base64(raw.substr(0, raw.size() - 1)))},
      {"unknown algorithm", with_line(1, to_base64("Xy" + raw.substr(2)))},
      {"no trusted comment", with_line(2, "comment: release 0.2.0")},
      {"global signature short", with_line(3, to_base64(from_base64(good[3]).substr(1)))},
      {"global signature not base64", with_line(3, "%%%")},
  };
  for (const auto& [name, text] : cases) {
    EXPECT_FALSE(parse_signature(text).ok()) << name;
  }
  EXPECT_FALSE(quorvane::minisign::parse_encoded_signature("not base64 at all!").ok());
}

TEST_F(MinisignTest, RejectsMalformedPublicKeys) {
  const auto good = lines_of(file("a.pub"));
  const std::string raw = from_base64(good.at(1));
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"prose", "hello"},
      {"no comment line", "a comment\n" + good[1] + "\n"},
      {"three lines", join_lines({good[0], good[1], good[1]})},
      {"short key", to_base64(raw.substr(0, raw.size() - 1))},
      {"long key", to_base64(raw + "x")},
      {"other algorithm", to_base64("ED" + raw.substr(2))},
      {"signature file instead", file("prehashed.minisig")},
  };
  for (const auto& [name, text] : cases) {
    EXPECT_FALSE(parse_public_key(text).ok()) << name;
    EXPECT_FALSE(parse_encoded_public_key(to_base64(text)).ok()) << name << " (encoded)";
  }
  EXPECT_FALSE(parse_encoded_public_key("@@not base64@@").ok());
}

}  // namespace

// minisign prints the id as a plain hexadecimal number: no leading zeros, so
// one key in sixteen has a 15-digit id (the test above meets it by chance).
TEST(MinisignKeyId, ReadsLikeMinisignsOwnPrintout) {
  using quorvane::minisign::KeyId;
  const struct {
    KeyId id;  // little-endian, as stored
    const char* text;
  } cases[] = {
      {{0x59, 0x50, 0x68, 0xA4, 0xB2, 0x10, 0x49, 0xB4}, "B44910B2A4685059"},
      {{0x42, 0x26, 0xDB, 0x7F, 0x04, 0x7F, 0xA2, 0x01}, "1A27F047FDB2642"},
      {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "1"},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(quorvane::minisign::key_id_text(c.id), c.text);
}
