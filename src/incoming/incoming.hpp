#pragma once
// A later launch of the program, and addresses the desktop asks it to open.
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace quorvane {

// In the running instance: brings the window forward and, when the launch
// carried an address of the product, routes the web app to it.
void on_second_instance(const shell::AppHandle& app, const std::vector<std::string>& args,
                        const std::string& cwd);

// Addresses opened while the program runs; an event with an address that
// does not parse is ignored whole.
void on_deep_link_urls(const shell::AppHandle& app, const std::vector<std::string>& addresses);

// Setup: listens for deep links and routes the addresses the program was
// started with.
void wire_deep_links(const shell::AppHandle& app);

}  // namespace quorvane
