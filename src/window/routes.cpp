#include "window/routes.hpp"

#include "lib/text.hpp"
#include "lib/url.hpp"
#include "window/app_scheme.hpp"

namespace quorvane {

namespace {

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool on_product_domain(const AppConfig& config, std::string_view host) {
  const std::string& domain = config.product_domain;
  return host == domain || (host.size() > domain.size() && ends_with(host, domain) &&
                            host[host.size() - domain.size() - 1] == '.');
}

}  // namespace

std::optional<std::string> route_for(std::string_view item_id) {
  for (const auto& route : ROUTES) {
    if (route.item_id == item_id) return std::string(route.path);
  }
  return std::nullopt;
}

std::string navigate_script(std::string_view path) {
  const std::string literal = script_string_literal(path).value_or("\"/dashboard\"");
  return "(function(){ var ns = window.__QUORVANE_DESKTOP__; if (ns && typeof ns.navigate === 'function') { "
         "ns.navigate(" +
         literal + "); } else { window.location.assign(" + literal + "); } })()";
}

bool is_web_app_path(std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  if (path.size() > 1 && (path[1] == '/' || path[1] == '\\')) return false;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

bool shows_product_page(const AppConfig& config, std::string_view current_url) {
  auto url = parse_url(current_url);
  if (!url || !url->has_host || url->host.empty()) return false;
  // Our own start page is never a product page, whatever the product's
  // domain is called (a local build may use "localhost", our scheme's host).
  if (url->scheme == APP_SCHEME) return false;
  // Web hosts compare without regard to ASCII case, as the engine reads them.
  return ends_with(ascii_lower(url->host), config.product_domain);
}

std::optional<std::string> full_load_address(const AppConfig& config, std::string_view path) {
  std::string address = config.web_app_url;
  if (path.empty() || path.front() != '/') address += '/';
  address += path;
  if (!parse_url(address)) return std::nullopt;
  return address;
}

std::optional<std::string> path_for_incoming_address(const AppConfig& config, std::string_view address) {
  const std::string trimmed = trim_unicode_whitespace(address);
  if (trimmed.empty()) return std::nullopt;
  auto url = parse_url(trimmed);
  if (!url) return std::nullopt;

  if (url->scheme == "https") {
    if (!url->has_host || !on_product_domain(config, ascii_lower(url->host))) return std::nullopt;
    std::string path = url->path;
    if (url->query) path += "?" + *url->query;
    return path;
  }

  if (url->scheme == DEEP_LINK_SCHEME) {
    // The host names the first path segment; it keeps its case, since the
    // scheme is ours and its host no network name.
    std::string path;
    if (url->has_host && !url->host.empty()) path += "/" + url->host;
    if (!url->path.empty() && url->path != "/") path += url->path;
    if (url->query) path += "?" + *url->query;
    if (path.empty()) return "/dashboard";
    return path;
  }
  return std::nullopt;
}

bool is_incoming_address(const AppConfig& config, std::string_view arg) {
  return arg.starts_with(DEEP_LINK_SCHEME) || arg.starts_with(config.web_app_url);
}

}  // namespace quorvane
