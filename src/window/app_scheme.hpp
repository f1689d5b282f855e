#pragma once
// Our own content: the embedded assets, served as quorvane-app://localhost/<path>.
// There is no other local content host and no separate asset scheme.
#include "shell/app_scheme.hpp"

namespace quorvane {

using shell::APP_HOST;
using shell::APP_SCHEME;

// Where the main window starts: the built-in start page.
inline constexpr const char* START_ADDRESS = "quorvane-app://localhost/index.html";

}  // namespace quorvane
