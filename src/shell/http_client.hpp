#pragma once
// A small HTTP client for background workers. The interface names no HTTP
// library, so callers stay toolkit-free and tests can stand in a fake; the
// network room (net/) implements it, and download.hpp, with libsoup.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/result.hpp"

namespace quorvane::shell {

struct HttpResponse {
  int status = 0;
  std::string reason_phrase;                 // the standard phrase of the status, not the server's wording
  std::optional<std::string> content_range;  // the raw header value, if the answer has one
  std::string body_utf8;  // the body decoded from its declared charset (UTF-8 if none), bad bytes replaced
  std::string body_raw;   // the body as received
  // Set when the body could not be read to its end; the body fields then
  // hold what arrived before the failure.
  std::optional<std::string> body_error;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends a GET with the headers and waits for the whole answer. Headers are
  // handed to the library in the given order; it writes the ones it knows
  // (Authorization, User-Agent, ...) ahead of the others. Any status is a response; only a failure to get one
  // (address, header value, connection, TLS, time limit) is an error. Error texts may name the address but
  // never a header value.
  virtual Result<HttpResponse> get(const std::string& url, const HttpHeaders& headers) = 0;
};

struct HttpClientOptions {
  std::string user_agent;
  // Bound on one whole request (connect, send, answer, body); zero for none.
  std::chrono::milliseconds timeout{0};
  // A longer body is not read on: the answer then carries what arrived
  // and a body_error, and the connection is dropped. A server that sends
  // without end cannot fill the memory before the time limit.
  size_t max_body_bytes = size_t{8} << 20;
  // Test-only: hosts whose certificate is accepted when it is exactly this
  // one (PEM). Every other host uses the system's trust.
  std::vector<std::string> trusted_tls_hosts;
  std::string trusted_tls_certificate_pem;
};

// One client keeps its connections open and reuses them between requests.
// It belongs to the thread that made it: create it and call get() on the
// same thread, one request at a time.
Result<std::unique_ptr<HttpClient>> make_http_client(const HttpClientOptions& options);

// Decodes body bytes of the given charset label to UTF-8; an empty or unknown
// label means UTF-8. Bytes that do not decode become U+FFFD.
std::string decode_text(std::string_view bytes, std::string_view charset);

}  // namespace quorvane::shell
