#pragma once
// Small UTF-8 helpers for texts that reach the user or the log.
#include <cstddef>
#include <optional>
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

// A JSON string literal, quotes included, that is also safe anywhere in a
// script or an inline <script> element: besides the JSON escapes, "<" (so
// "</script>" can never appear) and U+2028/U+2029 (line ends inside string
// literals for older engines) are escaped. nullopt when text is not valid
// UTF-8.
std::optional<std::string> script_string_literal(std::string_view text);

// The same for any bytes: ill-formed sequences become U+FFFD first, so there
// is always a literal.
std::string lossy_script_string_literal(std::string_view bytes);

// Text for a place that reads markup (a notification body when the server
// announces "body-markup"): "&", "<" and ">" become entities, so the text
// shows as written and no tag of it takes effect.
std::string escape_markup(std::string_view text);

// The same for HTML text and attribute values: also " and ' become
// character references.
std::string escape_html(std::string_view text);

}  // namespace quorvane
