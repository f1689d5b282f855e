#include "window/web_app_root.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvane {
namespace {

TEST(WebAppRoot, TheHostOfAWebAddressAndNothingElse) {
  struct Case {
    const char* address;
    std::optional<std::string> root;
  };
  const Case cases[] = {
      {"https://app.quorvane.com", "https://app.quorvane.com/"},
      {"https://app.quorvane.com/dashboard?x=1#top", "https://app.quorvane.com/"},
      {"https://APP.Quorvane.com:443/", "https://app.quorvane.com/"},
      {"https://localhost:8443/demo-signin?then=", "https://localhost:8443/"},
      {"http://127.0.0.1:3000", "http://127.0.0.1:3000/"},
      {"http://[::1]:80/", "http://[::1]/"},
      // A user part would go with every connection; no guessing.
      {"https://user:secret@app.quorvane.com/", std::nullopt},
      {"quorvane-app://localhost/index.html", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"https:///nohost", std::nullopt},
      {"https://app.quorvane.com:99999/", std::nullopt},
      {"not an address", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(web_app_root(c.address), c.root) << c.address;
  }
}

}  // namespace
}  // namespace quorvane
