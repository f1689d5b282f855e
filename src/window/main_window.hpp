#pragma once
// The one main window: how it is built, brought back and kept on allowed pages.
#include <memory>
#include <string>

#include "shell/app.hpp"

namespace quorvane {

inline constexpr const char* MAIN_WINDOW_LABEL = "main";

// Builds the main window on the start page; it comes up shown and focused.
Result<std::shared_ptr<shell::Window>> build_main_window(const shell::AppHandle& app);

// Brings the main window forward, or builds a new one if it is gone.
void show_main_window(const shell::AppHandle& app);

// Unminimize, show, focus; a failing step does not stop the next.
void bring_to_front(shell::Window& window);

// Hands the address to the system's default handler; logs a failure.
void open_externally(shell::App& app, const std::string& address);
// The log line of an address the system could not open (also when the
// default handler reports it after it started).
void log_open_failure(const std::string& address, const std::string& error);

// The navigation hook of the main window: true lets the navigation proceed.
bool handle_navigation(shell::App& app, const shell::NavigationRequest& request);

// Cancels the close of the main window and hides it instead.
void handle_window_event(shell::Window& window, shell::WindowEvent& event);

}  // namespace quorvane
