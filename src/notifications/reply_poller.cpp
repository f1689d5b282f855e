/*
 * Polls the backend for the signed-in user's replies on a worker thread, shows their count on the
 * tray and announces replies missing from the previous cycle. poll_replies builds one HTTP client
 * and calls ReplyPoller::run_cycle once per interval. run_cycle copies the session and calls
 * fetch_replies, which wraps query and scrubs credentials from any failure text. It then hands the
 * count and rows to the replaceable show_count and announce callbacks. The set of ids from the
 * last successful cycle and the primed flag are the only state kept between cycles.
 */
#include "notifications/reply_poller.hpp"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "lib/log.hpp"
#include "lib/spawn.hpp"
#include "notifications/announce_replies.hpp"
#include "tray/tray.hpp"

namespace quorvane {

namespace {

// The longest replies answer the poller reads.
constexpr size_t REPLY_BODY_LIMIT = size_t{1} << 20;

// Credentials travel only in headers, but an error body is the server's
// text and could echo one back; never let it reach the log. Very short
// values are left alone: replacing them would garble the text and they are
// no real credential.
std::string without_secrets(std::string text, const std::vector<std::string_view>& secrets) {
  constexpr size_t min_secret_length = 8;
  constexpr std::string_view mark = "[redacted]";
  for (std::string_view secret : secrets) {
    if (secret.size() < min_secret_length) continue;
    // Searching resumes after the inserted mark, so a mark is never scanned again; e.g. a secret
    // found at 5 becomes "[redacted]" at 5..14, and the next search starts at 15.
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + mark.size())) {
      text.replace(at, secret.size(), mark);
    }
  }
  return text;
}

Result<FetchResult> query(shell::HttpClient& client, const AppConfig& config,
                          const SessionSnapshot& session) {
  const std::string url = replies_query_url(config.backend_url, session);
  const shell::HttpHeaders headers = {
      {"apikey", config.backend_anon_key},
      {"Authorization", "Bearer " + session.accessToken},
      {"Prefer", "count=exact"},
  };
  auto response = client.get(url, headers);
  if (!response) return response.error();
  const shell::HttpResponse& answer = response.value();

  std::optional<std::string_view> content_range;
  // A Content-Range value with anything but visible ASCII is passed on as absent rather than
  // parsed.
  if (answer.content_range && is_visible_ascii_header(*answer.content_range)) {
    content_range = *answer.content_range;
  }

  if (answer.status < 200 || answer.status > 299) {
    // A failed status takes precedence over a body read error; an unreadable body only leaves the
    // body out of the failure text.
    const std::string_view body = answer.body_error ? std::string_view() : std::string_view(answer.body_utf8);
    return make_error(error_failure_text(answer.status, answer.reason_phrase, body));
  }
  if (answer.body_error) return make_error("error reading response body: " + *answer.body_error);

  auto rows = decode_reply_rows(answer.body_raw);
  if (!rows) return rows.error();
  const int64_t total = poll_total_from_content_range(content_range, rows.value().size());
  return FetchResult{std::move(rows.value()), total};
}

}  // namespace

Result<FetchResult> fetch_replies(shell::HttpClient& client, const AppConfig& config,
                                  const SessionSnapshot& session) {
  auto result = query(client, config, session);
  if (!result) {
    return make_error(
        without_secrets(result.error().message, {session.accessToken, config.backend_anon_key}));
  }
  return result;
}

ReplyPoller::ReplyPoller(shell::AppHandle app, std::unique_ptr<shell::HttpClient> client)
    : app_(std::move(app)), client_(std::move(client)) {
  // The default callbacks each hold their own copy of the app handle.
  show_count = [app = app_](int64_t count) { update_tray(app, count); };
  announce = [app = app_](const std::vector<ReplyRow>& rows, const std::set<std::string>& announced) {
    notify_new_replies(*app, rows, announced);
  };
}

void ReplyPoller::run_cycle() {
  const std::optional<SessionSnapshot> session = current_session(app_->state<SessionState>());
  // Signed out: the tray shows zero and the poller forgets what it saw, so after the next sign-in
  // the first cycle only records ids without announcing them.
  if (!session) {
    show_count(0);
    announced_ids_.clear();
    primed_ = false;
    return;
  }

  auto result = fetch_replies(*client_, app_->config(), *session);
  // A failed fetch changes nothing: the tray keeps its last count and the ids stay, so the next
  // successful cycle compares against the last successful one.
  if (!result) {
    log_failure("reply poll failed", result.error().message);
    return;
  }
  const FetchResult& fetched = result.value();
  show_count(fetched.poll_total);
  // announce sees the previous cycle's ids; afterwards the set holds exactly this cycle's rows, so
  // ids that left the answer are forgotten.
  if (primed_) announce(fetched.rows, announced_ids_);
  announced_ids_.clear();
  for (const ReplyRow& row : fetched.rows) announced_ids_.insert(row.id);
  primed_ = true;
}

void poll_replies(const shell::AppHandle& app, std::stop_token stop) {
  const AppConfig& config = app->config();
  auto client = shell::make_http_client({
      .user_agent = USER_AGENT,
      .timeout = config.poll_request_timeout,
      // 25 rows of a few short texts; far more is a broken or hostile answer.
      .max_body_bytes = REPLY_BODY_LIMIT,
      .trusted_tls_hosts = config.trusted_tls_hosts,
      .trusted_tls_certificate_pem = config.trusted_tls_certificate_pem,
  });
  if (!client) {
    log_failure("could not build http client", client.error().message);
    return;
  }

  ReplyPoller poller(app, std::move(client.value()));
  std::mutex mutex;
  std::condition_variable_any wake;
  // The first cycle runs at once; every cycle, whatever its outcome, is
  // followed by the same pause.
  while (!stop.stop_requested()) {
    poller.run_cycle();
    std::unique_lock lock(mutex);
    // The predicate is always false, so the wait ends only after poll_interval or when stop is
    // requested.
    wake.wait_for(lock, stop, config.poll_interval, [] { return false; });
  }
}

void spawn_reply_poller(const shell::AppHandle& app) {
  (void)spawn_detached("reply poller", [app] { poll_replies(app); });
}

}  // namespace quorvane
