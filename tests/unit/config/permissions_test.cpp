#include "config/permissions.hpp"

#include <gtest/gtest.h>

#include <string>

#include "lib/url_pattern.hpp"

namespace quorvane::shell {
namespace {

// A function-local static, so the embedded configuration is parsed once, on the first call, and
// every case reads the same AppConfig.
const AppConfig& shipped() {
  static const AppConfig config = embedded_config().value();
  return config;
}

struct PatternCase {
  const char* pattern;
  const char* url;
  bool expected;
};

TEST(UrlPattern, MatchesTheSyntaxTheCapabilitiesUse) {
  // A pattern without a port accepts only the default, written or not: :443 matches and :8443 does
  // not. A pattern ending in :* accepts any port, including none. The listed URLs carrying user
  // information all fail, including one with a backslash before @. Patterns with a bare * host, a
  // * glued to a name, a :id segment, a * mid-path or port 99999 match nothing.
  const PatternCase cases[] = {
      // No path in the pattern: the root only.
      {"https://quorvane.com", "https://quorvane.com", true},
      {"https://quorvane.com", "https://quorvane.com/", true},
      {"https://quorvane.com", "https://quorvane.com/?next=1#top", true},
      {"https://quorvane.com", "https://quorvane.com/dashboard", false},
      // Trailing "*" in the path.
      {"https://quorvane.com/*", "https://quorvane.com/dashboard/messages", true},
      {"https://quorvane.com/app/*", "https://quorvane.com/app/x", true},
      {"https://quorvane.com/app/*", "https://quorvane.com/app", false},
      {"https://quorvane.com/app/*", "https://quorvane.com/application", false},
      {"https://quorvane.com/app", "https://quorvane.com/app", true},
      {"https://quorvane.com/app", "https://quorvane.com/app/", false},
      // Hosts: case-insensitive, exact unless "*." which needs a label.
      {"https://quorvane.com/*", "https://QuorVane.COM/x", true},
      {"https://Quorvane.com/*", "https://quorvane.com/x", true},
      {"https://quorvane.com/*", "https://app.quorvane.com/", false},
      {"https://*.quorvane.com/*", "https://app.quorvane.com/", true},
      {"https://*.quorvane.com/*", "https://a.b.quorvane.com/x", true},
      {"https://*.quorvane.com/*", "https://quorvane.com/", false},
      {"https://*.quorvane.com/*", "https://.quorvane.com/", false},
      {"https://*.quorvane.com/*", "https://a..quorvane.com/", false},
      {"https://*.quorvane.com/*", "https://evilquorvane.com/", false},
      {"https://*.quorvane.com/*", "https://app.quorvane.com.evil.test/", false},
      // Ports: none means the default only.
      {"https://quorvane.com/*", "https://quorvane.com:443/", true},
      {"https://quorvane.com/*", "https://quorvane.com:8443/", false},
      {"https://quorvane.com:8443/*", "https://quorvane.com:8443/x", true},
      {"https://quorvane.com:8443/*", "https://quorvane.com/x", false},
      {"https://quorvane.com:*/*", "https://quorvane.com:8443/x", true},
      {"https://quorvane.com:*/*", "https://quorvane.com/x", true},
      {"http://localhost:*/*", "http://localhost:5173/", true},
      // Scheme, user information, garbage.
      {"https://quorvane.com/*", "http://quorvane.com/", false},
      {"https://quorvane.com/*", "wss://quorvane.com/", false},
      {"https://quorvane.com/*", "https://quorvane.com@evil.test/", false},
      {"https://quorvane.com/*", "https://evil.test@quorvane.com/", false},
      {"https://quorvane.com/*", "https://user:pw@quorvane.com/", false},
      {"https://quorvane.com/*", "https://evil.test\\@quorvane.com/", false},
      {"https://quorvane.com/*", "", false},
      {"https://quorvane.com/*", "quorvane.com/x", false},
      // Patterns outside the syntax match nothing.
      {"quorvane.com/*", "https://quorvane.com/", false},
      {"https://*/*", "https://quorvane.com/", false},
      {"https://*quorvane.com/*", "https://evilquorvane.com/", false},
      {"https://quorvane.com/:id", "https://quorvane.com/:id", false},
      {"https://quorvane.com/*/x", "https://quorvane.com/a/x", false},
      {"https://quorvane.com:99999/*", "https://quorvane.com:99999/", false},
      {"https://", "https://quorvane.com/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_pattern_matches(c.pattern, c.url), c.expected) << c.pattern << " vs " << c.url;
  }
}

// One call to check: the window label, whether the page counts as the program's own (local) or
// remote, the page URL and the command name.
struct CallCase {
  const char* label;
  bool local;
  const char* page;
  const char* command;
  bool expected;
};

// The local flag, not the URL, decides which capability applies. The start page address with local
// false gets nothing, so a remote page cannot borrow local rights through its URL. Remote pages on
// the product domain or its subdomains get only set_session.
TEST(CommandAllowed, EnforcesTheShippedTable) {
  const char* start_page = "quorvane-app://localhost/index.html";
  const CallCase cases[] = {
      // The web app may push its session, from the domain and its subdomains, over https.
      {"main", false, "https://quorvane.com", "set_session", true},
      {"main", false, "https://quorvane.com/dashboard?tab=1#x", "set_session", true},
      {"main", false, "https://app.quorvane.com/inbox", "set_session", true},
      {"main", false, "https://a.b.quorvane.com/", "set_session", true},
      {"main", false, "https://QUORVANE.com/x", "set_session", true},
      // ... and nothing else.
      {"main", false, "https://quorvane.com/", "window.show", false},
      {"main", false, "https://quorvane.com/", "window.set_badge_count", false},
      {"main", false, "https://quorvane.com/", "notification.notify", false},
      {"main", false, "https://quorvane.com/", "opener.open_url", false},
      {"main", false, "https://quorvane.com/", "updater.download_and_install", false},
      {"main", false, "https://quorvane.com/", "app.version", false},
      // Lookalikes, plain http, odd ports, other origins.
      {"main", false, "https://quorvane.com.evil.test/", "set_session", false},
      {"main", false, "https://evilquorvane.com/", "set_session", false},
      {"main", false, "https://quorvane.com@evil.test/", "set_session", false},
      {"main", false, "http://quorvane.com/", "set_session", false},
      {"main", false, "https://quorvane.com:8443/", "set_session", false},
      {"main", false, "https://accounts.google.com/", "set_session", false},
      {"main", false, "", "set_session", false},
      // A remote page never gets what only our own pages may do, even at our address.
      {"main", false, start_page, "set_session", false},
      {"main", false, start_page, "window.show", false},
      // Our start page: the session and the service commands.
      {"main", true, start_page, "set_session", true},
      {"main", true, start_page, "app.version", true},
      {"main", true, start_page, "event.listen", true},
      {"main", true, start_page, "tray.set_tooltip", true},
      {"main", true, start_page, "window.show", true},
      {"main", true, start_page, "window.hide", true},
      {"main", true, start_page, "window.set_focus", true},
      {"main", true, start_page, "window.unminimize", true},
      {"main", true, start_page, "window.set_badge_count", true},
      {"main", true, start_page, "notification.notify", true},
      {"main", true, start_page, "opener.open_url", true},
      {"main", true, start_page, "updater.check", true},
      // Never granted: services without page access, unknown commands.
      {"main", true, start_page, "deep_link.get_current", false},
      {"main", true, start_page, "global_shortcut.register", false},
      {"main", true, start_page, "window.close", false},
      {"main", true, start_page, "", false},
      // Only the window labelled "main".
      {"other", true, start_page, "set_session", false},
      {"other", false, "https://quorvane.com/", "set_session", false},
      {"main2", true, start_page, "window.show", false},
      {"Main", false, "https://quorvane.com/", "set_session", false},
      {"", true, start_page, "set_session", false},
  };
  // These cases follow the embedded capability and permission files, so they fail when those files
  // change. The streamed label, context, page and command identify the failing row.
  for (const auto& c : cases) {
    EXPECT_EQ(command_allowed(shipped(), c.label, c.local, c.page, c.command), c.expected)
        << c.label << (c.local ? " local " : " remote ") << c.page << " " << c.command;
  }
}

// A table of our own: window globs, a capability for both contexts, a deny.
AppConfig fixture(bool grant_deny) {
  // The braced members follow the field order. A permission is name, commands, deny. A capability
  // is identifier, window globs, local, remote URLs, permissions.
  AppConfig config;
  config.permissions = {
      {"allow-ping", {"ping"}, false},
      {"allow-set-session", {"set_session"}, false},
      {"deny-set-session", {"set_session"}, true},
  };
  config.capabilities = {
      {"both", {"pane-*", "w?"}, true, {"https://example.test/*"}, {"allow-ping", "allow-set-session"}},
  };
  // The deny capability covers every window through "*". With local true and no remote URLs, it
  // reaches only local pages.
  if (grant_deny) config.capabilities.push_back({"deny", {"*"}, true, {}, {"deny-set-session"}});
  return config;
}

TEST(CommandAllowed, MatchesWindowGlobsAndContexts) {
  const AppConfig config = fixture(false);
  const CallCase cases[] = {
      {"pane-1", true, "quorvane-app://localhost/index.html", "ping", true},
      {"pane-", true, "", "ping", true},
      {"w1", false, "https://example.test/x", "ping", true},
      {"w", false, "https://example.test/x", "ping", false},
      {"w12", false, "https://example.test/x", "ping", false},
      {"pane", true, "", "ping", false},
      {"pane-1", false, "https://other.test/", "ping", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command_allowed(config, c.label, c.local, c.page, c.command), c.expected)
        << c.label << " " << c.page;
  }
}

// Both capabilities apply to a local set_session call, and the deny wins. The last line shows the
// same call allowed once the deny capability is absent.
TEST(CommandAllowed, DenyWinsWhereItApplies) {
  const AppConfig config = fixture(true);
  // The deny capability is local only: it takes set_session from local pages...
  EXPECT_FALSE(command_allowed(config, "pane-1", true, "", "set_session"));
  // ...but neither other commands nor remote pages.
  EXPECT_TRUE(command_allowed(config, "pane-1", true, "", "ping"));
  EXPECT_TRUE(command_allowed(config, "pane-1", false, "https://example.test/", "set_session"));
  EXPECT_TRUE(command_allowed(fixture(false), "pane-1", true, "", "set_session"));
}

}  // namespace
}  // namespace quorvane::shell
