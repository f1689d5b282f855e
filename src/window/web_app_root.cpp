/*
 * Reduces the web app address to the lowercased origin of its host, with a trailing slash.
 */
#include "window/web_app_root.hpp"

#include "lib/url.hpp"

namespace quorvane {

std::optional<std::string> web_app_root(std::string_view web_app_url) {
  const std::optional<Url> url = parse_url(web_app_url);
  if (!url || (url->scheme != "https" && url->scheme != "http")) return std::nullopt;
  if (!url->has_host || url->host.empty() || url->userinfo) return std::nullopt;
  std::string root = url->scheme + "://" + ascii_lower(url->host);
  if (url->port && url->port != default_port(url->scheme)) root += ":" + std::to_string(*url->port);
  return root + "/";
}

}  // namespace quorvane
