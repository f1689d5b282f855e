#include "support/backend_standin.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char** environ;

namespace quorvane::testing {

namespace {

constexpr const char* PYTHON = "/usr/bin/python3";
const std::string SCRIPT = std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/backend_standin.py";

// Reads one line from fd within the deadline.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds deadline) {
  // Reads one byte per call, so nothing written after the newline is taken from the pipe.
  const auto until = std::chrono::steady_clock::now() + deadline;
  std::string line;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // The time left is worked out again on each pass and becomes poll's timeout, so the whole line
    // shares one deadline.
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    // A poll timeout or error goes back to the top, where the deadline check ends the loop.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char c;
    const ssize_t n = ::read(fd, &c, 1);
    // End of file, once the child has closed its output, or a read error gives nullopt.
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    line.push_back(c);
  }
}

bool send_all(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // send may write only part of the data, hence the loop; MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE.
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

BackendStandin::BackendStandin(BackendStandinOptions options) : options_(std::move(options)) {
  // The real port is read from the script's PORT line below. Tokens {"a", "b"} add "--token a
  // --token b".
  std::vector<std::string> args = {PYTHON, SCRIPT, "--port", "0", "--anon-key", options_.anon_key};
  for (const auto& token : options_.tokens) {
    args.push_back("--token");
    args.push_back(token);
  }
  if (options_.tls) {
    args.push_back("--tls");
    args.push_back(options_.tls->first);
    args.push_back(options_.tls->second);
  }
  std::vector<char*> argv;
  // The pointers point into args, which outlives the posix_spawn call.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int out[2];
  if (::pipe(out) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child the pipe's write end becomes standard output and both original ends are closed.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  // PYTHON is used as a path, not searched for. posix_spawn returns an error number instead of
  // setting errno, hence strerror(spawned).
  const int spawned = posix_spawn(&pid_, PYTHON, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // Kept even when the spawn fails, so the destructor still closes it.
  stdout_fd_ = out[0];
  if (spawned != 0) {
    // A pid of -1 makes stop() do nothing.
    pid_ = -1;
    ADD_FAILURE() << "could not start the backend stand-in: " << std::strerror(spawned);
    return;
  }
  const auto line = read_line(stdout_fd_, std::chrono::seconds(20));
  // rfind at position 0 tests for the "PORT " prefix.
  if (!line || line->rfind("PORT ", 0) != 0) {
    ADD_FAILURE() << "the backend stand-in did not report its port";
    return;
  }
  // "PORT 41234" gives 41234. On every earlier return port_ stays 0.
  port_ = std::stoi(line->substr(5));
}

BackendStandin::~BackendStandin() {
  stop();
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

void BackendStandin::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string BackendStandin::url() const {
  return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

nlohmann::json BackendStandin::reply(const std::string& id, const std::string& user_id,
                                     const std::string& replied_at, const std::string& reply_from,
                                     const std::string& subject) {
  // prospect_email is always null in rows built here.
  return {{"id", id},
          {"user_id", user_id},
          {"replied_at", replied_at},
          {"reply_from", reply_from},
          {"subject", subject},
          {"prospect_email", nullptr}};
}

std::optional<nlohmann::json> BackendStandin::control(const std::string& method, const std::string& name,
                                                      const nlohmann::json& body) {
  // Each call opens a new connection.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return std::nullopt;
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // A failed connect leaves answer empty, which ends in the failure branch below.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string payload = body.dump();
    // "Connection: close" makes the server close after its reply, so the receive loop ends at end
    // of file. Example: "POST /__control/clear HTTP/1.1".
    const std::string request =
        method + " /__control/" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(payload.size()) +
        "\r\nConnection: close\r\n\r\n" + payload;
    if (send_all(fd, request)) {
      char buffer[65536];
      ssize_t n;
      while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  // The body begins after the first blank line.
  const size_t split = answer.find("\r\n\r\n");
  // Only a status line beginning "HTTP/1.1 200" counts as success.
  if (answer.rfind("HTTP/1.1 200", 0) != 0 || split == std::string::npos) {
    ADD_FAILURE() << "control " << name << " failed: " << answer.substr(0, 200);
    return std::nullopt;
  }
  // Parsing without exceptions turns an unparsable body into a discarded value, which still counts
  // as an answer.
  return nlohmann::json::parse(answer.substr(split + 4), nullptr, false);
}

bool BackendStandin::add_replies(const std::vector<nlohmann::json>& replies) {
  nlohmann::json body = nlohmann::json::object();
  body["replies"] = replies;
  return control("POST", "replies", body).has_value();
}

bool BackendStandin::clear_replies() {
  return control("POST", "clear", nlohmann::json::object()).has_value();
}

bool BackendStandin::set_tokens(const std::vector<std::string>& tokens,
                                const std::vector<std::string>& expired) {
  // Example body: {"tokens": ["t1"], "expired": []}.
  return control("POST", "tokens", {{"tokens", tokens}, {"expired", expired}}).has_value();
}

bool BackendStandin::set_fault(const std::string& fault, std::optional<int> count) {
  nlohmann::json body = {{"fault", fault}};
  // With no count the key is omitted.
  if (count) body["count"] = *count;
  return control("POST", "fault", body).has_value();
}

bool BackendStandin::release_held() {
  return control("POST", "release", nlohmann::json::object()).has_value();
}

nlohmann::json BackendStandin::requests() {
  auto answer = control("GET", "requests", nlohmann::json::object());
  // A failed call or an answer without "requests" gives an empty array.
  if (!answer || !answer->contains("requests")) return nlohmann::json::array();
  return (*answer)["requests"];
}

bool BackendStandin::forget_requests() {
  return control("POST", "forget", nlohmann::json::object()).has_value();
}

}  // namespace quorvane::testing
