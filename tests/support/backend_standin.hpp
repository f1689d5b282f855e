#pragma once
// Runs tests/fixtures/backend_standin.py (the loopback stand-in of the
// backend's REST interface) for one test, and talks to its control API.
#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::testing {

struct BackendStandinOptions {
  std::string anon_key = "standin-anon-key";
  std::vector<std::string> tokens;  // accepted access tokens
  // Serve HTTPS with this certificate and key (PEM files). The control API
  // then speaks TLS too and the helpers below cannot reach it.
  std::optional<std::pair<std::string, std::string>> tls;
};

class BackendStandin {
 public:
  // Starts the stand-in and waits for its port; failures are reported to
  // gtest and leave port() at 0.
  explicit BackendStandin(BackendStandinOptions options = {});
  ~BackendStandin();
  BackendStandin(const BackendStandin&) = delete;
  BackendStandin& operator=(const BackendStandin&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (https with TLS), no trailing "/".
  std::string url() const;

  // A reply row as the stand-in stores it: id, user_id, replied_at and the
  // optional subject, prospect_email, reply_from.
  static nlohmann::json reply(const std::string& id, const std::string& user_id,
                              const std::string& replied_at,
                              const std::string& reply_from = "Ada <ada@example.test>",
                              const std::string& subject = "Re: hello");

  bool add_replies(const std::vector<nlohmann::json>& replies);
  bool clear_replies();
  bool set_tokens(const std::vector<std::string>& tokens, const std::vector<std::string>& expired = {});
  // "none", "hang", "cut", "500", "bad_json" or "huge" (a body without
  // end); count: for this many
  // requests, otherwise until changed.
  bool set_fault(const std::string& fault, std::optional<int> count = std::nullopt);
  bool release_held();
  // Every backend request so far: connection, client_port, method, path,
  // headers (pairs in the order received).
  nlohmann::json requests();
  bool forget_requests();

  // Stops the process now (connections then fail with "refused").
  void stop();

 private:
  std::optional<nlohmann::json> control(const std::string& method, const std::string& name,
                                        const nlohmann::json& body);

  BackendStandinOptions options_;
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int port_ = 0;
};

}  // namespace quorvane::testing
