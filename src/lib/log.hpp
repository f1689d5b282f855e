#pragma once
// Log lines go to standard error, one line each: "[quorvane] what failed: why".
#include <string_view>

namespace quorvane {

// Writes "[quorvane] <what>: <detail>\n" as one write, so lines from several
// threads never interleave.
void log_failure(std::string_view what, std::string_view detail);

// Writes "[quorvane] <line>\n".
void log_line(std::string_view line);

}  // namespace quorvane
