/*
 * Tests the navigation policy against the configuration embedded in the program. A table pins
 * decide_navigation results for main frames and sub-frames. Further checks cover every allowed
 * domain and show that only the passed configuration's domains count. A small table covers which
 * schemes is_new_window_target_openable accepts. The last test builds the engine's document filter
 * rules from allowed_document_sources, replays them with std::regex, and requires them to pass
 * exactly what decide_navigation allows in a sub-frame.
 */
#include "window/navigation_policy.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "config/app_config.hpp"
#include "shell/gtk/document_filter.hpp"

namespace quorvane {
namespace {

// Built on the first call and then shared by every test in this file.
const AppConfig& shipped() {
  static const AppConfig config = embedded_config().value();
  return config;
}

constexpr auto Allow = NavigationAction::Allow;
constexpr auto External = NavigationAction::OpenExternally;
constexpr auto Cancel = NavigationAction::Cancel;

// Turns actions into text so EXPECT_STREQ prints readable names on a mismatch. "?" covers any
// value outside the three enumerators, since the switch has no default.
const char* name(NavigationAction action) {
  switch (action) {
    case Allow:
      return "Allow";
    case External:
      return "OpenExternally";
    case Cancel:
      return "Cancel";
  }
  return "?";
}

struct NavCase {
  const char* url;
  bool main_frame;
  NavigationAction expected;
};

TEST(DecideNavigation, FollowsTheRulesInOrder) {
  const NavCase cases[] = {
      // Our own content, in any frame.
      {"quorvane-app://localhost/index.html", true, Allow},
      {"quorvane-app://localhost/index.html", false, Allow},
      {"QUORVANE-APP://localhost/other.html", true, Allow},
      // Its host is ours only under our scheme.
      {"https://localhost/", true, External},
      {"ftp://localhost/", true, External},
      // The product and its subdomains over https, any case, any port.
      {"https://quorvane.com/dashboard", true, Allow},
      {"https://quorvane.com", true, Allow},
      {"https://app.quorvane.com/x?y#z", true, Allow},
      {"https://a.b.quorvane.com/", true, Allow},
      {"https://QUORVANE.com/dashboard", true, Allow},
      {"https://Accounts.Google.COM/o/oauth2/auth", true, Allow},
      {"https://quorvane.com:8443/", true, Allow},
      {"https://quorvane.com/", false, Allow},
      {"https://checkout.stripe.com/pay", false, Allow},
      // Lookalikes.
      {"https://xquorvane.com/", true, External},
      {"https://evilquorvane.com/", true, External},
      {"https://quorvane.com.evil.test/", true, External},
      {"https://quorvane.com./", true, External},
      {"https://evil.test/?next=https://quorvane.com", true, External},
      {"https://evil.test/quorvane.com", true, External},
      {"https://quorvane.com@evil.test/", true, External},
      {"https://com/", true, External},
      // Plain http: local servers only.
      {"http://quorvane.com/", true, External},
      {"http://accounts.google.com/", true, External},
      {"http://localhost/", true, Allow},
      {"http://localhost:5173/dashboard?x=1", true, Allow},
      {"http://LocalHost:8080/", true, Allow},
      {"http://127.0.0.1:65535/a/b", true, Allow},
      {"http://127.0.0.1/", false, Allow},
      {"http://localhost.evil.test/", true, External},
      {"http://127.0.0.1.nip.io/", true, External},
      {"http://127.0.0.2/", true, External},
      {"http://[::1]:3000/", true, External},
      // No host: mail and phone links, blank pages.
      {"mailto:support@quorvane.com", true, External},
      {"tel:+15550100", true, External},
      {"about:blank", true, External},
      {"quorvane:inbox", true, External},
      // Other schemes.
      {"wss://quorvane.com/socket", true, External},
      {"ftp://quorvane.com/", true, External},
      {"quorvane://dashboard", true, External},
      {"file:///etc/passwd", true, External},
      // An embedded frame never opens anything.
      {"mailto:support@quorvane.com", false, Cancel},
      {"https://evil.test/", false, Cancel},
      {"http://quorvane.com/", false, Cancel},
      {"about:blank", false, Cancel},
      // Text that is no address is never handed to the opener.
      {"", true, Cancel},
      {"not an address", true, Cancel},
      {"/dashboard", true, Cancel},
      {"https://", true, Cancel},
      {"https://evil.test\\@quorvane.com/", true, Cancel},
      {"https://quorvane.com/\n", true, Cancel},
  };
  // The message marks sub-frame cases so that identical URLs in the table can be told apart.
  for (const auto& c : cases) {
    EXPECT_STREQ(name(decide_navigation(shipped(), c.url, c.main_frame)), name(c.expected))
        << c.url << (c.main_frame ? "" : " (sub-frame)");
  }
}

TEST(DecideNavigation, HonoursEveryAllowedDomain) {
  // Pins the number of shipped domains, so changing the configuration's list fails here until this
  // count is updated.
  ASSERT_EQ(shipped().allowed_domains.size(), 18u);
  for (const auto& domain : shipped().allowed_domains) {
    SCOPED_TRACE(domain);
    EXPECT_EQ(decide_navigation(shipped(), "https://" + domain + "/", true), Allow);
    EXPECT_EQ(decide_navigation(shipped(), "https://sub." + domain + "/path", true), Allow);
    // Prefixing a letter makes a different host, not a subdomain. Only a dot boundary or an exact
    // match is accepted, and only over https.
    EXPECT_EQ(decide_navigation(shipped(), "https://x" + domain + "/", true), External);
    EXPECT_EQ(decide_navigation(shipped(), "http://" + domain + "/", true), External);
  }
}

// With only example.test configured, the product domain itself goes outside, so the decision reads
// the passed configuration's list.
TEST(DecideNavigation, UsesTheConfiguredDomainsOnly) {
  AppConfig config;
  config.allowed_domains = {"example.test"};
  EXPECT_EQ(decide_navigation(config, "https://www.example.test/", true), Allow);
  EXPECT_EQ(decide_navigation(config, "https://quorvane.com/", true), External);
}

// Judges the scheme alone, case-insensitively. Only http, https, mailto and tel pass; the app's
// own schemes and javascript, file and data do not.
TEST(NewWindowTarget, OnlyWebMailAndPhoneLinksAreOpenable) {
  const std::pair<const char*, bool> cases[] = {
      {"https://quorvane.com/docs", true},
      {"http://example.test/", true},
      {"mailto:a@b.c", true},
      {"tel:+15550100", true},
      {"HTTPS://example.test/", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"quorvane://dashboard", false},
      {"quorvane-app://localhost/index.html", false},
      {"data:text/html,hi", false},
      {"not an address", false},
      {"", false},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(is_new_window_target_openable(url), expected) << url;
}

// The engine stops documents by the rules built from the policy's sources,
// before asking the policy; read here the way the engine reads them (first
// matching rules in order, case-insensitive), they must let through exactly
// what the policy allows, on addresses as the engine writes them.
TEST(AllowedDocumentSources, TheEnginesRulesAgreeWithThePolicy) {
  const nlohmann::json rules =
      nlohmann::json::parse(shell::document_filter_rules(allowed_document_sources(shipped())));
  // Every matching rule overwrites `blocked`, so the last matching rule decides. A
  // block-everything rule followed by a matching non-block rule lets the URL pass.
  const auto passes = [&](const std::string& url) {
    bool blocked = false;
    for (const auto& rule : rules) {
      // The default ECMAScript grammar with icase, so the rules' patterns must be valid in that
      // grammar.
      const std::regex filter(rule["trigger"]["url-filter"].get<std::string>(), std::regex::icase);
      if (!std::regex_search(url, filter)) continue;
      blocked = rule["action"]["type"] == "block";
    }
    return !blocked;
  };
  const std::string product = shipped().product_domain;
  // Includes user-info, port, query and fragment tricks that put the product domain in the text
  // without making it the host.
  const std::string urls[] = {
      "quorvane-app://localhost/index.html",
      "https://" + product + "/dashboard",
      "https://app." + product + ":8443/x?y=1",
      "https://a.b." + product + "/",
      "https://evil" + product + "/",
      "https://" + product + ".evil.test/",
      "https://" + product + "@evil.test/",
      "https://x." + product + ":pw@evil.test/",
      "https://" + product + ":443@evil.test/",
      "https://evil.test/?" + product + "/",
      "https://evil.test/#." + product + "/",
      "http://" + product + "/",
      "http://localhost:5173/app",
      "http://127.0.0.1/",
      "http://127.0.0.2/",
      "http://localhost.evil.test/",
      "https://localhost/",
      "ftp://" + product + "/",
      "javascript:alert(1)",
      "mailto:someone@example.test",
  };
  for (const auto& url : urls) {
    // Compared with sub-frame decisions, where anything not allowed is Cancel, so passing must
    // match Allow exactly.
    EXPECT_EQ(passes(url), decide_navigation(shipped(), url, false) == Allow) << url;
  }
  // The table above cancels about:blank in a sub-frame, so these local documents are checked apart
  // from the policy: the filter must let them through regardless.
  for (const std::string local : {"about:blank", "about:srcdoc", "data:text/html,x", "blob:https://x/1"}) {
    EXPECT_TRUE(passes(local)) << local;
  }
  // Only documents: the pages' own subresources are none of the filter's business.
  for (const auto& rule : rules)
    EXPECT_EQ(rule["trigger"]["resource-type"], nlohmann::json::array({"document"}));
}

}  // namespace
}  // namespace quorvane
