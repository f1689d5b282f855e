#pragma once
// The web app's host, as the window warms its connection up.
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// The root of the web app's host ("https://host[:port]/"), whose connection
// the window opens while the start page loads, so that the start page's probe
// and then the web app find it ready. Nothing for an address that is not
// http(s), has no host, or names a user.
std::optional<std::string> web_app_root(std::string_view web_app_url);

}  // namespace quorvane
