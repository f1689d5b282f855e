#pragma once
// The background worker that asks the backend for the signed-in user's new
// replies, shows their number on the tray and announces the new ones.
//
// It runs on a thread of its own (not on the event loop): requests block
// that thread only, and the shell carries the tray and notification calls
// over to the event-loop thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "lib/result.hpp"
#include "notifications/replies.hpp"
#include "session/session_state.hpp"
#include "shell/app.hpp"
#include "shell/http_client.hpp"

namespace quorvane {

inline constexpr const char* USER_AGENT = "Quorvane-Desktop";

struct FetchResult {
  std::vector<ReplyRow> rows;  // newest first, as answered
  int64_t poll_total = 0;      // the backend's exact count, or the number of rows
};

// One query for the session's replies newer than its marker. The failure
// text never holds the access token or the anonymous key.
Result<FetchResult> fetch_replies(shell::HttpClient& client, const AppConfig& config,
                                  const SessionSnapshot& session);

class ReplyPoller {
 public:
  using ShowCount = std::function<void(int64_t count)>;
  using Announce =
      std::function<void(const std::vector<ReplyRow>& rows, const std::set<std::string>& announced)>;

  ReplyPoller(shell::AppHandle app, std::unique_ptr<shell::HttpClient> client);

  // One poll cycle: read the session, query, show the count, announce.
  void run_cycle();

  bool primed() const { return primed_; }
  const std::set<std::string>& announced_ids() const { return announced_ids_; }

  // Where a cycle's outcome goes: update_tray and notify_new_replies unless
  // replaced (tests).
  ShowCount show_count;
  Announce announce;

 private:
  shell::AppHandle app_;
  std::unique_ptr<shell::HttpClient> client_;
  std::set<std::string> announced_ids_;
  bool primed_ = false;
};

// The worker's body: builds the client, then cycles every poll interval.
// Returns only when the client cannot be built, or when stop is requested
// (the shipped program never requests it).
void poll_replies(const shell::AppHandle& app, std::stop_token stop = {});

// Starts poll_replies on a detached thread holding its own copy of the
// handle, and returns at once.
void spawn_reply_poller(const shell::AppHandle& app);

}  // namespace quorvane
