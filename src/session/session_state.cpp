/*
 * Decodes the session the page sends through set_session and keeps it in SessionState's single
 * lock-guarded slot. decode_session_argument parses strictly, then dispatches to from_object or
 * from_array. set_session stores the result only after decoding succeeds and the state is found,
 * and current_session hands out copies.
 */
#include "session/session_state.hpp"

#include <array>
#include <exception>
#include <utility>

#include "lib/strict_json.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;

constexpr const char* COMMAND = "set_session";
constexpr const char* ARGUMENT = "session";
// This order is the SessionSnapshot member order; both decoders fill texts by this index and build
// the snapshot positionally.
constexpr std::array<const char*, 3> FIELDS = {"accessToken", "userId", "lastSeen"};

Error problem(const std::string& text) { return shell::argument_error(COMMAND, ARGUMENT, text); }

Result<std::optional<SessionSnapshot>> from_object(const json& session) {
  std::array<std::string, 3> texts;
  for (size_t i = 0; i < FIELDS.size(); ++i) {
    auto it = session.find(FIELDS[i]);
    // Every field is required; problem texts name the member and the JSON type but never its
    // value.
    if (it == session.end()) return problem(std::string("missing member `") + FIELDS[i] + "`");
    if (!it->is_string()) {
      return problem(std::string("member `") + FIELDS[i] + "` must be a string, not " +
                     json_type_phrase(*it));
    }
    texts[i] = it->get<std::string>();
  }
  return std::optional(SessionSnapshot{std::move(texts[0]), std::move(texts[1]), std::move(texts[2])});
}

Result<std::optional<SessionSnapshot>> from_array(const json& session) {
  // Any length other than three is rejected before the elements are read, e.g. a two-element array
  // gives "got 2 elements".
  if (session.size() != FIELDS.size()) {
    return problem("expected an array of 3 strings, got " + std::to_string(session.size()) + " elements");
  }
  std::array<std::string, 3> texts;
  for (size_t i = 0; i < FIELDS.size(); ++i) {
    if (!session[i].is_string()) {
      return problem("element " + std::to_string(i) + " (`" + FIELDS[i] + "`) must be a string, not " +
                     json_type_phrase(session[i]));
    }
    texts[i] = session[i].get<std::string>();
  }
  return std::optional(SessionSnapshot{std::move(texts[0]), std::move(texts[1]), std::move(texts[2])});
}

}  // namespace

void SessionState::store(std::optional<SessionSnapshot> value) {
  {
    std::lock_guard lock(mutex_);
    slot_.swap(value);
  }
  // The previous snapshot (now in value) is freed here, outside the lock.
}

std::optional<SessionSnapshot> SessionState::current() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, so callers never share the slot.
  return slot_;
}

void store_session(SessionState& state, std::optional<SessionSnapshot> value) {
  state.store(std::move(value));
}

std::optional<SessionSnapshot> current_session(SessionState& state) { return state.current(); }

Result<std::optional<SessionSnapshot>> decode_session_argument(std::string_view args_json) {
  auto parsed = parse_strict_json(args_json);
  if (!parsed) return problem(parsed.error().message);
  const json& args = parsed.value();
  if (!args.is_object())
    return problem(std::string("expected an argument object, not ") + json_type_phrase(args));

  auto it = args.find(ARGUMENT);
  // Absent and null both mean nobody is signed in and yield an empty optional, which store then
  // puts in the slot.
  if (it == args.end() || it->is_null()) return std::optional<SessionSnapshot>();
  if (it->is_object()) return from_object(*it);
  if (it->is_array()) return from_array(*it);
  return problem(std::string("expected an object, an array of 3 strings or null, not ") +
                 json_type_phrase(*it));
}

shell::CommandResult set_session(shell::App& app, const shell::CommandCall& call) {
  auto decoded = decode_session_argument(call.args_json);
  if (!decoded) return decoded.error();
  SessionState* state = nullptr;
  try {
    // The lookup throws when SessionState was never registered with the app; the throw becomes an
    // error and the slot stays untouched.
    state = &app.state<SessionState>();
  } catch (const std::exception&) {
    return make_error("session state is not registered");
  }
  store_session(*state, std::move(decoded.value()));
  return json(nullptr);
}

}  // namespace quorvane
