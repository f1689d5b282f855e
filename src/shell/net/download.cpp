/*
 * Fetches one address with libsoup and reads the whole answer into memory. Redirects are followed
 * by hand, up to five, so that check_address can vet every hop before it is contacted. A non-200
 * final status comes back as a Download with no body. A 200 body is read in chunks under the byte
 * limit and the deadline, and it must match any declared Content-Length.
 */
#include "shell/download.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quorvane::shell {

namespace {

// Lets unique_ptr unref the session, message and stream on every early return.
template <class T>
struct GObjectDeleter {
  void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// Copies the message before freeing the GError; a null error gives "unknown error".
std::string take_error(GError* error) {
  std::string text = error ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

GObjectPtr<SoupSession> new_session(const DownloadRequest& request) {
  // Rounds the timeout up to whole seconds: 1500 ms becomes 2 s. Zero becomes 1 s, so the session
  // always has a limit, used for both the request and idle timeouts.
  auto seconds = static_cast<guint>((request.timeout.count() + 999) / 1000);
  if (seconds == 0) seconds = 1;
  return GObjectPtr<SoupSession>(soup_session_new_with_options(
      "timeout", seconds, "idle-timeout", seconds, "user-agent", request.user_agent.c_str(), nullptr));
}

}  // namespace

Result<Download> download(const DownloadRequest& request) {
  auto session_owner = new_session(request);
  SoupSession* session = session_owner.get();
  const std::string& what = request.what;
  const size_t limit = request.limit;
  constexpr int kMaxRedirects = 5;
  const auto uri_flags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);
  std::string address = request.url;
  GObjectPtr<SoupMessage> message;
  GObjectPtr<GInputStream> stream;
  GError* error = nullptr;
  const auto started = std::chrono::steady_clock::now();
  // A zero deadline means none; otherwise it is measured from the first hop across every request
  // and read.
  auto past_deadline = [&] {
    return request.deadline.count() > 0 && std::chrono::steady_clock::now() - started > request.deadline;
  };
  // Whole seconds, truncated: a 2500 ms deadline reads "2 s".
  const std::string deadline_text =
      what + ": not finished within " + std::to_string(request.deadline.count() / 1000) + " s";
  // Hop 0 is the first request; a redirect received on hop 5 fails, so at most six requests are
  // sent.
  for (int hop = 0;; ++hop) {
    if (past_deadline()) return make_error(deadline_text);
    if (request.check_address) {
      if (auto allowed = request.check_address(address); !allowed) return allowed.error();
    }
    GUri* uri = g_uri_parse(address.c_str(), uri_flags, &error);
    if (!uri) return make_error(what + ": " + take_error(error));
    message.reset(soup_message_new_from_uri("GET", uri));
    g_uri_unref(uri);
    // Makes libsoup return 3xx answers unfollowed, so the loop can check each target first.
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    soup_message_headers_replace(soup_message_get_request_headers(message.get()), "Accept",
                                 request.accept.c_str());

    stream.reset(soup_session_send(session, message.get(), nullptr, &error));
    if (!stream) return make_error(what + ": " + take_error(error));

    unsigned status = soup_message_get_status(message.get());
    const char* location =
        soup_message_headers_get_one(soup_message_get_response_headers(message.get()), "Location");
    // A 304, or a 3xx without Location, ends the loop and is treated as the final answer.
    if (!SOUP_STATUS_IS_REDIRECTION(status) || status == SOUP_STATUS_NOT_MODIFIED || !location) break;
    g_input_stream_close(stream.get(), nullptr, nullptr);
    if (hop == kMaxRedirects) return make_error(what + ": too many redirects");
    // A relative Location is resolved against the address just requested.
    GUri* next = g_uri_parse_relative(soup_message_get_uri(message.get()), location, uri_flags, &error);
    if (!next) return make_error(what + ": bad redirect: " + take_error(error));
    char* next_text = g_uri_to_string(next);
    address = next_text;
    g_free(next_text);
    g_uri_unref(next);
  }

  Download response;
  response.status = soup_message_get_status(message.get());
  const char* reason = soup_message_get_reason_phrase(message.get());
  // Falls back to the standard phrase when the server sends an empty one.
  if (!reason || !*reason) reason = soup_status_get_phrase(response.status);
  response.reason = reason ? reason : "";
  // Any other status, 206 included, is a result rather than an error, and its body is never read.
  if (response.status != SOUP_STATUS_OK) {
    g_input_stream_close(stream.get(), nullptr, nullptr);
    return response;
  }

  std::optional<uint64_t> content_length;
  SoupMessageHeaders* headers = soup_message_get_response_headers(message.get());
  // Only a declared length is known here; chunked answers rely on the per-chunk check below.
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
    content_length = static_cast<uint64_t>(soup_message_headers_get_content_length(headers));
  }
  if (content_length && *content_length > limit) {
    g_input_stream_close(stream.get(), nullptr, nullptr);
    return make_error(what + ": the answer is larger than " + std::to_string(limit) + " bytes");
  }

  char buffer[64 * 1024];
  while (true) {
    gssize count = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, &error);
    if (count < 0) return make_error(what + ": " + take_error(error));
    if (count == 0) break;
    // Checked only after a read returns data; a read that stalls is bounded by the session timeout
    // instead.
    if (past_deadline()) {
      g_input_stream_close(stream.get(), nullptr, nullptr);
      return make_error(deadline_text);
    }
    // Checked before appending: with a limit of 100 and 60 bytes held, a 50-byte chunk fails.
    if (response.body.size() + static_cast<size_t>(count) > limit) {
      g_input_stream_close(stream.get(), nullptr, nullptr);
      return make_error(what + ": the answer is larger than " + std::to_string(limit) + " bytes");
    }
    response.body.append(buffer, static_cast<size_t>(count));
  }
  g_input_stream_close(stream.get(), nullptr, nullptr);
  // The library ends a body without complaint when the server hangs up
  // early; an answer shorter than it said it is was cut short.
  if (content_length && response.body.size() != *content_length) {
    return make_error(what + ": the answer was cut short (" + std::to_string(response.body.size()) + " of " +
                      std::to_string(*content_length) + " bytes)");
  }
  return response;
}

}  // namespace quorvane::shell
