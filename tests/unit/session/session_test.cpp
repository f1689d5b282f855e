/*
 * Checks the set_session command against a SessionState managed by a RecordingApp. Each argument
 * text in PUSHES is pushed over a slot preloaded with PREVIOUS. Afterwards the slot must equal the
 * row's expectation, or still hold PREVIOUS when the row is rejected. Rejection messages must
 * start with a fixed `invalid args` prefix and must not echo token text. Further tests check the
 * exact wording of four rejections, that a push replaces the whole snapshot, that a call without a
 * managed state fails, and that readers on another thread never see a torn snapshot.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "session/session_state.hpp"
#include "unit/recording_app.hpp"

namespace quorvane {
namespace {

// Loaded into the slot before each PUSHES row. A rejected push must leave exactly this value, and
// no accepted row stores it, so a stray write shows.
const SessionSnapshot PREVIOUS{"previous-token", "previous-user", "2024-01-01T00:00:00.000Z"};

struct PushCase {
  const char* name;
  // The whole argument text handed to set_session, which in some rows is malformed or not JSON at
  // all.
  std::string args;
  // nullopt: rejected, slot keeps PREVIOUS. Otherwise the slot afterwards.
  std::optional<std::optional<SessionSnapshot>> stored;
};

// Expectation that the push succeeds and leaves s in the slot. The outer optional marks success
// and the inner one holds the slot's contents.
std::optional<std::optional<SessionSnapshot>> stores(SessionSnapshot s) {
  return std::optional(std::optional(s));
}
// Expectation that the push succeeds and empties the slot: an engaged outer optional holding a
// disengaged inner one. REJECTED differs because its outer optional is itself empty.
std::optional<std::optional<SessionSnapshot>> empties() {
  return std::optional(std::optional<SessionSnapshot>());
}
// Name for the disengaged outer optional, so rejected rows read as such in the table.
constexpr std::nullopt_t REJECTED = std::nullopt;

const std::vector<PushCase> PUSHES = {
    {"object", R"({"session":{"accessToken":"t","userId":"u","lastSeen":"2024-05-01T10:00:00.000Z"}})",
     stores({"t", "u", "2024-05-01T10:00:00.000Z"})},
    {"object in any order", R"({"session":{"lastSeen":"l","accessToken":"t","userId":"u"}})",
     stores({"t", "u", "l"})},
    {"further member dropped",
     R"({"session":{"accessToken":"t","userId":"u","lastSeen":"l","refresh":{"x":1}}})",
     stores({"t", "u", "l"})},
    {"array of three in field order", R"({"session":["t","u","l"]})", stores({"t", "u", "l"})},
    {"empty texts stored unchanged", R"({"session":{"accessToken":"","userId":"","lastSeen":""}})",
     stores({"", "", ""})},
    {"texts not trimmed or parsed",
     R"({"session":{"accessToken":" t ","userId":"caf\u00e9\n","lastSeen":"soon"}})",
     stores({" t ", "caf\xC3\xA9\n", "soon"})},
    {"null empties", R"({"session":null})", empties()},
    {"absent member empties", R"({})", empties()},
    {"absent member among others empties", R"({"other":[1,2]})", empties()},

    {"lastSeen missing", R"({"session":{"accessToken":"SECRET-TOKEN","userId":"u"}})", REJECTED},
    {"userId a number", R"({"session":{"accessToken":"SECRET-TOKEN","userId":42,"lastSeen":"l"}})", REJECTED},
    {"accessToken a number", R"({"session":{"accessToken":987654321,"userId":"u","lastSeen":"l"}})",
     REJECTED},
    {"accessToken null", R"({"session":{"accessToken":null,"userId":"u","lastSeen":"l"}})", REJECTED},
    {"member twice in session",
     R"({"session":{"accessToken":"SECRET-TOKEN","userId":"u","lastSeen":"l","accessToken":"t2"}})",
     REJECTED},
    {"ignored member twice in session",
     R"({"session":{"accessToken":"SECRET-TOKEN","userId":"u","lastSeen":"l","x":1,"x":2}})", REJECTED},
    {"session twice in argument object",
     R"({"session":null,"session":{"accessToken":"SECRET-TOKEN","userId":"u","lastSeen":"l"}})", REJECTED},
    {"other member twice in argument object", R"({"session":null,"a":1,"a":1})", REJECTED},
    {"array of two", R"({"session":["SECRET-TOKEN","u"]})", REJECTED},
    {"array of four", R"({"session":["SECRET-TOKEN","u","l","x"]})", REJECTED},
    {"array with a number", R"({"session":["SECRET-TOKEN",7,"l"]})", REJECTED},
    {"array with null", R"({"session":["SECRET-TOKEN","u",null]})", REJECTED},
    {"number", R"({"session":5})", REJECTED},
    {"string", R"({"session":"SECRET-TOKEN"})", REJECTED},
    {"boolean", R"({"session":true})", REJECTED},
    {"raw bytes, not JSON", "\x01\x02not json", REJECTED},
    {"empty text", "", REJECTED},
    {"cut off inside the token", R"({"session":{"accessToken":"SECRET-TOK)", REJECTED},
    {"bad literal after the token", R"({"session":{"accessToken":"SECRET-TOKEN","userId":SECRETx}})",
     REJECTED},
    {"trailing garbage", R"({"session":null} x)", REJECTED},
    {"argument not an object", R"(["SECRET-TOKEN","u","l"])", REJECTED},
};

// Each test gets a fresh app whose managed SessionState is the slot set_session writes.
class SetSessionTest : public ::testing::Test {
 protected:
  fakes::RecordingApp app;
  // Registered with the app so set_session can find it. The pointer kept here is what the tests
  // read back through current_session.
  std::shared_ptr<SessionState> state = app.manage(std::make_shared<SessionState>());

  // Sends args as a set_session call from the window labelled main at an https origin. Tests vary
  // only the argument text.
  shell::CommandResult push(const std::string& args) {
    return set_session(app, shell::CommandCall{"set_session", args, "main", "https://app.example.com/"});
  }
};

TEST_F(SetSessionTest, EachFormIsStoredOrRejectedLeavingTheSlotAlone) {
  for (const auto& c : PUSHES) {
    SCOPED_TRACE(c.name);
    // Reset for every row. Otherwise an earlier accepted row would leave its own snapshot and hide
    // a rejection that failed to keep the slot.
    store_session(*state, PREVIOUS);
    auto result = push(c.args);
    if (c.stored) {
      ASSERT_TRUE(result.ok()) << result.error().message;
      // A successful set_session answers with JSON null.
      EXPECT_TRUE(result.value().is_null());
      // *c.stored is the inner optional: a snapshot, or nullopt for an emptied slot.
      EXPECT_EQ(current_session(*state), *c.stored);
    } else {
      ASSERT_FALSE(result.ok());
      const std::string& message = result.error().message;
      // rfind from position 0 succeeds only when the message begins with the prefix.
      EXPECT_EQ(message.rfind("invalid args `session` for command `set_session`: ", 0), 0u) << message;
      // Rejected rows carry token-like text and the numeric token 987654321; neither may leak into
      // the message.
      EXPECT_EQ(message.find("SECRET"), std::string::npos) << message;
      EXPECT_EQ(message.find("987654321"), std::string::npos) << message;
      EXPECT_EQ(current_session(*state), PREVIOUS);
    }
  }
}

// After the shared prefix the message names the missing member, the expected and found kinds, the
// duplicated member, or the array's actual length.
TEST_F(SetSessionTest, RejectionNamesTheProblem) {
  struct {
    std::string args, message;
  } cases[] = {
      {R"({"session":{"accessToken":"t","userId":"u"}})",
       "invalid args `session` for command `set_session`: missing member `lastSeen`"},
      {R"({"session":{"accessToken":"t","userId":1,"lastSeen":"l"}})",
       "invalid args `session` for command `set_session`: member `userId` must be a string, not a number"},
      {R"({"session":{"accessToken":"t","accessToken":"t"}})",
       "invalid args `session` for command `set_session`: duplicate member `accessToken`"},
      {R"({"session":["t","u"]})",
       "invalid args `session` for command `set_session`: expected an array of 3 strings, got 2 elements"},
  };
  for (const auto& c : cases) {
    auto result = push(c.args);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, c.message);
  }
}

// The slot starts empty. Pushing the same array twice is accepted, and a later object push
// replaces all three fields rather than merging with them.
TEST_F(SetSessionTest, EmptyBeforeAnyPushAndReplacedWholeAfterwards) {
  EXPECT_EQ(current_session(*state), std::nullopt);
  ASSERT_TRUE(push(R"({"session":["a","b","c"]})").ok());
  ASSERT_TRUE(push(R"({"session":["a","b","c"]})").ok());
  EXPECT_EQ(current_session(*state), (SessionSnapshot{"a", "b", "c"}));
  ASSERT_TRUE(push(R"({"session":{"accessToken":"d","userId":"e","lastSeen":"f"}})").ok());
  EXPECT_EQ(current_session(*state), (SessionSnapshot{"d", "e", "f"}));
}

// This app manages no SessionState, so set_session has to report an error instead of using a state
// that is not there.
TEST(SetSessionWithoutState, FailsInsteadOfCrashing) {
  fakes::RecordingApp app;
  auto result = set_session(app, shell::CommandCall{"set_session", R"({"session":null})", "main", ""});
  EXPECT_FALSE(result.ok());
}

// A reader on another thread sees whole snapshots only: all three texts of
// one push, never a mix of two.
TEST(SessionStateTest, ConcurrentReadersSeeWholeSnapshots) {
  SessionState state;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) {
      std::string n = std::to_string(i) + std::string(40, 'x');  // beyond the small-string buffer
      // Every seventh push empties the slot, so the reader also meets nullopt between snapshots.
      store_session(state, i % 7 == 0 ? std::nullopt : std::optional(SessionSnapshot{n, n, n}));
    }
    done = true;
  });
  // Reads continuously until the writer finishes, stopping at the first torn snapshot.
  while (!done) {
    auto s = current_session(state);
    // Each push writes the same text into all three fields, so any difference means the read mixed
    // two pushes.
    if (s && (s->accessToken != s->userId || s->userId != s->lastSeen)) {
      ADD_FAILURE() << "torn snapshot";
      break;
    }
  }
  writer.join();
}

}  // namespace
}  // namespace quorvane
