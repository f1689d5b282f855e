#pragma once
// A child process for tests that run whole programs: its standard output on
// a pipe, read line by line with a deadline, its standard error appended to
// a file, and variables laid over this process's environment.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::testing {

// HOME and the XDG folders inside home, for a program that must not touch
// the user's own (entries for Child's extra_env).
std::vector<std::string> private_home_env(const std::string& home);

class Child {
 public:
  // argv[0] is a program path. extra_env entries ("NAME=value") come before
  // this process's own, so they win.
  Child(const std::vector<std::string>& argv, const std::string& stderr_path,
        const std::vector<std::string>& extra_env = {});
  ~Child();  // stops it (TERM, then KILL)
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line of standard output; nullopt at its end or after the deadline.
  std::optional<std::string> line(std::chrono::milliseconds deadline = std::chrono::seconds(20));

  // Still running; reaps it once it has ended.
  bool alive();
  // The wait status once it has ended.
  std::optional<int> exit_status() const { return exit_status_; }
  // Waits for the end, up to the deadline.
  bool wait_exit(std::chrono::milliseconds deadline);
  pid_t pid() const { return pid_; }

  void stop();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;  // read past the last line handed out
  std::optional<int> exit_status_;
};

}  // namespace quorvane::testing
