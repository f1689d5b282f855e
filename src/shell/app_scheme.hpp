#pragma once
// Our own content scheme as the program names it: the embedded asset table
// served as quorvane-app://localhost/<path> (gtk/app_scheme.cpp serves it).
#include <string>

namespace quorvane::shell {

inline constexpr const char* APP_SCHEME = "quorvane-app";
inline constexpr const char* APP_HOST = "localhost";

// "index.html" → "quorvane-app://localhost/index.html"
std::string app_url(const std::string& path);

// The asset path an address under our scheme names
// ("quorvane-app://localhost/index.html" → "/index.html"); empty for any
// other address or one with a query or fragment.
std::string asset_path_of(const std::string& address);

}  // namespace quorvane::shell
