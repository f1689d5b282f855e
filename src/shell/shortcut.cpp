/*
 * Maps UI Events key codes of the forms "KeyA".."KeyZ" and "Digit0".."Digit9" to their characters,
 * display text and XKB key names, and checks shortcuts against that set. The shape checks
 * is_letter_code and is_digit_code gate every conversion, so any other code yields nullopt, the
 * raw code, or an empty name.
 */
#include "shell/shortcut.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace quorvane::shell {

namespace {

// US letter rows with their XKB row names, top to bottom.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> LETTER_ROWS = {{
    {"QWERTYUIOP", "AD"},
    {"ASDFGHJKL", "AC"},
    {"ZXCVBNM", "AB"},
}};

// Pads to two digits: 7 gives "07" and 10 gives "10".
std::string two_digits(size_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

bool is_letter_code(const std::string& code) {
  return code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z';
}

bool is_digit_code(const std::string& code) {
  return code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9';
}

}  // namespace

std::optional<char> key_character(const std::string& code) {
  if (is_letter_code(code)) return code[3];
  if (is_digit_code(code)) return code[5];
  return std::nullopt;
}

Result<void> check_shortcut(const Shortcut& shortcut) {
  // Any bit outside these four makes the shortcut invalid.
  constexpr unsigned KNOWN_MODIFIERS = Shortcut::Super | Shortcut::Shift | Shortcut::Control | Shortcut::Alt;
  if ((shortcut.modifiers & ~KNOWN_MODIFIERS) != 0)
    return Error{"unknown modifier in " + shortcut_text(shortcut)};
  if (!key_character(shortcut.code)) return Error{"unknown key code \"" + shortcut.code + "\""};
  return {};
}

std::string shortcut_text(const Shortcut& shortcut) {
  std::string text;
  // Modifiers are written in this fixed order whatever their bit values, so Super|Shift with
  // "KeyA" gives "Super+Shift+A".
  for (auto [bit, name] : {std::pair{Shortcut::Control, "Ctrl"}, std::pair{Shortcut::Alt, "Alt"},
                           std::pair{Shortcut::Super, "Super"}, std::pair{Shortcut::Shift, "Shift"}}) {
    if ((shortcut.modifiers & bit) != 0) text += std::string(name) + "+";
  }
  if (is_letter_code(shortcut.code)) return text + shortcut.code.substr(3);
  if (is_digit_code(shortcut.code)) return text + shortcut.code.substr(5);
  // Unsupported codes are shown as they are.
  return text + shortcut.code;
}

std::string xkb_key_name(const std::string& code) {
  if (is_letter_code(code)) {
    // The letter's index in its row gives the column: 'A' is index 0 of the home row, so "AC01",
    // and 'P' is index 9 of the top row, so "AD10".
    for (const auto& [letters, row] : LETTER_ROWS) {
      if (const size_t at = letters.find(code[3]); at != std::string_view::npos) {
        return std::string(row) + two_digits(at + 1);
      }
    }
  }
  if (is_digit_code(code)) {
    // The number row runs 1..9 then 0.
    const size_t digit = static_cast<size_t>(code[5] - '0');
    // "Digit1" gives "AE01" and "Digit0" gives "AE10".
    return "AE" + two_digits(digit == 0 ? 10 : digit);
  }
  return "";
}

}  // namespace quorvane::shell
