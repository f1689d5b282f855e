/*
 * Tests the route helpers under the embedded configuration. Menu and tray ids map to web-app paths
 * through route_for and ROUTES. navigate_script wraps a path into a script that prefers the page's
 * own navigate function and falls back to a full location change. path_for_incoming_address turns
 * deep links and product https addresses into paths. As the file's comments state, is_web_app_path
 * is the check a path must pass before navigating. full_load_address, shows_product_page and
 * is_incoming_address are pinned with their looser rules, such as the plain suffix and prefix
 * tests.
 */
#include "window/routes.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quorvane {
namespace {

const AppConfig& shipped() {
  static const AppConfig config = embedded_config().value();
  return config;
}

using Maybe = std::optional<std::string>;
// Spells an absent result in the tables below.
const Maybe None = std::nullopt;

// Matching is exact and case-sensitive, so "NAV_INBOX" finds nothing. Ids that only act, such as
// showing the window, quitting or checking updates, have no route, and two ids may share one path.
TEST(Routes, ItemsMapToPaths) {
  const std::pair<const char*, Maybe> cases[] = {
      {"nav_inbox", "/dashboard/messages"},
      {"tray_inbox", "/dashboard/messages"},
      {"new_campaign", "/dashboard/campaigns?dialog=new"},
      {"help_docs", "/api/docs"},
      {"nav_integrations", "/integrations"},
      {"tray_open", None},  // shows the window, does not route
      {"tray_quit", None},
      {"check_updates", None},
      {"", None},
      {"NAV_INBOX", None},
  };
  for (const auto& [id, path] : cases) EXPECT_EQ(route_for(id), path) << id;
}

// Every table path must also join into a load address. A path with a space, for example, would
// fail, as FullLoadAddress shows.
TEST(Routes, IdsAreUniqueAndPathsAbsolute) {
  std::set<std::string_view> ids;
  for (const auto& route : ROUTES) {
    EXPECT_TRUE(ids.insert(route.item_id).second) << route.item_id;
    EXPECT_TRUE(route.path.starts_with("/")) << route.item_id;
    EXPECT_TRUE(full_load_address(shipped(), route.path).has_value()) << route.item_id;
  }
}

// The same literal appears twice: once for the page's navigate function and once for the
// location.assign fallback.
TEST(NavigateScript, HasTheExactShape) {
  EXPECT_EQ(
      navigate_script("/dashboard/messages"),
      "(function(){ var ns = window.__QUORVANE_DESKTOP__; if (ns && typeof ns.navigate === 'function') { "
      "ns.navigate(\"/dashboard/messages\"); } else { window.location.assign(\"/dashboard/messages\"); } "
      "})()");
}

TEST(NavigateScript, EncodesThePathAsASafeLiteral) {
  const std::pair<std::string, std::string> cases[] = {
      {"/dashboard/campaigns?dialog=new", R"("/dashboard/campaigns?dialog=new")"},
      {"", R"("")"},
      {"/a\"b", R"("/a\"b")"},
      {"/a\\b", R"("/a\\b")"},
      {"/a'b", R"("/a'b")"},  // single quotes need no escape inside double quotes
      {"/a\nb\r\t", R"("/a\nb\r\t")"},
      {std::string("/a\0b", 4), R"("/a\u0000b")"},
      {"/\x1F", R"("/\u001f")"},
      {"/</script><script>alert(1)//", R"("/\u003c/script>\u003cscript>alert(1)//")"},
      {"/a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       R"("/a\u2028b\u2029")"},
      {"/caf\xC3\xA9/\xF0\x9F\x93\xA8", "\"/caf\xC3\xA9/\xF0\x9F\x93\xA8\""},
      // Not UTF-8: the route falls back to the dashboard.
      {"/a\xFF", R"("/dashboard")"},
      {"/a\xC3", R"("/dashboard")"},
      {"/\xC0\xAF", R"("/dashboard")"},          // overlong "/"
      {"/\xED\xA0\x80", R"("/dashboard")"},      // surrogate
      {"/\xF4\x90\x80\x80", R"("/dashboard")"},  // beyond U+10FFFF
  };
  // Both places the literal appears are checked, so an encoding applied to only one of them fails.
  for (const auto& [path, literal] : cases) {
    SCOPED_TRACE(path);
    const std::string script = navigate_script(path);
    EXPECT_NE(script.find("ns.navigate(" + literal + ");"), std::string::npos) << script;
    EXPECT_NE(script.find("window.location.assign(" + literal + ");"), std::string::npos) << script;
  }
}

// A case-insensitive ends-with test on the host with no dot boundary and no scheme check.
// "evilquorvane.com" matches, while the app's own localhost page does not.
TEST(ShowsProductPage, IsAPlainSuffixTestOnTheHost) {
  const std::pair<const char*, bool> cases[] = {
      {"https://quorvane.com/dashboard", true},
      {"https://app.quorvane.com/", true},
      {"https://QUORVANE.COM/", true},
      {"https://evilquorvane.com/", true},  // no dot required before the domain
      {"http://quorvane.com/", true},       // the scheme is not looked at
      {"https://quorvane.com.evil.test/", false},
      {"https://accounts.google.com/signin", false},
      {"quorvane-app://localhost/index.html", false},
      {"about:blank", false},
      {"quorvane://", false},
      {"", false},
      {"not an address", false},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(shows_product_page(shipped(), url), expected) << url;
}

// A missing leading slash is added ("inbox" becomes "/inbox"), and a bare query goes after "/". A
// space or newline gives no address at all rather than an escaped one.
TEST(FullLoadAddress, JoinsThePathToTheWebApp) {
  const std::pair<const char*, Maybe> cases[] = {
      {"/dashboard/messages", "https://quorvane.com/dashboard/messages"},
      {"/dashboard/campaigns?dialog=new", "https://quorvane.com/dashboard/campaigns?dialog=new"},
      {"inbox", "https://quorvane.com/inbox"},
      {"", "https://quorvane.com/"},
      {"?x=1", "https://quorvane.com/?x=1"},
      {"/a b", None},
      {"/a\nb", None},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(full_load_address(shipped(), path), expected) << path;
}

// In deep links the host becomes the first path segment, while user-info and port are dropped. A
// trailing slash goes from deep links but "/?" stays, and the fragment always goes. The scheme is
// matched in any case, but the path keeps its case. Https addresses need the product host with a
// dot boundary, unlike shows_product_page.
TEST(PathForIncomingAddress, ConvertsProductAddressesOnly) {
  const std::pair<const char*, Maybe> cases[] = {
      // Deep links: the host is the first path segment.
      {"quorvane://dashboard/messages", "/dashboard/messages"},
      {"quorvane://dashboard", "/dashboard"},
      {"quorvane://inbox", "/inbox"},
      {"quorvane://dashboard/", "/dashboard"},
      {"quorvane://dashboard/campaigns?dialog=new#top", "/dashboard/campaigns?dialog=new"},
      {"quorvane://Dashboard/Messages", "/Dashboard/Messages"},
      {"QUORVANE://dashboard", "/dashboard"},
      {"quorvane:///messages", "/messages"},
      {"quorvane://?x=1", "?x=1"},
      {"quorvane://user@dashboard:99/x", "/dashboard/x"},
      // Neither host nor path.
      {"quorvane://", "/dashboard"},
      {"quorvane:", "/dashboard"},
      {"quorvane://#top", "/dashboard"},
      // A path without "/" and without host stays as written.
      {"quorvane:inbox", "inbox"},
      // A path that begins with "//" (a backslash counts as a slash) stays as
      // written here; navigating refuses it (IsWebAppPath below).
      {"quorvane:////evil.test/x", "//evil.test/x"},
      {"quorvane://dashboard//x", "/dashboard//x"},
      {"quorvane:/\\evil.test", "/\\evil.test"},
      {"https://app.quorvane.com//evil.test/x?y=1", "//evil.test/x?y=1"},
      // Product web addresses over https.
      {"https://quorvane.com/dashboard/messages?x=1#y", "/dashboard/messages?x=1"},
      {"https://quorvane.com", "/"},
      {"https://quorvane.com/?", "/?"},
      {"https://app.quorvane.com/inbox", "/inbox"},
      {"https://QUORVANE.COM/inbox", "/inbox"},
      {"https://quorvane.com:8443/x", "/x"},
      {"https://evilquorvane.com/x", None},
      {"https://quorvane.com.evil.test/x", None},
      {"https://quorvane.com@evil.test/x", None},
      {"http://quorvane.com/x", None},
      {"https://accounts.google.com/", None},
      // Surrounding white space, Unicode included, is ignored.
      {"  quorvane://dashboard/messages\n", "/dashboard/messages"},
      {"\t\r\nhttps://quorvane.com/x \n", "/x"},
      {"\xC2\xA0\xE3\x80\x80quorvane://inbox\xE2\x80\xA9", "/inbox"},
      // Anything else.
      {"", None},
      {" \n\t", None},
      {"\xE3\x80\x80", None},
      {"quorvanedashboard", None},
      {"quorvanex://dashboard", None},
      {"mailto:support@quorvane.com", None},
      {"quorvane-app://localhost/index.html", None},
      {"not an address", None},
      {"quorvane://dash board", None},
  };
  // Each failure prints the address that produced it.
  for (const auto& [address, expected] : cases) {
    EXPECT_EQ(path_for_incoming_address(shipped(), address), expected) << address;
  }
}

// What reaches the page: only a path that stays on the web app's origin,
// whether it came from a menu, a deep link or a web address.
TEST(IsWebAppPath, OnlyPathsThatStayOnTheOrigin) {
  // A path must start with exactly one "/" not followed by "/" or "\", and must contain no tab,
  // CR, LF or DEL. Percent-escapes are not decoded. Relative and query-only paths fail here even
  // though full_load_address accepts them.
  const std::pair<const char*, bool> cases[] = {
      {"/dashboard/messages", true},
      {"/dashboard/campaigns?dialog=new", true},
      {"/", true},
      {"/%2F%2Fevil.test", true},  // stays a path: the escapes are not separators
      {"/%5Cevil.test", true},
      {"/a//b", true},
      {"//evil.test/x", false},
      {"/\\evil.test/x", false},
      {"\\/evil.test", false},
      {"/\t/evil.test", false},  // the address parser drops the tab: "//evil.test"
      {"/\n/evil.test", false},
      {"/\r/evil.test", false},
      {"/x\x7f", false},
      {" /dashboard", false},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)//", false},
      {"https://evil.test/", false},
      {"dashboard/messages", false},
      {"?x=1", false},
      {"", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(is_web_app_path(path), expected) << path;

  // Incoming addresses that used to give something else than a path.
  for (const char* address : {"quorvane:javascript:alert(1)", "quorvane:////evil.test/x",
                              "https://quorvane.com//evil.test/x", "quorvane:inbox", "quorvane://?x=1"}) {
    const Maybe path = path_for_incoming_address(shipped(), address);
    EXPECT_FALSE(path && is_web_app_path(*path)) << address << " gives " << path.value_or("nothing");
  }
}

TEST(IsIncomingAddress, IsACaseSensitivePrefixTest) {
  const std::pair<const char*, bool> cases[] = {
      {"quorvane://dashboard", true},
      {"quorvane:inbox", true},
      {"quorvanex", true},  // passes here, fails to convert later
      {"https://quorvane.com", true},
      {"https://quorvane.com/dashboard", true},
      {"https://quorvane.com.evil.test/", true},
      {"https://app.quorvane.com/inbox", false},
      {"http://quorvane.com/", false},
      {"Quorvane://dashboard", false},
      {"HTTPS://quorvane.com/", false},
      {" quorvane://dashboard", false},
      {"--new-window", false},
      {"", false},
  };
  for (const auto& [arg, expected] : cases) EXPECT_EQ(is_incoming_address(shipped(), arg), expected) << arg;
}

}  // namespace
}  // namespace quorvane
