/*
 * Parses an address into scheme, userinfo, host, port, path, query and fragment, refusing any
 * address that contains spaces or control bytes. parse_url splits from the outside in: first the
 * scheme, then the fragment, then the query, then an authority after "//". parse_host_port checks
 * the host and port and fills them in. Web schemes get stricter host rules, an empty path becomes
 * "/" for them, and their default port is not stored. Only the scheme is lowercased.
 */
#include "lib/url.hpp"

#include <cstdint>

namespace quorvane {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Schemes whose host is a network host name (WHATWG calls them special).
bool is_web_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

// Bytes from 0x80 up pass, so UTF-8 text is allowed.
bool has_space_or_control(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte <= 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// Characters that no host may contain (plus white space and controls,
// refused for the whole address already).
bool is_forbidden_host_char(char c) {
  switch (c) {
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
    case '"':
    case '`':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

// Checks only the characters (hex digits, dots, colons) and that a colon appears, not how the
// groups are laid out.
bool valid_ipv6_literal(std::string_view inside) {
  if (inside.empty()) return false;
  bool colon = false;
  for (char c : inside) {
    if (c == ':') {
      colon = true;
    } else if (!is_hex(c) && c != '.') {
      return false;
    }
  }
  return colon;
}

std::optional<int> parse_port(std::string_view text) {
  // More than five digits are refused before summing, so value stays below 100000; "65536" is then
  // refused by the range check.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return std::nullopt;
  return value;
}

// host[:port] with the userinfo already removed.
bool parse_host_port(std::string_view text, bool web, Url& url) {
  std::string_view host = text;
  std::string_view port;
  bool port_given = false;
  // A bracketed host keeps its brackets: "[::1]:8080" gives host "[::1]" and port 8080, while
  // "[::1]x" is refused.
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos || !valid_ipv6_literal(text.substr(1, close - 1))) return false;
    host = text.substr(0, close + 1);
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      port_given = true;
    }
  } else if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    port_given = true;
    for (char c : host) {
      if (is_forbidden_host_char(c)) return false;
    }
  } else {
    for (char c : host) {
      if (is_forbidden_host_char(c)) return false;
    }
  }
  // A web host is always a name or an address; "%" would need decoding first.
  if (web && (host.empty() || host.find('%') != std::string_view::npos)) return false;
  // A colon with nothing after it, as in "host:", is accepted with no port.
  if (port_given && !port.empty()) {
    auto number = parse_port(port);
    if (!number) return false;
    // The default port counts as no port, as the engine reports it.
    if (*number != default_port(url.scheme)) url.port = number;
  }
  url.has_host = true;
  url.host = std::string(host);
  return true;
}

}  // namespace

std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only A to Z change; all other bytes, non-ASCII included, stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<Url> parse_url(std::string_view text) {
  if (text.empty() || has_space_or_control(text)) return std::nullopt;

  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
  if (!is_alpha(text.front())) return std::nullopt;
  size_t colon = 1;
  while (colon < text.size() && (is_alpha(text[colon]) || is_digit(text[colon]) || text[colon] == '+' ||
                                 text[colon] == '-' || text[colon] == '.')) {
    ++colon;
  }
  // "1http:" already fails the first-letter check; "mailto:x" gives scheme "mailto" and, having no
  // "//", path "x" and no host.
  if (colon >= text.size() || text[colon] != ':') return std::nullopt;

  Url url;
  url.scheme = ascii_lower(text.substr(0, colon));
  const bool web = is_web_scheme(url.scheme);
  std::string_view rest = text.substr(colon + 1);

  // The fragment is split off first, so a "?" inside it stays in the fragment.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }

  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // Engines read a backslash as a slash here, which would move the host.
    if (authority.find('\\') != std::string_view::npos) return std::nullopt;
    // rfind splits at the last '@', so "a@b@host" gives userinfo "a@b" and host "host".
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
      url.userinfo = std::string(authority.substr(0, at));
      authority = authority.substr(at + 1);
    }
    if (!parse_host_port(authority, web, url)) return std::nullopt;
    if (web && rest.empty()) rest = "/";
  }
  url.path = std::string(rest);
  return url;
}

}  // namespace quorvane
