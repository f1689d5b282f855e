#include "window/navigation_policy.hpp"

#include <string>

#include "lib/url.hpp"
#include "window/app_scheme.hpp"

namespace quorvane {

namespace {

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool on_allowed_domain(const AppConfig& config, std::string_view host) {
  for (const auto& domain : config.allowed_domains) {
    if (host == domain) return true;
    if (host.size() > domain.size() && ends_with(host, domain) &&
        host[host.size() - domain.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

NavigationAction rules(const AppConfig& config, const Url& url) {
  // Our own content is always allowed. Its host, "localhost", is allowed only
  // together with our scheme: we serve nothing over plain http, so there is
  // no local content host to allow under other schemes (http://localhost
  // is decided by the http rule below like any local server).
  if (url.scheme == APP_SCHEME) return NavigationAction::Allow;

  if (!url.has_host || url.host.empty()) return NavigationAction::OpenExternally;

  const std::string host = ascii_lower(url.host);
  if (url.scheme == "http") {
    return host == "localhost" || host == "127.0.0.1" ? NavigationAction::Allow
                                                      : NavigationAction::OpenExternally;
  }
  if (url.scheme == "https") {
    return on_allowed_domain(config, host) ? NavigationAction::Allow : NavigationAction::OpenExternally;
  }
  return NavigationAction::OpenExternally;
}

}  // namespace

NavigationAction decide_navigation(const AppConfig& config, std::string_view url, bool main_frame) {
  auto parsed = parse_url(url);
  if (!parsed) return NavigationAction::Cancel;
  NavigationAction action = rules(config, *parsed);
  if (action == NavigationAction::OpenExternally && !main_frame) return NavigationAction::Cancel;
  return action;
}

std::vector<shell::DocumentSource> allowed_document_sources(const AppConfig& config) {
  std::vector<shell::DocumentSource> sources = {
      {APP_SCHEME, "", false}, {"http", "localhost", false}, {"http", "127.0.0.1", false}};
  for (const auto& domain : config.allowed_domains) sources.push_back({"https", ascii_lower(domain), true});
  return sources;
}

bool is_new_window_target_openable(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return false;
  const std::string& scheme = parsed->scheme;
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

}  // namespace quorvane
