/*
 * Checks four UTF-8 helpers: trimming Unicode white space at both ends, replacing malformed bytes
 * with U+FFFD, taking a prefix counted in characters, and escaping markup characters. Every test
 * pairs inputs with the exact expected output.
 */
#include "lib/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

// Only white-space characters are trimmed, so U+200B and U+FEFF stay. Trimming stops at the first
// invalid byte or cut-off character, so those bytes are kept along with everything inside them.
TEST(TrimUnicodeWhitespaceTest, RemovesWhiteSpaceCharactersAtBothEnds) {
  struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \t\n\r\v\f", ""},
      {"  a b  ", "a b"},
      {"\xC2\x85x\xC2\xA0", "x"},                                  // U+0085, U+00A0
      {"\xE1\x9A\x80x\xE2\x80\x8A", "x"},                          // U+1680, U+200A
      {"\xE2\x80\xA8\xE2\x80\xA9x\xE2\x80\xAF\xE2\x81\x9F", "x"},  // U+2028, U+2029, U+202F, U+205F
      {"\xE3\x80\x80x\xE3\x80\x80", "x"},                          // U+3000
      {"\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF"},  // U+200B, U+FEFF are not white space
      {"\xC3\xA9 \xC3\xA9", "\xC3\xA9 \xC3\xA9"},
      {" \xFF \x80 ", "\xFF \x80"},  // invalid bytes stop the trim
      {"x \xE3\x80", "x \xE3\x80"},  // cut-off character at the end
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.in), c.out) << c.in;
}

// A valid but unfinished prefix gives one replacement: F0 9F 98 becomes one R. A byte that cannot
// continue the sequence gives its own. With E2 28 A1, E2 expects a continuation but 28 is not one,
// so E2 becomes R, "(" is kept, and the lone A1 becomes R. A NUL byte is valid and kept.
TEST(Utf8ReplaceInvalidTest, OneReplacementPerMaximalBadSubpart) {
  const std::string R = "\xEF\xBF\xBD";
  struct {
    std::string in, out;
  } cases[] = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xF0\x9F\x98", R},  // cut-off four-byte character
      {"\xF0\x9F\x98x", R + "x"},
      {"\xC0\xAF", R + R},                  // overlong
      {"\xE0\x80\xAF", R + R + R},          // overlong three-byte
      {"\xED\xA0\x80", R + R + R},          // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      {"\xF5", R},
      {"\x80\xBF", R + R},  // lone continuation bytes
      {"\xE2\x28\xA1", R + "(" + R},
      {std::string("\0", 1), std::string("\0", 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_replace_invalid(c.in), c.out);
}

TEST(Utf8PrefixTest, CountsCharactersNotBytes) {
  // Three characters take 1 + 2 + 3 = 6 bytes ("a", "é", "€"). A count beyond the end returns the
  // whole string, and 0 returns an empty one.
  EXPECT_EQ(utf8_prefix("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 3), "a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(utf8_prefix("ab", 5), "ab");
  EXPECT_EQ(utf8_prefix("ab", 0), "");
}

// Only &, < and > are escaped. Quotes, apostrophes and non-ASCII text pass through, and an
// existing entity is escaped again.
TEST(EscapeMarkup, OnlyTheMarkupCharactersChange) {
  const std::pair<const char*, const char*> cases[] = {
      {"Q&A <draft>", "Q&amp;A &lt;draft&gt;"},
      {"<a href=\"https://evil.test/\">click</a>", "&lt;a href=\"https://evil.test/\"&gt;click&lt;/a&gt;"},
      {"&amp; stays written", "&amp;amp; stays written"},
      {"It's \"quoted\" \xE2\x80\x94 ok", "It's \"quoted\" \xE2\x80\x94 ok"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(escape_markup(text), expected) << text;
}

}  // namespace
}  // namespace quorvane
