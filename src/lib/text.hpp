#pragma once
// Small UTF-8 helpers for texts that reach the user or the log.
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane {

// True for the characters with the Unicode White_Space property.
bool is_unicode_whitespace(char32_t c);

// Removes Unicode white space at both ends. Bytes that are not valid UTF-8
// count as ordinary characters and stop the trimming.
std::string trim_unicode_whitespace(std::string_view text);

// Replaces every ill-formed sequence by U+FFFD, one per maximal ill-formed
// subpart (the usual "lossy" reading), so the result is valid UTF-8.
std::string utf8_replace_invalid(std::string_view bytes);

// The first max_chars characters of valid UTF-8 text; never cuts inside a
// character.
std::string utf8_prefix(std::string_view text, size_t max_chars);

}  // namespace quorvane
