#pragma once
// Running a helper program (a desktop tool, a second launch) from a test
// while the event loop keeps turning, so the program under test answers it.
#include <map>
#include <string>
#include <vector>

namespace quorvane::testing {

// Starts argv (argv[0] looked up in PATH) with env laid over this process's
// environment. With wait, returns whether it ended with status 0 within
// 30 s; without, whether it started.
bool run_command(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                 bool wait = true);

}  // namespace quorvane::testing
