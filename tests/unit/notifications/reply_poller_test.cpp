// The reply poller's query and cycle, against a scripted HTTP client.
#include "notifications/reply_poller.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "session/session_state.hpp"
#include "support/stderr_capture.hpp"
#include "unit/recording_app.hpp"

using quorvane::testing::StderrCapture;

namespace quorvane {
namespace {

using shell::HttpHeaders;
using shell::HttpResponse;

// A long key and a token with distinctive text let the redaction tests search failure messages for
// either one verbatim.
const std::string ANON_KEY = "anon-key-" + std::string(199, 'k');
const std::string TOKEN = "eyJhbGciOiJIUzI1NiJ9.token-of-the-user.signature";

// One recorded request: the exact URL and the headers in the order they were sent.
struct Call {
  std::string url;
  HttpHeaders headers;
};

// Hands out queued answers first in, first out, and records every request, including requests made
// after the queue runs dry.
class ScriptedClient : public shell::HttpClient {
 public:
  std::deque<Result<HttpResponse>> answers;
  std::vector<Call> calls;

  Result<HttpResponse> get(const std::string& url, const HttpHeaders& headers) override {
    calls.push_back({url, headers});
    // An empty queue gives an error instead of a response, so an unplanned extra request shows up
    // as a failure.
    if (answers.empty()) return make_error("no answer scripted");
    // The answer is copied before pop_front, so the returned value does not refer to the removed
    // element.
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// The raw and UTF-8 bodies get the same text. Content-Range stays absent unless given, and the
// reason phrase defaults to 'OK'.
HttpResponse answer(int status, const std::string& body,
                    std::optional<std::string> content_range = std::nullopt,
                    const std::string& reason = "OK") {
  HttpResponse response;
  response.status = status;
  response.reason_phrase = reason;
  response.content_range = std::move(content_range);
  response.body_raw = body;
  response.body_utf8 = body;
  return response;
}

// Each row has every selected member, a null prospect_email and a reply_from of the form 'Sender
// <id> <...>'. As a result, sender_label yields 'Sender <id>', and the subject 'About <id>'
// becomes the notification body.
std::string rows_json(const std::vector<std::string>& ids) {
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& id : ids) {
    rows.push_back({{"id", id},
                    {"subject", "About " + id},
                    {"replied_at", "2024-05-02T00:00:00Z"},
                    {"prospect_email", nullptr},
                    {"reply_from", "Sender " + id + " <" + id + "@example.test>"}});
  }
  return rows.dump();
}

// Only the product name, backend URL and anon key are set; every other field keeps AppConfig's
// default.
AppConfig test_config() {
  AppConfig config;
  config.product_name = "Quorvane";
  config.backend_url = "https://backend.test";
  config.backend_anon_key = ANON_KEY;
  return config;
}

// The snapshot fields go in the order token, user, last-seen marker.
SessionSnapshot session_of(const std::string& user, const std::string& token = TOKEN,
                           const std::string& last_seen = "2024-05-01T10:00:00.000Z") {
  return {token, user, last_seen};
}

// ---- the query ------------------------------------------------------------

TEST(FetchReplies, SendsTheQueryWithItsHeadersInOrder) {
  // Exactly three headers must be sent, in this order: apikey with the anon key, Authorization
  // with 'Bearer ' plus the session token, and Prefer: count=exact. The user's space and the
  // marker's '+' and ':' must arrive percent-encoded.
  ScriptedClient client;
  client.answers.push_back(answer(200, "[]", "*/0"));
  auto result =
      fetch_replies(client, test_config(), session_of("user 1", TOKEN, "2024-05-01T10:00:00+02:00"));
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_EQ(client.calls.size(), 1u);
  EXPECT_EQ(
      client.calls[0].url,
      "https://backend.test/rest/v1/outreach_messages?select=id,subject,replied_at,prospect_email,reply_from"
      "&user_id=eq.user%201&replied_at=gt.2024-05-01T10%3A00%3A00%2B02%3A00&order=replied_at.desc&limit=25");
  const HttpHeaders expected = {
      {"apikey", ANON_KEY}, {"Authorization", "Bearer " + TOKEN}, {"Prefer", "count=exact"}};
  EXPECT_EQ(client.calls[0].headers, expected);
}

// Empty session texts are not rejected: the filters end in a bare 'eq.' and 'gt.', and
// Authorization is 'Bearer ' with nothing after it. headers[1] is Authorization, by the order
// checked above.
TEST(FetchReplies, SendsEmptySessionTextsAsTheyAre) {
  ScriptedClient client;
  client.answers.push_back(answer(200, "[]"));
  ASSERT_TRUE(fetch_replies(client, test_config(), session_of("", "", "")).ok());
  EXPECT_EQ(
      client.calls[0].url,
      "https://backend.test/rest/v1/outreach_messages?select=id,subject,replied_at,prospect_email,reply_from"
      "&user_id=eq.&replied_at=gt.&order=replied_at.desc&limit=25");
  EXPECT_EQ(client.calls[0].headers[1].second, "Bearer ");
}

// Each case scripts one answer and checks either the row count and poll_total or the failure text.
// The 304, 401, 404 and 500 answers fail with 'status reason: body', with the body cut to 300
// characters, or empty when it could not be read. For 200 answers, an unreadable body fails with
// the read error and undecodable rows fail with a decoding message. Transport errors pass through
// unchanged. A Content-Range with an invisible byte is ignored, so the total falls back to the row
// count.
TEST(FetchReplies, ReadsRowsAndTotalOrFailsWithTheRightText) {
  const std::string long_body = [] {
    std::string body;
    for (int i = 0; i < 500; ++i) body += "é€";  // 1000 characters of 2 and 3 bytes
    return body;
  }();
  std::string first_300;
  // 150 pairs are 300 characters, the expected cut of the 1000-character body.
  for (int i = 0; i < 150; ++i) first_300 += "é€";

  std::vector<std::string> twenty_five;
  for (int i = 0; i < 25; ++i) twenty_five.push_back("r" + std::to_string(i));

  struct Case {
    const char* name;
    Result<HttpResponse> response;
    std::optional<size_t> rows;  // nullopt: the fetch fails
    int64_t total = 0;
    std::string error = {};        // exact failure text
    std::string error_start = {};  // or its beginning
  };
  // Marks the body as unreadable but leaves the scripted text in place, to show that text is not
  // used.
  auto with_body_error = [](HttpResponse r) {
    r.body_error = "connection closed";
    return r;
  };
  const std::vector<Case> cases = {
      {"exact count beyond the page", answer(206, rows_json(twenty_five), "0-24/57"), 25, 57},
      {"no match", answer(200, "[]", "*/0"), 0, 0},
      {"unknown total falls back to rows", answer(200, rows_json({"a", "b", "c", "d", "e"}), "0-4/*"), 5, 5},
      {"no content range", answer(200, rows_json({"a", "b", "c", "d", "e", "f", "g"})), 7, 7},
      {"invisible byte in content range", answer(200, rows_json({"a", "b"}), "0-1\x01/9"), 2, 2},
      {"row without subject or with null subject", answer(200, R"([{"id":"a"},{"id":"b","subject":null}])"),
       2, 2},
      {"401 with its body",
       answer(401, R"({"code":"PGRST303","details":null,"hint":null,"message":"JWT expired"})", std::nullopt,
              "Unauthorized"),
       std::nullopt, 0,
       R"(401 Unauthorized: {"code":"PGRST303","details":null,"hint":null,"message":"JWT expired"})"},
      {"error body cut after 300 characters", answer(404, long_body, std::nullopt, "Not Found"), std::nullopt,
       0, "404 Not Found: " + first_300},
      {"unreadable error body counts as empty",
       with_body_error(answer(500, "partial", std::nullopt, "Internal Server Error")), std::nullopt, 0,
       "500 Internal Server Error: "},
      {"a 3xx that was not followed is an error", answer(304, "", std::nullopt, "Not Modified"), std::nullopt,
       0, "304 Not Modified: "},
      {"unreadable success body", with_body_error(answer(200, "[{\"id\"")), std::nullopt, 0,
       "error reading response body: connection closed"},
      {"body is not JSON", answer(200, "<html>"), std::nullopt, 0, "", "error decoding response body"},
      {"row without id", answer(200, R"([{"id":"a"},{"subject":"x"}])"), std::nullopt, 0, "",
       "error decoding response body"},
      {"member given twice", answer(200, R"([{"id":"a","id":"b"}])"), std::nullopt, 0, "",
       "error decoding response body"},
      {"transport failure", make_error("Could not connect to backend.test: Connection refused"), std::nullopt,
       0, "Could not connect to backend.test: Connection refused"},
  };
  // A fresh client for each case, so leftover answers or calls cannot carry over between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedClient client;
    client.answers.push_back(c.response);
    auto result = fetch_replies(client, test_config(), session_of("u1"));
    if (c.rows) {
      ASSERT_TRUE(result.ok()) << result.error().message;
      EXPECT_EQ(result.value().rows.size(), *c.rows);
      EXPECT_EQ(result.value().poll_total, c.total);
    } else {
      ASSERT_FALSE(result.ok());
      // A case sets either the exact text or only its start, because decoding messages add detail
      // not fixed here.
      if (!c.error.empty()) {
        EXPECT_EQ(result.error().message, c.error);
      }
      if (!c.error_start.empty()) {
        EXPECT_EQ(result.error().message.rfind(c.error_start, 0), 0u) << result.error().message;
      }
    }
  }
}

// Rows keep the answer's order, and object rows and four-entry array rows can be mixed. replied_at
// is requested but not kept in ReplyRow.
TEST(FetchReplies, KeepsRowsInAnswerOrderWithTheirFields) {
  ScriptedClient client;
  client.answers.push_back(answer(
      200,
      R"([{"id":"new","subject":"Hi","replied_at":"x","prospect_email":"p@x.test","reply_from":"P <p@x.test>"},)"
      R"(["old",null,null,"Q"]])"));
  auto result = fetch_replies(client, test_config(), session_of("u1"));
  ASSERT_TRUE(result.ok()) << result.error().message;
  const std::vector<ReplyRow> expected = {{"new", "Hi", "p@x.test", "P <p@x.test>"},
                                          {"old", std::nullopt, std::nullopt, "Q"}};
  EXPECT_EQ(result.value().rows, expected);
}

// Every occurrence of the token becomes '[redacted]', and scanning resumes after each replacement.
// That is why a token equal to 'redacted', which the mark itself contains, still gives one mark
// per occurrence and the redaction ends.
TEST(FetchReplies, RedactingATokenThatLooksLikeTheMarkEnds) {
  ScriptedClient client;
  client.answers.push_back(make_error("echo: redacted and redacted"));
  auto result = fetch_replies(client, test_config(), session_of("u1", "redacted"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "echo: [redacted] and [redacted]");
}

// Both failure paths, an error status whose body echoes the credentials and a transport error that
// names them, must carry neither the token nor the anon key, and must show '[redacted]' instead.
TEST(FetchReplies, FailureTextNeverCarriesTheTokenOrTheKey) {
  const std::vector<Result<HttpResponse>> answers = {
      answer(401, "rejected Authorization: Bearer " + TOKEN + " with apikey " + ANON_KEY, std::nullopt,
             "Unauthorized"),
      make_error("proxy said: " + TOKEN + "/" + ANON_KEY),
  };
  for (const auto& a : answers) {
    ScriptedClient client;
    client.answers.push_back(a);
    auto result = fetch_replies(client, test_config(), session_of("u1"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message.find(TOKEN), std::string::npos) << result.error().message;
    EXPECT_EQ(result.error().message.find(ANON_KEY), std::string::npos) << result.error().message;
    EXPECT_NE(result.error().message.find("[redacted]"), std::string::npos) << result.error().message;
  }
}

// ---- the cycle ------------------------------------------------------------

class ReplyPollerCycle : public ::testing::Test {
 protected:
  // The poller takes the app and sole ownership of the client. The raw pointer kept here is valid
  // while poller lives. show_count is replaced so every count the poller would display is
  // recorded. Sessions stored in sessions are the ones the poller reads, as the cycle tests rely
  // on.
  void SetUp() override {
    app = std::make_shared<fakes::RecordingApp>(test_config());
    sessions = app->manage(std::make_shared<SessionState>());
    auto owned = std::make_unique<ScriptedClient>();
    client = owned.get();
    poller = std::make_unique<ReplyPoller>(app, std::move(owned));
    poller->show_count = [this](int64_t count) { shown_counts.push_back(count); };
  }

  // Titles of everything shown so far, in order, across all cycles.
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& shown : app->shown) out.push_back(shown.title);
    return out;
  }

  std::shared_ptr<fakes::RecordingApp> app;
  std::shared_ptr<SessionState> sessions;
  ScriptedClient* client = nullptr;
  std::unique_ptr<ReplyPoller> poller;
  std::vector<int64_t> shown_counts;
};

// With no stored session, each cycle reports 0, makes no request and leaves the poller unprimed.
TEST_F(ReplyPollerCycle, WithoutSessionShowsZeroAndSendsNothing) {
  poller->run_cycle();
  poller->run_cycle();
  EXPECT_EQ(shown_counts, (std::vector<int64_t>{0, 0}));
  EXPECT_TRUE(client->calls.empty());
  EXPECT_FALSE(poller->primed());
}

// The first success only primes the poller: it records the returned ids and shows the total
// without notifying. Later successes announce ids the previous success did not return, and the
// count comes from Content-Range. A failed fetch shows no count, keeps the primed state and the
// announced ids, and writes one stderr line with the failure text.
TEST_F(ReplyPollerCycle, AnnouncesOnlyWhatThePreviousSuccessDidNotReturn) {
  StderrCapture capture;
  store_session(*sessions, session_of("u1"));

  // First success: the count, no announcement.
  client->answers.push_back(answer(200, rows_json({"c", "b", "a"}), "0-2/3"));
  poller->run_cycle();
  EXPECT_EQ(shown_counts, (std::vector<int64_t>{3}));
  EXPECT_TRUE(app->shown.empty());
  EXPECT_TRUE(poller->primed());

  // A fourth reply: only it is announced.
  client->answers.push_back(answer(200, rows_json({"d", "c", "b", "a"}), "0-3/4"));
  poller->run_cycle();
  EXPECT_EQ(shown_counts.back(), 4);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Reply from Sender d"}));
  EXPECT_EQ(app->shown[0].body, "About d");

  // A failure changes nothing, and is logged once.
  client->answers.push_back(answer(401, R"({"message":"JWT expired"})", std::nullopt, "Unauthorized"));
  poller->run_cycle();
  // Still two counts: the failed cycle reported none.
  EXPECT_EQ(shown_counts.size(), 2u);
  EXPECT_TRUE(poller->primed());
  EXPECT_EQ(poller->announced_ids(), (std::set<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(capture.text(),
            "[quorvane] reply poll failed: 401 Unauthorized: {\"message\":\"JWT expired\"}\n");

  // Still primed after the failure: the next new reply is announced.
  client->answers.push_back(answer(200, rows_json({"e", "d", "c", "b", "a"}), "0-4/5"));
  poller->run_cycle();
  EXPECT_EQ(shown_counts.back(), 5);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Reply from Sender d", "Reply from Sender e"}));
}

// Storing no session shows 0 and clears the announced ids and the primed flag, without a request.
// The first success after signing in again therefore only primes, and announces nothing.
TEST_F(ReplyPollerCycle, SignOutResetsSoTheNextSignInAnnouncesNothing) {
  store_session(*sessions, session_of("u1"));
  client->answers.push_back(answer(200, rows_json({"a"}), "0-0/1"));
  poller->run_cycle();

  store_session(*sessions, std::nullopt);
  poller->run_cycle();
  EXPECT_EQ(shown_counts.back(), 0);
  EXPECT_FALSE(poller->primed());
  EXPECT_TRUE(poller->announced_ids().empty());
  EXPECT_EQ(client->calls.size(), 1u);

  store_session(*sessions, session_of("u1"));
  client->answers.push_back(answer(200, rows_json({"c", "b", "a"}), "0-2/3"));
  poller->run_cycle();
  EXPECT_EQ(shown_counts, (std::vector<int64_t>{1, 0, 3}));
  EXPECT_TRUE(app->shown.empty());
}

// Replacing one user's session with another's, with no empty cycle between, leaves the poller
// primed. Bob's rows were not in alice's last answer, so both are announced, and the request uses
// bob's id and token.
TEST_F(ReplyPollerCycle, UserSwitchWithoutEmptyCycleAnnouncesTheNewUsersReplies) {
  store_session(*sessions, session_of("alice"));
  client->answers.push_back(answer(200, rows_json({"a1"}), "0-0/1"));
  poller->run_cycle();

  store_session(*sessions, session_of("bob", "token-of-bob-0123456789"));
  client->answers.push_back(answer(200, rows_json({"b2", "b1"}), "0-1/2"));
  poller->run_cycle();
  // The trailing '&' makes the match end exactly at the end of the user value.
  EXPECT_NE(client->calls[1].url.find("user_id=eq.bob&"), std::string::npos);
  EXPECT_EQ(client->calls[1].headers[1].second, "Bearer token-of-bob-0123456789");
  EXPECT_EQ(titles(), (std::vector<std::string>{"Reply from Sender b2", "Reply from Sender b1"}));
}

// Each success replaces the announced ids instead of adding to them. An empty answer empties the
// set while the poller stays primed, so a row that reappears later is announced a second time.
TEST_F(ReplyPollerCycle, SeenInboxEmptiesAnnouncedAndLaterRepliesAreAnnounced) {
  store_session(*sessions, session_of("u1"));
  client->answers.push_back(answer(200, rows_json({"b", "a"}), "0-1/2"));
  poller->run_cycle();

  // Marker moved past everything.
  store_session(*sessions, session_of("u1", TOKEN, "2024-06-01T00:00:00Z"));
  client->answers.push_back(answer(200, "[]", "*/0"));
  poller->run_cycle();
  EXPECT_EQ(shown_counts.back(), 0);
  EXPECT_TRUE(poller->announced_ids().empty());
  EXPECT_TRUE(poller->primed());

  // A reply that came back into the answer is announced again.
  client->answers.push_back(answer(200, rows_json({"a"}), "0-0/1"));
  poller->run_cycle();
  EXPECT_EQ(titles(), (std::vector<std::string>{"Reply from Sender a"}));
}

// Announcing follows ids, not the total: the same rows with a total of 41 instead of 40 update the
// count but show nothing.
TEST_F(ReplyPollerCycle, SameRowsWithAHigherTotalAnnounceNothing) {
  store_session(*sessions, session_of("u1"));
  client->answers.push_back(answer(200, rows_json({"b", "a"}), "0-1/40"));
  poller->run_cycle();
  client->answers.push_back(answer(200, rows_json({"b", "a"}), "0-1/41"));
  poller->run_cycle();
  EXPECT_EQ(shown_counts, (std::vector<int64_t>{40, 41}));
  EXPECT_TRUE(app->shown.empty());
}

// The empty first answer primes the poller. Then 25 new rows, the page limit, give one summary,
// while the count shows the Content-Range total of 90 rather than 25.
TEST_F(ReplyPollerCycle, ManyNewRepliesGiveOneSummary) {
  store_session(*sessions, session_of("u1"));
  client->answers.push_back(answer(200, "[]", "*/0"));
  poller->run_cycle();
  std::vector<std::string> ids;
  for (int i = 0; i < 25; ++i) ids.push_back("r" + std::to_string(i));
  client->answers.push_back(answer(200, rows_json(ids), "0-24/90"));
  poller->run_cycle();
  EXPECT_EQ(shown_counts.back(), 90);
  ASSERT_EQ(app->shown.size(), 1u);
  EXPECT_EQ(app->shown[0].title, "25 new replies");
}

// ---- the worker -------------------------------------------------------------

TEST(PollReplies, EndsWithALogLineWhenTheClientCannotBeBuilt) {
  // A trusted TLS host paired with an unparsable certificate makes building the client fail.
  // poll_replies must then write exactly one line, starting with the fixed prefix, and return.
  AppConfig config = test_config();
  config.trusted_tls_hosts = {"localhost"};
  config.trusted_tls_certificate_pem = "not a certificate";
  auto app = std::make_shared<fakes::RecordingApp>(config);
  auto sessions = app->manage(std::make_shared<SessionState>());
  store_session(*sessions, session_of("u1"));

  StderrCapture capture;
  poll_replies(app);  // returns instead of cycling
  const std::string text = capture.text();
  EXPECT_EQ(text.rfind("[quorvane] could not build http client: ", 0), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

}  // namespace
}  // namespace quorvane
