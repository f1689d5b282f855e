#pragma once
// Which addresses may load inside the main window. Everything outside the
// shell's own content, local development servers over http and the allowed
// https domains goes to the system's default handler instead.
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "shell/app.hpp"

namespace quorvane {

enum class NavigationAction {
  Allow,           // let the web view load it
  OpenExternally,  // hand the unchanged address to the opener, then cancel
  Cancel,          // cancel, open nothing
};

// The decision for a navigation to url in the main frame or in an embedded
// frame. An embedded frame never opens the browser: what would be opened
// externally is cancelled there. An address that does not parse is
// cancelled too, so the opener never sees text we could not read.
NavigationAction decide_navigation(const AppConfig& config, std::string_view url, bool main_frame);

// The places decide_navigation allows, as the window's document sources:
// our own scheme, local servers over http, the allowed domains over https.
std::vector<shell::DocumentSource> allowed_document_sources(const AppConfig& config);

// True for the schemes a link asking for a new window may be handed to the
// system handler with: http, https, mailto and tel.
bool is_new_window_target_openable(std::string_view url);

}  // namespace quorvane
