/*
 * Turns accelerator texts such as "CmdOrCtrl+Shift+K" into GTK's accelerator syntax.
 * parse_accelerator splits the text at "+", maps each leading part to a modifier bit and the last
 * part to a GTK key name through key_name; gtk_accelerator_text then writes the set modifiers in a
 * fixed order before the key. A single unknown or empty part rejects the whole text.
 */
#include "lib/accelerator.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "lib/url.hpp"

namespace quorvane {

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// A single letter or digit is lowercased, and single punctuation is named from a fixed table.
// Longer names are matched case-insensitively, so "A" gives "a", "," gives "comma" and "PageUp"
// gives "Page_Up".
std::optional<std::string> key_name(std::string_view key) {
  if (key.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(key[0]);
    if (std::isalnum(c)) return ascii_lower(key);
    static const std::map<char, std::string> punctuation = {
        {',', "comma"},        {'.', "period"},     {'/', "slash"},       {'-', "minus"},
        {'=', "equal"},        {';', "semicolon"},  {'\'', "apostrophe"}, {'[', "bracketleft"},
        {']', "bracketright"}, {'\\', "backslash"}, {'`', "grave"},
    };
    auto found = punctuation.find(static_cast<char>(c));
    if (found != punctuation.end()) return found->second;
    return std::nullopt;
  }
  const std::string name = ascii_lower(key);
  // Any two- or three-letter name starting with "f" is taken as a function key or nothing: "F5"
  // gives "F5", while "F05" fails on the leading zero, "F25" on the range and "fx" on its letter.
  // With at most two digits, stoi cannot overflow.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    const std::string digits = name.substr(1);
    if (std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) {
      const int number = std::stoi(digits);
      if (number >= 1 && number <= 24 && digits[0] != '0') return "F" + digits;
    }
    return std::nullopt;
  }
  static const std::map<std::string, std::string> named = {
      {"plus", "plus"},          {"space", "space"},   {"tab", "Tab"},       {"backspace", "BackSpace"},
      {"delete", "Delete"},      {"del", "Delete"},    {"insert", "Insert"}, {"return", "Return"},
      {"enter", "Return"},       {"up", "Up"},         {"down", "Down"},     {"left", "Left"},
      {"right", "Right"},        {"home", "Home"},     {"end", "End"},       {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"}, {"escape", "Escape"}, {"esc", "Escape"},
  };
  auto found = named.find(name);
  if (found != named.end()) return found->second;
  return std::nullopt;
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  // A literal "+" splits; the key "+" itself is written "Plus".
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Every "+" closes a part, so "Ctrl++" gives "Ctrl", "" and "", and "Ctrl+" ends with "", both
  // rejected by the check below; parts always holds at least one entry.
  while (true) {
    const size_t plus = text.find('+', start);
    parts.push_back(trim(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (parts.back().empty()) return std::nullopt;

  // "CmdOrCtrl" and "CommandOrControl" give Control, while "Cmd", "Command" and "Meta" give Super.
  static const std::map<std::string, Accelerator::Modifier> modifiers = {
      {"cmdorctrl", Accelerator::Control}, {"commandorcontrol", Accelerator::Control},
      {"ctrl", Accelerator::Control},      {"control", Accelerator::Control},
      {"alt", Accelerator::Alt},           {"option", Accelerator::Alt},
      {"shift", Accelerator::Shift},       {"super", Accelerator::Super},
      {"meta", Accelerator::Super},        {"cmd", Accelerator::Super},
      {"command", Accelerator::Super},
  };
  Accelerator accelerator;
  // All parts but the last must be modifiers; a repeated one only sets its bit again, and an empty
  // middle part fails.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    auto found = modifiers.find(ascii_lower(parts[i]));
    if (found == modifiers.end()) return std::nullopt;
    accelerator.modifiers |= found->second;
  }
  std::optional<std::string> key = key_name(parts.back());
  if (!key) return std::nullopt;
  accelerator.key = std::move(*key);
  return accelerator;
}

std::optional<std::string> gtk_accelerator_text(std::string_view text) {
  std::optional<Accelerator> accelerator = parse_accelerator(text);
  if (!accelerator) return std::nullopt;
  std::string out;
  // The order is always Control, Alt, Shift, Super, whatever the input order, so "Shift+Ctrl+K"
  // becomes "<Control><Shift>k".
  for (auto [bit, name] :
       {std::pair{Accelerator::Control, "<Control>"}, std::pair{Accelerator::Alt, "<Alt>"},
        std::pair{Accelerator::Shift, "<Shift>"}, std::pair{Accelerator::Super, "<Super>"}}) {
    if ((accelerator->modifiers & bit) != 0) out += name;
  }
  return out + accelerator->key;
}

}  // namespace quorvane
