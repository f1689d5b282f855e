/*
 * Builds the UTF-8 helpers on one decoder, decode_one, which reads a single character and, on bad
 * input, says how many bytes to skip. Trimming uses it forward at the start and, through
 * trailing_whitespace_length, backward at the end. Replacement and prefixing step through the text
 * by the lengths it returns, and the script literal escapes each decoded character. Entity
 * escaping works byte by byte, which leaves multi-byte characters untouched because none of their
 * bytes is ASCII.
 */
#include "lib/text.hpp"

#include <cstdint>

namespace quorvane {

namespace {

struct Decoded {
  char32_t code_point = 0;
  size_t length = 1;  // bytes consumed; for an ill-formed sequence, its maximal subpart
  bool valid = false;
};

// Decodes one character at the start of text (which must not be empty),
// following the well-formed byte ranges of UTF-8 (no overlongs, no
// surrogates, nothing above U+10FFFF).
Decoded decode_one(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  // Each ASCII byte is one character.
  if (lead < 0x80) return {lead, 1, true};

  size_t need = 0;
  // The bounds narrow only the second byte: after 0xE0 it must be at least 0xA0 and after 0xF0 at
  // least 0x90 (no overlong forms), after 0xED at most 0x9F (no surrogates), and after 0xF4 at
  // most 0x8F (nothing above U+10FFFF).
  uint8_t first_low = 0x80, first_high = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) first_low = 0xA0;
    if (lead == 0xED) first_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    value = lead & 0x07;
    if (lead == 0xF0) first_low = 0x90;
    if (lead == 0xF4) first_high = 0x8F;
  } else {
    return {0, 1, false};
  }

  for (size_t i = 1; i <= need; ++i) {
    // For a truncated or bad sequence, length i covers the lead and the good continuation bytes:
    // E2 82 41 yields length 2, so 41 is read next as its own character.
    if (i >= text.size()) return {0, i, false};
    const uint8_t low = i == 1 ? first_low : 0x80;
    const uint8_t high = i == 1 ? first_high : 0xBF;
    if (byte(i) < low || byte(i) > high) return {0, i, false};
    value = (value << 6) | (byte(i) & 0x3F);
  }
  return {value, need + 1, true};
}

// Length in bytes of the last character of text, if it is valid white space.
size_t trailing_whitespace_length(std::string_view text) {
  // A character is at most four bytes; try each possible start.
  for (size_t len = 1; len <= 4 && len <= text.size(); ++len) {
    // Example: for "a" followed by C2 A0 (U+00A0), length 1 decodes A0 alone as invalid, length 2
    // decodes C2 A0 as one valid character, so 2 is returned.
    Decoded d = decode_one(text.substr(text.size() - len));
    if (d.valid && d.length == len) return is_unicode_whitespace(d.code_point) ? len : 0;
  }
  return 0;
}

void append_hex4(std::string& out, uint32_t value) {
  static const char digits[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(value >> shift) & 0xF];
}

}  // namespace

bool is_unicode_whitespace(char32_t c) {
  switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // U+2000 to U+200A are the remaining white space characters.
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string trim_unicode_whitespace(std::string_view text) {
  while (!text.empty()) {
    Decoded d = decode_one(text);
    // Invalid bytes end the leading trim just as a non-space character would.
    if (!d.valid || !is_unicode_whitespace(d.code_point)) break;
    text.remove_prefix(d.length);
  }
  while (!text.empty()) {
    size_t len = trailing_whitespace_length(text);
    if (len == 0) break;
    text.remove_suffix(len);
  }
  return std::string(text);
}

std::string utf8_replace_invalid(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    Decoded d = decode_one(bytes);
    if (d.valid) {
      out.append(bytes.substr(0, d.length));
    } else {
      // One U+FFFD stands for the whole ill-formed run of d.length bytes.
      out.append("\xEF\xBF\xBD");
    }
    bytes.remove_prefix(d.length);
  }
  return out;
}

std::string utf8_prefix(std::string_view text, size_t max_chars) {
  size_t pos = 0;
  for (size_t chars = 0; chars < max_chars && pos < text.size(); ++chars) {
    // An invalid sequence counts as one character of its maximal-subpart length, so the cut still
    // falls on a decode boundary.
    pos += decode_one(text.substr(pos)).length;
  }
  return std::string(text.substr(0, pos));
}

std::optional<std::string> script_string_literal(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const Decoded d = decode_one(text.substr(i));
    if (!d.valid) return std::nullopt;
    switch (d.code_point) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\b':
        out += "\\b";
        break;
      case U'\f':
        out += "\\f";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'<':
      case U'\u2028':
      case U'\u2029':
        append_hex4(out, d.code_point);
        break;
      default:
        if (d.code_point < 0x20) {
          append_hex4(out, d.code_point);
        } else {
          out += text.substr(i, d.length);
        }
    }
    i += d.length;
  }
  out += '"';
  return out;
}

std::string lossy_script_string_literal(std::string_view bytes) {
  // Valid UTF-8 always has a literal.
  return script_string_literal(utf8_replace_invalid(bytes)).value_or("\"\"");
}

namespace {

// quotes decides whether " and ' become references; &, < and > always do.
std::string escape_entities(std::string_view text, bool quotes) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += quotes ? "&quot;" : "\"";
        break;
      case '\'':
        out += quotes ? "&#39;" : "'";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string escape_markup(std::string_view text) { return escape_entities(text, false); }

std::string escape_html(std::string_view text) { return escape_entities(text, true); }

}  // namespace quorvane
