#pragma once
#include <optional>
#include <string>

namespace quorvane::shell {

// The directory of our web extension for the running program, most likely
// place first: where it is installed relative to the program, then beside the
// program and one level up (the build tree, where the tests live in a
// subdirectory). nullopt when none holds it.
std::optional<std::string> find_web_extension_dir();

}  // namespace quorvane::shell
