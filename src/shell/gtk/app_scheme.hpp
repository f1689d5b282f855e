#pragma once
// Our own content scheme: the embedded asset table served as
// quorvane-app://localhost/<path>. Pages under it are secure contexts.
#include <optional>
#include <string>

#include "config/app_config.hpp"

namespace quorvane::shell {

inline constexpr const char* APP_SCHEME = "quorvane-app";
inline constexpr const char* APP_HOST = "localhost";

// "index.html" → "quorvane-app://localhost/index.html"
std::string app_url(const std::string& path);

// The asset path an address under our scheme names
// ("quorvane-app://localhost/index.html" → "/index.html"); empty for any
// other address or one with a query or fragment.
std::string asset_path_of(const std::string& address);

// The decompressed content of the asset at an address path ("/index.html").
std::optional<std::string> load_asset(const AppConfig& config, const std::string& path);

// Registers the scheme on a WebKitWebContext (passed untyped to keep WebKit
// out of this header).
void register_app_scheme(void* web_context, const AppConfig& config);

}  // namespace quorvane::shell
