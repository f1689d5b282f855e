#pragma once
// The launcher entry's quick actions and the deep links they open. The
// desktop entry (data/com.quorvane.desktop.desktop) lists the same names.
#include <vector>

#include "shell/builder.hpp"

namespace quorvane {

std::vector<shell::LauncherAction> launcher_actions();

}  // namespace quorvane
