#pragma once
// The permission check made before any page call of a command reaches its
// handler.
#include <string_view>

#include "config/app_config.hpp"

namespace quorvane {

// True when some capability grants the command to this caller: its window
// patterns (glob, "*" and "?") match window_label, its context matches the
// page (local capabilities for our own pages, remote address patterns for
// remote pages; never the other way round), and one of its permissions
// names the command. A denying permission in any such capability wins.
bool command_allowed(const AppConfig& config, std::string_view window_label, bool local_page,
                     std::string_view page_url, std::string_view command);

}  // namespace quorvane
