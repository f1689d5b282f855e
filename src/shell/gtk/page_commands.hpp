#pragma once
// Page-callable commands: loads our web extension into the web processes
// and tells it which documents may call anything.
#include <webkit2/webkit2.h>

#include "config/app_config.hpp"

namespace quorvane::shell {

// Before the first web view of the context exists. Logs and goes on without
// page commands when the extension cannot be found.
void enable_page_commands(WebKitWebContext* context, const AppConfig& config);

}  // namespace quorvane::shell
