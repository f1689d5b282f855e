#pragma once
// A small reader for absolute addresses, enough for our own decisions
// (navigation, routing, permissions). It keeps every part as written, except
// that the scheme is lower-cased; it never trims white space (callers do).
//
// Anything we would have to guess about is refused rather than read one way
// when the web engine might read it another: white space and control
// characters, a backslash before the path, an empty or percent-encoded host
// of a web scheme, a bad port.
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

struct Url {
  std::string scheme;                   // lower-case
  bool has_host = false;                // "//" authority present
  std::string host;                     // as written; IPv6 literals keep their brackets
  std::optional<std::string> userinfo;  // "user:pass" of "user:pass@host"
  std::optional<int> port;
  std::string path;                     // "/" when a web scheme's address has none
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
};

std::optional<Url> parse_url(std::string_view text);

// The port a web scheme uses when none is written (443 for https), if any.
std::optional<int> default_port(std::string_view scheme);

// Lower-cases ASCII letters only; other bytes stay as they are.
std::string ascii_lower(std::string_view text);

}  // namespace quorvane
