#pragma once
// Everything written to standard error while it lives, so tests can read the
// program's log lines (and prove what never reaches them).
#include <unistd.h>

#include <cstdio>
#include <string>

namespace quorvane::testing {

// How often part occurs in text (occurrences that do not overlap).
inline size_t count_of(const std::string& text, const std::string& part) {
  if (part.empty()) return 0;
  size_t found = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
  return found;
}

class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    std::fclose(file_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string text() const {
    std::fflush(stderr);
    std::string out;
    char buffer[4096];
    ssize_t n = 0;
    for (off_t at = 0; (n = ::pread(::fileno(file_), buffer, sizeof buffer, at)) > 0; at += n) {
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }

  // How often needle occurs in what was written so far.
  size_t count(const std::string& needle) const { return count_of(text(), needle); }

 private:
  std::FILE* file_;
  int saved_ = -1;
};

}  // namespace quorvane::testing
