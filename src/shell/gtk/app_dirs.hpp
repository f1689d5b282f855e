#pragma once
// Where the application keeps its files: the XDG state, data and cache
// directories, each under the bundle identifier.
#include <string>

#include "config/app_config.hpp"

namespace quorvane::shell {

struct AppDirs {
  std::string state;  // window state
  std::string data;   // website data: local storage, cookies
  std::string cache;  // the engine's caches
};

AppDirs app_dirs(const AppConfig& config);

// Creates the directory and its parents with mode 0700.
bool ensure_private_dir(const std::string& path);

}  // namespace quorvane::shell
