// The HTTP client's text decoding and the failures it reports before any
// connection is made.
#include "shell/http_client.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::shell {
namespace {

// decode_text takes raw body bytes and a charset label, and every row expects UTF-8 back. Input
// that does not decode becomes U+FFFD (EF BF BD). For example, the three bytes of an encoded
// surrogate yield three replacement characters, and a lone trailing byte in UTF-16LE yields one.
TEST(DecodeText, ConvertsFromTheDeclaredCharsetAndReplacesWhatDoesNotDecode) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string charset;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no charset means UTF-8", "caf\xC3\xA9", "", "caf\xC3\xA9"},
      {"label is case-insensitive and may be quoted", "caf\xC3\xA9", "\"UTF-8\"", "caf\xC3\xA9"},
      {"stray byte in UTF-8",
       "a\xFF"
       "b",
       "utf-8",
       "a\xEF\xBF\xBD"
       "b"},
      {"cut-off sequence at the end", "ab\xE2\x82", "utf-8", "ab\xEF\xBF\xBD"},
      {"surrogate encoded in UTF-8", "\xED\xA0\x80", "", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"NUL is a character like any other", std::string("a\0b", 3), "", std::string("a\0b", 3)},
      {"latin-1", "caf\xE9", "ISO-8859-1", "caf\xC3\xA9"},
      {"windows-1252 quotes", "\x93hi\x94", "windows-1252", "\xE2\x80\x9Chi\xE2\x80\x9D"},
      {"UTF-16LE", std::string("h\0i\0", 4), "utf-16le", "hi"},
      {"odd byte left in UTF-16LE", std::string("h\0i", 3), "utf-16le", "h\xEF\xBF\xBD"},
      {"unknown label falls back to UTF-8", "caf\xC3\xA9\xFF", "x-no-such-charset",
       "caf\xC3\xA9\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SCOPED_TRACE above names the failing row, since the expected strings hold raw bytes.
    EXPECT_EQ(decode_text(c.bytes, c.charset), c.expected);
  }
}

// A list of trusted hosts needs a certificate. The options pass with neither, fail once hosts are
// listed without a certificate, and fail with the `invalid trusted certificate: ` prefix when the
// certificate text does not parse.
TEST(MakeHttpClient, RejectsABadTrustConfiguration) {
  HttpClientOptions options;
  options.user_agent = "t";
  EXPECT_TRUE(make_http_client(options).ok());

  options.trusted_tls_hosts = {"localhost"};
  EXPECT_FALSE(make_http_client(options).ok());  // hosts without a certificate

  // PEM markers around a body that is not a certificate.
  options.trusted_tls_certificate_pem = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
  auto result = make_http_client(options);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message.rfind("invalid trusted certificate: ", 0), 0u) << result.error().message;
}

TEST(HttpClientGet, RefusesBadInputBeforeConnecting) {
  HttpClientOptions options;
  options.user_agent = "t";
  auto client = make_http_client(options);
  ASSERT_TRUE(client.ok());
  // Placed in each bad header value so the check below can show it never appears in the error.
  const std::string secret = "secret-token-value";
  struct Case {
    const char* name;
    std::string url;
    HttpHeaders headers;
    std::string error_start;
  };
  // Every row targets the loopback address or no valid address, and each must fail on its input
  // checks before any request is sent. Header checks cover line breaks, non-ASCII bytes and spaces
  // in names; address checks cover non-URLs, other schemes and a missing host.
  const std::vector<Case> cases = {
      {"line break in a header value",
       "http://127.0.0.1:9/x",
       {{"Authorization", "Bearer " + secret + "\r\nX: y"}},
       "invalid value for header `Authorization`"},
      {"non-ASCII header value",
       "http://127.0.0.1:9/x",
       {{"apikey", secret + "\xC3\xA9"}},
       "invalid value for header `apikey`"},
      {"header name with a space", "http://127.0.0.1:9/x", {{"Bad Name", "v"}}, "invalid header name"},
      {"not an address", "no address at all", {}, "invalid address"},
      {"not http", "ftp://127.0.0.1/x", {}, "invalid address"},
      {"no host", "http:///x", {}, "invalid address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = client.value()->get(c.url, c.headers);
    ASSERT_FALSE(result.ok());
    // Only the start of the message is fixed; the rest may vary.
    EXPECT_EQ(result.error().message.rfind(c.error_start, 0), 0u) << result.error().message;
    EXPECT_EQ(result.error().message.find(secret), std::string::npos);
  }
}

}  // namespace
}  // namespace quorvane::shell
