#pragma once
// The signed-in user's session as the page pushes it through `set_session`,
// kept in memory only. The reply poller copies it once per cycle.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.hpp"
#include "shell/app.hpp"

namespace quorvane {

// Three opaque texts, named as on the wire. Never logged, never parsed.
struct SessionSnapshot {
  std::string accessToken;
  std::string userId;
  std::string lastSeen;

  bool operator==(const SessionSnapshot&) const = default;
};

// One lock-guarded slot: nothing, or the latest snapshot.
//
// A holder that fails while holding the lock cannot leave it "broken" here:
// std::mutex has no poisoned state, and the slot is only ever replaced or
// copied whole under the lock, so no half-written value can be observed.
// The dropped-value / report-nothing branch for a broken lock therefore has
// no counterpart in this code.
class SessionState {
 public:
  void store(std::optional<SessionSnapshot> value);
  std::optional<SessionSnapshot> current() const;

 private:
  mutable std::mutex mutex_;
  std::optional<SessionSnapshot> slot_;
};

// Replaces the slot's content, even with an equal value.
void store_session(SessionState& state, std::optional<SessionSnapshot> value);

// A copy of the slot's content.
std::optional<SessionSnapshot> current_session(SessionState& state);

// Decodes the member `session` of the command's argument object. Accepted:
// null or absent (nobody signed in), an object with the three string members
// (others ignored), or an array of exactly three strings in field order.
// Everything else, including any member given twice anywhere in the
// argument text, is an argument error. Error texts never contain the values.
Result<std::optional<SessionSnapshot>> decode_session_argument(std::string_view args_json);

// The page-callable command: decodes, stores into the app's SessionState and
// answers null. A rejected call leaves the slot as it was.
shell::CommandResult set_session(shell::App& app, const shell::CommandCall& call);

}  // namespace quorvane
