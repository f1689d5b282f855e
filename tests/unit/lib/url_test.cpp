#include "lib/url.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

struct UrlCase {
  const char* text;
  const char* scheme;
  bool has_host;
  const char* host;
  std::optional<int> port;
  const char* path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

TEST(ParseUrl, ReadsTheParts) {
  const UrlCase cases[] = {
      {"quorvane://dashboard/messages?x=1", "quorvane", true, "dashboard", {}, "/messages", "x=1", {}},
      {"quorvane://", "quorvane", true, "", {}, "", {}, {}},
      {"quorvane:inbox", "quorvane", false, "", {}, "inbox", {}, {}},
      {"quorvane:", "quorvane", false, "", {}, "", {}, {}},
      {"mailto:a@b.c", "mailto", false, "", {}, "a@b.c", {}, {}},
      // Host as written (no lower-casing), scheme lower-cased.
      {"HTTPS://QUORVANE.com:8443/a?b#c", "https", true, "QUORVANE.com", 8443, "/a", "b", "c"},
      // A web address without a path has the path "/"; the default port is no port.
      {"https://quorvane.com", "https", true, "quorvane.com", {}, "/", {}, {}},
      {"https://quorvane.com:443/x", "https", true, "quorvane.com", {}, "/x", {}, {}},
      {"http://localhost:/x", "http", true, "localhost", {}, "/x", {}, {}},
      {"http://[::1]:3000/x", "http", true, "[::1]", 3000, "/x", {}, {}},
      {"http://[2001:db8::1]/", "http", true, "[2001:db8::1]", {}, "/", {}, {}},
      // The last "@" ends the user information.
      {"https://quorvane.com@evil.test/", "https", true, "evil.test", {}, "/", {}, {}},
      {"https://x/?a?b#c#d", "https", true, "x", {}, "/", "a?b", "c#d"},
      {"https://x/#", "https", true, "x", {}, "/", {}, ""},
      {"quorvane-app://localhost/index.html", "quorvane-app", true, "localhost", {}, "/index.html", {}, {}},
      {"https://h\xC3\xA9.test/\xE2\x82\xAC", "https", true, "h\xC3\xA9.test", {}, "/\xE2\x82\xAC", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = parse_url(c.text);
    // ASSERT returns from the whole test, so a refused URL also skips the cases after it.
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->has_host, c.has_host);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->query, c.query);
    EXPECT_EQ(url->fragment, c.fragment);
  }
}

// Everything before the last "@" in the authority goes to userinfo, never into the host. Without
// an "@", userinfo is absent.
TEST(ParseUrl, KeepsUserInformationApart) {
  auto url = parse_url("https://user:pw@quorvane.com/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->userinfo, "user:pw");
  EXPECT_EQ(url->host, "quorvane.com");
  EXPECT_FALSE(parse_url("https://quorvane.com/")->userinfo.has_value());
}

// Refused: text without a scheme, a scheme starting with a digit, any space or control character
// (including DEL), an empty host for http(s), a port that is not 0–65535 in digits, a broken
// bracketed address, a percent-encoded or "<"-bearing host, and a backslash in the authority.
TEST(ParseUrl, RefusesRelativeAndMalformedText) {
  const char* cases[] = {
      "",
      "dashboard",
      "/dashboard/messages",
      "//quorvane.com/x",
      "1http://x/",
      "://x",
      " https://quorvane.com/",  // callers trim
      "https://quorvane.com/ ",
      "https://quo rvane.com/",
      "https://quorvane.com/a\nb",
      "https://quorvane.com/\x7F",
      "https://",  // a web address needs a host
      "http://:80/",
      "https://evil.test\\@quorvane.com/",  // engines read the backslash as "/"
      "https://quorvane%2Ecom/",
      "https://quorvane.com:99999/",
      "https://quorvane.com:8a/",
      "https://quorvane.com:-1/",
      "http://[::1/",
      "http://[zz::1]/",
      "http://[::1]x/",
      "https://a<b.test/",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(parse_url(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace quorvane
