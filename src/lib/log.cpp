/*
 * Formats log lines with the program's prefix and writes them straight to standard error, without
 * a buffer.
 */
#include "lib/log.hpp"

#include <unistd.h>

#include <string>

namespace quorvane {

namespace {
void write_all(const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  // write may take fewer bytes than asked, so the loop resumes where it stopped; an error or a
  // zero return drops the rest of the line.
  while (left > 0) {
    ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written <= 0) return;
    data += written;
    left -= static_cast<size_t>(written);
  }
}
}  // namespace

void log_line(std::string_view line) {
  std::string text = "[quorvane] ";
  text.append(line);
  text.push_back('\n');
  write_all(text);
}

void log_failure(std::string_view what, std::string_view detail) {
  std::string text(what);
  text.append(": ");
  text.append(detail);
  log_line(text);
}

}  // namespace quorvane
