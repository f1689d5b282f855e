#include "window/navigation_policy.hpp"

#include <string>

#include "lib/url.hpp"
#include "window/app_scheme.hpp"

namespace quorvane {

namespace {

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool source_matches(const shell::DocumentSource& source, const Url& url, std::string_view host) {
  if (url.scheme != source.scheme) return false;
  if (source.host.empty()) return true;  // the whole scheme
  if (!url.has_host) return false;
  if (host == source.host) return true;
  return source.with_subdomains && host.size() > source.host.size() && ends_with(host, source.host) &&
         host[host.size() - source.host.size() - 1] == '.';
}

// Our own content is always allowed. Its host, "localhost", is allowed only
// together with our scheme: we serve nothing over plain http, so there is no
// local content host to allow under other schemes (http://localhost is a
// local server like any other). The same list is handed to the engine, which
// stops every other document before its request.
NavigationAction rules(const AppConfig& config, const Url& url) {
  const std::string host = ascii_lower(url.host);
  for (const auto& source : allowed_document_sources(config)) {
    if (source_matches(source, url, host)) return NavigationAction::Allow;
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
