/*
 * Reads a capability-set address pattern into scheme, host, port and path parts once, then checks
 * addresses against it by parsing them with parse_url and comparing field by field. parse refuses
 * any pattern text it cannot fully account for, so an odd pattern yields nullopt and
 * url_pattern_matches treats it as matching nothing. A port equal to the scheme's default is
 * stored as no port, so port_ holds only non-default numbers.
 */
#include "lib/url_pattern.hpp"

#include "lib/url.hpp"

namespace quorvane {

namespace {

bool valid_host_pattern_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::optional<UrlPattern> UrlPattern::parse(std::string_view text) {
  UrlPattern pattern;
  // The first "://" splits the scheme from the rest; a pattern without one, or starting with it
  // (an empty scheme), is refused.
  const size_t separator = text.find("://");
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  pattern.scheme_ = ascii_lower(text.substr(0, separator));
  for (char c : pattern.scheme_) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) {
      return std::nullopt;
    }
  }

  std::string_view rest = text.substr(separator + 3);
  const size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);

  if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
    std::string_view port = authority.substr(colon + 1);
    authority = authority.substr(0, colon);
    if (port == "*") {
      pattern.any_port_ = true;
    } else {
      // At most five digits keeps value far below int overflow before the 65535 check; "99999"
      // reads as 99999 and is refused there.
      if (port.empty() || port.size() > 5) return std::nullopt;
      int value = 0;
      for (char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
      }
      if (value > 65535) return std::nullopt;
      // For https, "443" leaves port_ empty, the same as writing no port, while "8443" is stored.
      if (value != default_port(pattern.scheme_)) pattern.port_ = value;
    }
  }

  // Only a leading "*." is a wildcard; a "*" anywhere else in the host fails the character check
  // below.
  if (authority.starts_with("*.")) {
    pattern.any_subdomain_ = true;
    authority.remove_prefix(2);
  }
  pattern.host_ = ascii_lower(authority);
  if (pattern.host_.empty()) return std::nullopt;
  for (char c : pattern.host_) {
    if (!valid_host_pattern_char(c)) return std::nullopt;
  }

  if (path.ends_with("*")) {
    pattern.path_prefix_ = true;
    path.remove_suffix(1);
  }
  // Any other pattern syntax in the path (groups, names, wildcards in the
  // middle) is beyond what we read.
  for (char c : path) {
    if (c == '*' || c == ':' || c == '(' || c == ')' || c == '{' || c == '}' || c == '?' || c == '#' ||
        c == '+') {
      return std::nullopt;
    }
  }
  pattern.path_ = std::string(path);
  return pattern;
}

bool UrlPattern::matches(std::string_view text) const {
  auto url = parse_url(text);
  if (!url || !url->has_host || url->userinfo) return false;
  if (url->scheme != scheme_) return false;

  const std::string host = ascii_lower(url->host);
  // With host_ "b.c", "a.b.c" passes, while "b.c" (too short), ".b.c" (leading dot) and "a..b.c"
  // (empty label before the domain) fail.
  if (any_subdomain_) {
    // At least one non-empty label, then ".", then the domain.
    if (host.size() < host_.size() + 2 || !ends_with(host, host_) ||
        host[host.size() - host_.size() - 1] != '.' || host[host.size() - host_.size() - 2] == '.' ||
        host.front() == '.') {
      return false;
    }
  } else if (host != host_) {
    return false;
  }

  // When neither side names a port, both are nullopt and match; any_port_ skips the comparison
  // entirely.
  if (!any_port_ && url->port != port_) return false;

  // The prefix is a plain string prefix, so "/app*" also accepts "/apple".
  if (path_prefix_) return url->path.starts_with(path_);
  return url->path == path_;
}

bool url_pattern_matches(std::string_view pattern, std::string_view url) {
  auto parsed = UrlPattern::parse(pattern);
  return parsed && parsed->matches(url);
}

}  // namespace quorvane
