#pragma once
// The page bridge: the script injected into the main frame of every page,
// which pushes the signed-in session to native code and lets native code
// route the web app without a reload.
#include <string>

#include "config/app_config.hpp"

namespace quorvane {

// The script text with the configuration's constants written in.
std::string bridge_script(const AppConfig& config);

}  // namespace quorvane
