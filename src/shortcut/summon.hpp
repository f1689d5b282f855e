#pragma once
// The system-wide shortcut that brings the main window forward from anywhere.
#include "shell/app.hpp"
#include "shell/shortcut.hpp"

namespace quorvane {

// Super+Shift and the key in the position of A, whatever letter it types.
inline const shell::Shortcut SUMMON_SHORTCUT{shell::Shortcut::Super | shell::Shortcut::Shift, "KeyA"};

// Registers SUMMON_SHORTCUT with the global-shortcut service; a failure is
// logged and the program goes on without the shortcut.
void register_summon_shortcut(const shell::AppHandle& app);

// The application-wide shortcut handler: a press of SUMMON_SHORTCUT shows
// the main window; releases and other shortcuts do nothing.
void on_global_shortcut(const shell::AppHandle& app, const shell::Shortcut& shortcut,
                        shell::ShortcutState state);

}  // namespace quorvane
