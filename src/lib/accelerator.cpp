#include "lib/accelerator.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

namespace quorvane {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::optional<std::string> key_name(std::string_view key) {
  static const std::map<std::string, std::string> named = {
      {",", "comma"},
      {".", "period"},
      {"[", "bracketleft"},
      {"]", "bracketright"},
      {"/", "slash"},
      {"\\", "backslash"},
      {";", "semicolon"},
      {"'", "apostrophe"},
      {"-", "minus"},
      {"=", "equal"},
      {"`", "grave"},
      {"plus", "plus"},
      {"space", "space"},
      {"enter", "Return"},
      {"return", "Return"},
      {"tab", "Tab"},
      {"escape", "Escape"},
      {"esc", "Escape"},
      {"backspace", "BackSpace"},
      {"delete", "Delete"},
      {"up", "Up"},
      {"down", "Down"},
      {"left", "Left"},
      {"right", "Right"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},
  };
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) return lower(key);
  if (auto found = named.find(lower(key)); found != named.end()) return found->second;
  if ((key[0] == 'F' || key[0] == 'f') && key.size() <= 3 && key.size() >= 2 &&
      std::all_of(key.begin() + 1, key.end(), [](unsigned char c) { return std::isdigit(c); })) {
    const int number = std::stoi(std::string(key.substr(1)));
    if (number >= 1 && number <= 24) return "F" + std::to_string(number);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> gtk_accelerator_text(std::string_view accelerator) {
  if (accelerator.empty()) return std::nullopt;
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The key itself may be "+" written as "Plus"; a literal "+" splits.
  for (size_t at = accelerator.find('+'); at != std::string_view::npos; at = accelerator.find('+', start)) {
    parts.push_back(accelerator.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(accelerator.substr(start));
  std::string modifiers;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string modifier = lower(parts[i]);
    if (modifier == "cmdorctrl" || modifier == "commandorcontrol" || modifier == "ctrl" ||
        modifier == "control") {
      modifiers += "<Control>";
    } else if (modifier == "shift") {
      modifiers += "<Shift>";
    } else if (modifier == "alt" || modifier == "option") {
      modifiers += "<Alt>";
    } else if (modifier == "super" || modifier == "cmd" || modifier == "command" || modifier == "meta") {
      modifiers += "<Super>";
    } else {
      return std::nullopt;
    }
  }
  if (parts.back().empty()) return std::nullopt;
  std::optional<std::string> key = key_name(parts.back());
  if (!key) return std::nullopt;
  return modifiers + *key;
}

}  // namespace quorvane
