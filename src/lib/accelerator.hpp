#pragma once
// Accelerators as the program writes them ("CmdOrCtrl+N", "CmdOrCtrl+[")
// turned into GTK's accelerator syntax ("<Control>n", "<Control>bracketleft").
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// nullopt when the text does not parse: the item then has no accelerator.
std::optional<std::string> gtk_accelerator_text(std::string_view accelerator);

}  // namespace quorvane
