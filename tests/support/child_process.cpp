/*
 * Spawns a program by path with a pipe as standard output, standard error appended to a file, and
 * extra_env placed before this process's environment. line() keeps unread output in pending_ and
 * hands out one line at a time. alive() reaps with WNOHANG and records the wait status,
 * wait_exit() checks alive() every 10 ms, and stop() sends TERM, then KILL after five seconds.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace quorvane::testing {

using namespace std::chrono_literals;

Child::Child(const std::vector<std::string>& argv, const std::string& stderr_path,
             const std::vector<std::string>& extra_env) {
  std::vector<char*> args;
  // The strings stay owned by argv, which outlives the spawn.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_text = extra_env;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  std::vector<char*> env;
  for (auto& entry : env_text) env.push_back(entry.data());
  env.push_back(nullptr);
  int out[2];
  // Close-on-exec keeps both ends out of other children; dup2 in the child gives the stdout copy a
  // descriptor without that flag.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  // On failure pid_ becomes -1, and the pipe is still stored below.
  if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  out_ = out[0];
  ::fcntl(out_, F_SETFL, O_NONBLOCK);
}

Child::~Child() {
  stop();
  if (out_ >= 0) ::close(out_);
}

std::vector<std::string> private_home_env(const std::string& home) {
  return {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config", "XDG_DATA_HOME=" + home + "/data",
          "XDG_CACHE_HOME=" + home + "/cache", "XDG_STATE_HOME=" + home + "/state"};
}

std::optional<std::string> Child::line(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (true) {
    // Buffered lines are handed out before anything more is read.
    if (const size_t end = pending_.find('\n'); end != std::string::npos) {
      std::string text = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return text;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{out_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    // Zero means end of file; a negative result such as EAGAIN loops back to poll.
    if (n == 0) return std::nullopt;
    if (n > 0) pending_.append(buffer, static_cast<size_t>(n));
  }
}

bool Child::alive() {
  if (pid_ <= 0) return false;
  int status = 0;
  // waitpid returns the pid only once the child has ended; the status is kept for exit_status().
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    exit_status_ = status;
    pid_ = -1;
    return false;
  }
  return true;
}

bool Child::wait_exit(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (alive()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

void Child::stop() {
  // alive() reaps a child that has already ended, so no signal is sent to it.
  if (!alive()) return;
  ::kill(pid_, SIGTERM);
  if (wait_exit(5s)) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace quorvane::testing
