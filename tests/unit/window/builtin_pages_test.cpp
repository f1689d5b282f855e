// The built-in pages take values from the configuration: they must arrive as
// text, never as markup or script.
#include <gtest/gtest.h>

#include <string>

#include "window/crashed_page.hpp"
#include "window/start_page.hpp"
#include "window/unreachable_page.hpp"

namespace quorvane {
namespace {

TEST(StartPage, ValuesArriveAsTextAndAsAScriptLiteral) {
  const std::string page =
      render_start_page("<p>{{PRODUCT_DOMAIN}}</p><script>const T = {{WEB_APP_URL}};</script>", "a<b>&\"c'",
                        "https://x.test/</script><script>alert(1)</script>\"");
  EXPECT_EQ(page,
            "<p>a&lt;b&gt;&amp;&quot;c&#39;</p><script>const T = "
            "\"https://x.test/\\u003c/script>\\u003cscript>alert(1)\\u003c/script>\\\"\";</script>");
}

// The product name must appear escaped in both the title and the message, with its raw form
// nowhere. The domain is escaped too, and no "{{" remains.
TEST(UnreachablePage, NamesTheProductAndItsDomainAsTextAndOffersToTryAgain) {
  const std::string page = render_unreachable_page("Quo<rvane>", "quo&rvane.test");
  EXPECT_NE(page.find("<title>Quo&lt;rvane&gt;</title>"), std::string::npos);
  EXPECT_NE(page.find("Can't reach Quo&lt;rvane&gt;"), std::string::npos);
  EXPECT_EQ(page.find("Quo<rvane>"), std::string::npos);
  EXPECT_NE(page.find("or quo&amp;rvane.test isn't responding"), std::string::npos);
  EXPECT_NE(page.find(">Try again</button>"), std::string::npos);
  EXPECT_EQ(page.find("{{"), std::string::npos) << "every placeholder is filled";
}

// The same rules as the unreachable page, with a single value, the product name.
TEST(CrashedPage, NamesTheProductAsTextAndOffersToReload) {
  const std::string page = render_crashed_page("Quo<rvane>");
  EXPECT_NE(page.find("<title>Quo&lt;rvane&gt;</title>"), std::string::npos);
  EXPECT_NE(page.find("Quo&lt;rvane&gt; stopped working"), std::string::npos);
  EXPECT_EQ(page.find("Quo<rvane>"), std::string::npos);
  EXPECT_NE(page.find(">Reload</button>"), std::string::npos);
  EXPECT_EQ(page.find("{{"), std::string::npos) << "every placeholder is filled";
}

}  // namespace
}  // namespace quorvane
