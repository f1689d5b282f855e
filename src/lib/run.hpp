#pragma once
// The program's assembly: services, shared state, the command, the handlers
// and the setup step, in the order the program relies on.
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "shell/app.hpp"
#include "shell/builder.hpp"

namespace quorvane {

// The shipped program: the embedded configuration. The arguments are read
// only as addresses to open. Returns the exit code.
int run(int argc, char** argv);

// The same application built from another configuration (tests, demo).
int run_with_config(AppConfig config, std::vector<std::string> args = {});

// Assembles the builder (everything but the build itself).
shell::Builder assemble_application(const AppConfig& config);

// Runs once when the event loop is ready: menu, main window, tray, then the
// optional steps and the background tasks.
Result<void> setup_application(const shell::AppHandle& app);

}  // namespace quorvane
