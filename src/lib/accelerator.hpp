#pragma once
// Accelerators as the program writes them in menu descriptions
// ("CmdOrCtrl+N", "CmdOrCtrl+[", "Alt+F4"), read once for every place that
// shows them: GTK's menu bar and the tray's dbusmenu.
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

struct Accelerator {
  enum Modifier : unsigned { Control = 1, Alt = 2, Shift = 4, Super = 8 };
  unsigned modifiers = 0;  // a set of Modifier bits
  std::string key;         // the X keysym name: "q", "bracketleft", "F5", "Page_Down"
};

// CmdOrCtrl, Ctrl and Control are Control; Cmd, Command, Meta and Super are
// Super; Option is Alt. nullopt when the text does not parse: the item then
// has no accelerator.
std::optional<Accelerator> parse_accelerator(std::string_view text);

// GTK's accelerator syntax: "<Control>n", "<Control>bracketleft".
std::optional<std::string> gtk_accelerator_text(std::string_view accelerator);

}  // namespace quorvane
