#pragma once
// Matching page addresses against the address patterns of the capability
// sets. Only the part of the URL Pattern syntax those sets use is read:
//
//   protocol "://" hostname [":" port] [pathname]
//
// hostname may begin with "*." (one or more labels before the rest, never
// the bare domain); port is a number or "*" (no port: the scheme's default
// only); pathname may end with "*" (any continuation); no pathname means
// "/" only. Search and hash are not constrained. Patterns outside this
// syntax never match.
//
// Hand-written: Debian ships no maintained C++ implementation of URL
// Pattern, and this subset is small enough to check by reading.
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

class UrlPattern {
 public:
  // nullopt when the pattern is outside the syntax above.
  static std::optional<UrlPattern> parse(std::string_view pattern);

  // Addresses with user information ("https://a@b/") never match.
  bool matches(std::string_view url) const;

 private:
  std::string scheme_;
  std::string host_;  // lower-case, without the "*." wildcard
  bool any_subdomain_ = false;
  bool any_port_ = false;
  std::optional<int> port_;  // nullopt: the default port only
  std::string path_;         // without the trailing "*"
  bool path_prefix_ = false;
};

// Parses and matches in one step; an unreadable pattern matches nothing.
bool url_pattern_matches(std::string_view pattern, std::string_view url);

}  // namespace quorvane
