/*
 * Implements HttpClient with a libsoup session driven on a private GLib main context, so each
 * get() blocks its caller while that context is iterated until the request ends. make_http_client
 * creates the session inside that context, together with an optional pinned certificate and host
 * list. get() checks the headers and the address, sends with soup_session_send_async, and reads
 * the body in 64 KiB chunks through on_sent, on_read and read_next, which all share one Exchange
 * on get()'s stack. A timeout source and a body-size cap both end the exchange by cancelling its
 * GCancellable. The bytes read are returned raw and also converted to UTF-8 by decode_text using
 * the Content-Type charset.
 */
#include "shell/http_client.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace quorvane::shell {

namespace {

// The UTF-8 bytes of U+FFFD, appended wherever input cannot be decoded.
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Holds one GObject reference and drops it on destruction; copying is deleted so two holders
// cannot both release it.
template <class T>
struct GObjectPtr {
  T* ptr = nullptr;
  GObjectPtr() = default;
  explicit GObjectPtr(T* p) : ptr(p) {}
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() {
    if (ptr) g_object_unref(ptr);
  }
  T* get() const { return ptr; }
};

// Out-parameter holder for a GError: pass &ptr to a GLib call, and the destructor frees whatever
// the call set.
struct ErrorPtr {
  GError* ptr = nullptr;
  ~ErrorPtr() {
    if (ptr) g_error_free(ptr);
  }
  // Falls back to "unknown error" when no error or no message was set, so callers can always build
  // a message.
  std::string text() const { return ptr && ptr->message ? ptr->message : "unknown error"; }
};

// UTF-8 with each maximal ill-formed subpart replaced by U+FFFD.
std::string lossy_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  const size_t n = in.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(in[i]);
    // ASCII bytes are copied through one at a time.
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    int need = 0;
    // lo and hi bound only the first continuation byte, and later ones must be 0x80..0xBF. The
    // lead-specific ranges reject overlong forms (E0, F0), surrogates (ED) and code points above
    // U+10FFFF (F4).
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b == 0xE0) {
      need = 2, lo = 0xA0;
    } else if (b == 0xED) {
      need = 2, hi = 0x9F;
    } else if (b >= 0xE1 && b <= 0xEF) {
      need = 2;
    } else if (b == 0xF0) {
      need = 3, lo = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
      need = 3;
    } else if (b == 0xF4) {
      need = 3, hi = 0x8F;
    } else {
      out.append(REPLACEMENT);
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool complete = true;
    // j walks the continuation bytes and stops at a bad byte without consuming it, so that byte is
    // read again as a new lead. Example: E2 82 41 takes need=2, accepts 82, rejects 41 with j=i+2,
    // emits one U+FFFD, and then copies 'A'.
    for (int k = 0; k < need; ++k, ++j) {
      // A sequence cut off by the end of input also becomes a single replacement.
      if (j >= n) {
        complete = false;
        break;
      }
      const auto c = static_cast<unsigned char>(in[j]);
      if (c < (k == 0 ? lo : 0x80) || c > (k == 0 ? hi : 0xBF)) {
        complete = false;
        break;
      }
    }
    if (complete) {
      out.append(in.substr(i, j - i));
    } else {
      out.append(REPLACEMENT);
    }
    i = j;
  }
  return out;
}

// Strips spaces, tabs and double quotes from both ends and lowercases ASCII, so a charset label `
// "UTF-8" ` becomes `utf-8`.
std::string lower_trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '"')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '"')) {
    text.remove_suffix(1);
  }
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
  return out;
}

// A header value we send must be visible ASCII or tab, so it cannot smuggle
// a line break or bytes the server may read differently.
bool sendable_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 32 && c <= 126);
  });
}

// Header names must be non-empty, visible ASCII (33..126), and free of every separator character.
bool valid_header_name(std::string_view name) {
  static constexpr std::string_view separators = "()<>@,;:\\\"/[]?={} \t";
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c > 32 && c < 127 && separators.find(ch) == std::string_view::npos;
  });
}

// One request in flight on the client's own context.
struct Exchange {
  // Borrowed from get(); cancelling it ends the send or the pending read.
  GCancellable* cancellable = nullptr;
  GInputStream* body = nullptr;  // owned once sent
  // Body bytes collected so far; on_read never lets this grow past limit.
  std::string data;
  size_t limit = 0;
  ErrorPtr send_error;
  ErrorPtr read_error;
  // Set only when the session handed back a body stream; get() treats a false value as a failed
  // request.
  bool sent = false;
  // get() iterates the context until this is set; each path in on_sent and on_read that schedules
  // no further read sets it.
  bool done = false;
  // Lets get() report a timeout instead of the cancellation error the deadline caused.
  bool timed_out = false;
  bool too_large = false;
};

// The largest amount asked for in one read.
constexpr gsize READ_CHUNK = 64 * 1024;

// Declared ahead because on_read and read_next call each other.
void read_next(Exchange* ex);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* ex = static_cast<Exchange*>(data);
  // A null result is a read error, including the cancellation the deadline causes, and read_error
  // holds it.
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &ex->read_error.ptr);
  if (!bytes) {
    ex->done = true;
    return;
  }
  gsize size = 0;
  const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // A zero-length chunk marks the end of the body.
  if (size == 0) {
    g_bytes_unref(bytes);
    ex->done = true;
    return;
  }
  // Example: limit 100 with 90 bytes held and a 64-byte chunk, so only 10 bytes are appended and
  // the body stops at exactly 100.
  if (ex->data.size() + size > ex->limit) {
    // Stop here; cancelling makes the session drop the connection instead
    // of reading the rest of the body to reuse it.
    ex->data.append(chunk, ex->limit - ex->data.size());
    g_bytes_unref(bytes);
    ex->too_large = true;
    g_cancellable_cancel(ex->cancellable);
    ex->done = true;
    return;
  }
  ex->data.append(chunk, size);
  g_bytes_unref(bytes);
  // Each finished chunk starts the next read, so at most one read is pending at a time.
  read_next(ex);
}

void read_next(Exchange* ex) {
  g_input_stream_read_bytes_async(ex->body, READ_CHUNK, G_PRIORITY_DEFAULT, ex->cancellable, on_read, ex);
}

void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
  auto* ex = static_cast<Exchange*>(data);
  // On failure send_error is filled and sent stays false.
  GInputStream* body = soup_session_send_finish(SOUP_SESSION(source), result, &ex->send_error.ptr);
  if (!body) {
    ex->done = true;
    return;
  }
  ex->sent = true;
  ex->body = body;
  read_next(ex);
}

// Runs once (G_SOURCE_REMOVE) and only flags and cancels; the cancelled operation's own callback
// then sets done.
gboolean on_deadline(gpointer data) {
  auto* ex = static_cast<Exchange*>(data);
  ex->timed_out = true;
  g_cancellable_cancel(ex->cancellable);
  return G_SOURCE_REMOVE;
}

// A certificate and the hosts for which a peer presenting exactly that certificate is accepted
// when the session rejects it.
struct TrustedCertificate {
  GTlsCertificate* certificate = nullptr;
  std::vector<std::string> hosts;
};

// Accepts only when the request host matches a listed host case-insensitively and the peer is the
// same certificate; the error flags are not looked at. Returning FALSE keeps the TLS failure.
gboolean on_accept_certificate(SoupMessage* msg, GTlsCertificate* peer, GTlsCertificateFlags, gpointer data) {
  const auto* trusted = static_cast<const TrustedCertificate*>(data);
  GUri* uri = soup_message_get_uri(msg);
  const char* host = uri ? g_uri_get_host(uri) : nullptr;
  if (!host || !peer || !trusted->certificate) return FALSE;
  const bool listed = std::any_of(trusted->hosts.begin(), trusted->hosts.end(), [&](const std::string& h) {
    return g_ascii_strcasecmp(h.c_str(), host) == 0;
  });
  return listed && g_tls_certificate_is_same(peer, trusted->certificate);
}

// Owns the context, the session and the pinned certificate, and releases all three in the
// destructor.
class SoupHttpClient final : public HttpClient {
 public:
  SoupHttpClient(GMainContext* context, SoupSession* session, std::chrono::milliseconds timeout,
                 size_t max_body_bytes, TrustedCertificate trusted)
      : context_(context),
        session_(session),
        timeout_(timeout),
        max_body_bytes_(max_body_bytes),
        trusted_(std::move(trusted)) {}

  // Drops the session with its context current and then drains the context, so callbacks queued by
  // the teardown run before the context is released.
  ~SoupHttpClient() override {
    g_main_context_push_thread_default(context_);
    g_object_unref(session_);
    while (g_main_context_pending(context_)) g_main_context_iteration(context_, FALSE);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
    if (trusted_.certificate) g_object_unref(trusted_.certificate);
  }

  // Every header is checked before anything else, so a bad one fails the call without touching the
  // network.
  Result<HttpResponse> get(const std::string& url, const HttpHeaders& headers) override {
    for (const auto& [name, value] : headers) {
      if (!valid_header_name(name)) return make_error("invalid header name");
      // The value may be a credential: name the header, never the value.
      if (!sendable_header_value(value)) return make_error("invalid value for header `" + name + "`");
    }

    ErrorPtr uri_error;
    GUri* uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &uri_error.ptr);
    if (!uri) return make_error("invalid address: " + uri_error.text());
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    // Only http and https schemes are accepted, in any letter case.
    if (!scheme || (g_ascii_strcasecmp(scheme, "http") != 0 && g_ascii_strcasecmp(scheme, "https") != 0)) {
      g_uri_unref(uri);
      return make_error("invalid address: not an http or https address: " + url);
    }
    if (!host || !*host) {
      g_uri_unref(uri);
      return make_error("invalid address: no host: " + url);
    }
    GObjectPtr<SoupMessage> msg(soup_message_new_from_uri(SOUP_METHOD_GET, uri));
    g_uri_unref(uri);
    if (!msg.get()) return make_error("invalid address: " + url);

    SoupMessageHeaders* request_headers = soup_message_get_request_headers(msg.get());
    for (const auto& [name, value] : headers) {
      soup_message_headers_append(request_headers, name.c_str(), value.c_str());
    }
    // The handler receives a pointer to trusted_, which lives as long as this client.
    if (trusted_.certificate) {
      g_signal_connect(msg.get(), "accept-certificate", G_CALLBACK(on_accept_certificate), &trusted_);
    }

    // Makes context_ the thread default so the async operations started below dispatch on it.
    g_main_context_push_thread_default(context_);
    GObjectPtr<GCancellable> cancellable(g_cancellable_new());
    Exchange ex;
    ex.cancellable = cancellable.get();
    ex.limit = max_body_bytes_;

    GSource* deadline = nullptr;
    // A zero or negative timeout means no deadline.
    if (timeout_.count() > 0) {
      // The source takes a guint of milliseconds, so longer timeouts are clamped to G_MAXUINT.
      deadline = g_timeout_source_new(static_cast<guint>(std::min<int64_t>(timeout_.count(), G_MAXUINT)));
      g_source_set_callback(deadline, on_deadline, &ex, nullptr);
      g_source_attach(deadline, context_);
    }
    // Blocks here: the loop below runs callbacks until the exchange is done.
    soup_session_send_async(session_, msg.get(), G_PRIORITY_DEFAULT, ex.cancellable, on_sent, &ex);
    while (!ex.done) g_main_context_iteration(context_, TRUE);
    // The deadline is destroyed so it cannot fire after ex goes out of scope.
    if (deadline) {
      g_source_destroy(deadline);
      g_source_unref(deadline);
    }
    if (ex.body) {
      g_input_stream_close(ex.body, ex.cancellable, nullptr);
      g_object_unref(ex.body);
    }
    // Let the session finish its bookkeeping, so the connection is back in
    // the pool before the next request.
    while (g_main_context_pending(context_)) g_main_context_iteration(context_, FALSE);
    g_main_context_pop_thread_default(context_);

    // Example: a 5000 ms timeout gives "request timed out after 5000 ms".
    const std::string timeout_text = "request timed out after " + std::to_string(timeout_.count()) + " ms";
    // A failed send becomes an error result; after a deadline the cancellation error is replaced
    // by the timeout text.
    if (!ex.sent) return make_error(ex.timed_out ? timeout_text : ex.send_error.text());

    HttpResponse response;
    // Any status, including errors such as 404, is returned as a response and not as an error.
    response.status = static_cast<int>(soup_message_get_status(msg.get()));
    response.reason_phrase = soup_status_get_phrase(soup_message_get_status(msg.get()));

    SoupMessageHeaders* response_headers = soup_message_get_response_headers(msg.get());
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, response_headers);
    const char* name = nullptr;
    const char* value = nullptr;
    // Only the first Content-Range header is kept.
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      if (g_ascii_strcasecmp(name, "Content-Range") == 0) {
        response.content_range = value ? value : "";
        break;
      }
    }
    std::string charset;
    GHashTable* params = nullptr;
    if (soup_message_headers_get_content_type(response_headers, &params) && params) {
      if (const auto* label = static_cast<const char*>(g_hash_table_lookup(params, "charset"))) {
        charset = label;
      }
    }
    // The parameter table filled by libsoup is destroyed here.
    if (params) g_hash_table_destroy(params);

    // The bytes read are kept even when body_error is set, so a cut-off body still comes back with
    // its status.
    response.body_raw = std::move(ex.data);
    if (ex.too_large) {
      response.body_error = "response body is larger than " + std::to_string(max_body_bytes_) + " bytes";
    } else if (ex.read_error.ptr) {
      response.body_error = ex.timed_out ? timeout_text : ex.read_error.text();
    }
    response.body_utf8 = decode_text(response.body_raw, charset);
    return response;
  }

 private:
  GMainContext* context_;
  SoupSession* session_;
  std::chrono::milliseconds timeout_;
  size_t max_body_bytes_;
  TrustedCertificate trusted_;
};

}  // namespace

// An empty label, utf-8 or utf8, and any label iconv cannot open all fall back to lossy UTF-8.
std::string decode_text(std::string_view bytes, std::string_view charset) {
  const std::string label = lower_trimmed(charset);
  if (label.empty() || label == "utf-8" || label == "utf8") return lossy_utf8(bytes);
  GIConv converter = g_iconv_open("UTF-8", label.c_str());
  if (converter == reinterpret_cast<GIConv>(-1)) return lossy_utf8(bytes);

  std::string out;
  // A 4096-byte scratch buffer; each g_iconv call converts what fits, and the part it filled is
  // appended.
  std::string buffer(4096, '\0');
  auto* in = const_cast<gchar*>(bytes.data());
  gsize in_left = bytes.size();
  while (in_left > 0) {
    gchar* out_ptr = buffer.data();
    gsize out_left = buffer.size();
    const gsize result = g_iconv(converter, &in, &in_left, &out_ptr, &out_left);
    out.append(buffer.data(), buffer.size() - out_left);
    // E2BIG only means the buffer filled up, so the loop goes round again. Any other error skips
    // one input byte, appends one replacement and resets the converter state, so each skipped byte
    // gives its own U+FFFD.
    if (result == static_cast<gsize>(-1) && errno != E2BIG) {
      // A byte that does not decode (or a cut-off sequence at the end).
      out.append(REPLACEMENT);
      ++in;
      --in_left;
      g_iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
  }
  g_iconv_close(converter);
  return out;
}

// Hosts without a PEM are an error; a PEM given without hosts is never parsed and no certificate
// is set.
Result<std::unique_ptr<HttpClient>> make_http_client(const HttpClientOptions& options) {
  TrustedCertificate trusted;
  if (!options.trusted_tls_hosts.empty()) {
    if (options.trusted_tls_certificate_pem.empty()) {
      return make_error("trusted hosts are given without a certificate");
    }
    ErrorPtr error;
    trusted.certificate =
        g_tls_certificate_new_from_pem(options.trusted_tls_certificate_pem.c_str(), -1, &error.ptr);
    if (!trusted.certificate) return make_error("invalid trusted certificate: " + error.text());
    trusted.hosts = options.trusted_tls_hosts;
  }

  // The session binds to the thread-default context at creation; give it a
  // private one, so requests never need (or block) the event loop.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  SoupSession* session = soup_session_new_with_options("user-agent", options.user_agent.c_str(), nullptr);
  g_main_context_pop_thread_default(context);
  // On failure the context and the certificate are released here, since no client exists yet to
  // own them.
  if (!session) {
    g_main_context_unref(context);
    if (trusted.certificate) g_object_unref(trusted.certificate);
    return make_error("could not create an HTTP session");
  }
  // Ownership of the context, the session and the certificate passes into the client.
  return std::unique_ptr<HttpClient>(std::make_unique<SoupHttpClient>(
      context, session, options.timeout, options.max_body_bytes, std::move(trusted)));
}

}  // namespace quorvane::shell
