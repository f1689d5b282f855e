#pragma once
// Our own content scheme: the embedded asset table served as
// quorvane-app://localhost/<path>. Pages under it are secure contexts.
#include <optional>
#include <string>

#include "config/app_config.hpp"
#include "shell/app_scheme.hpp"

namespace quorvane::shell {

// The decompressed content of the asset at an address path ("/index.html").
std::optional<std::string> load_asset(const AppConfig& config, const std::string& path);

// Registers the scheme on a WebKitWebContext (passed untyped to keep WebKit
// out of this header).
void register_app_scheme(void* web_context, const AppConfig& config);

}  // namespace quorvane::shell
