#pragma once
#include <optional>
#include <string>
#include <vector>

namespace quorvane::shell {

// The directories where our web extension may sit, most likely first: its
// installed place relative to the program, then beside the program and one
// level up (the build tree, where the tests live in a subdirectory).
std::vector<std::string> web_extension_dir_candidates(const std::string& program_dir,
                                                      const std::string& installed_relative_dir);

// The first candidate that holds the extension, for the running program.
std::optional<std::string> find_web_extension_dir();

}  // namespace quorvane::shell
