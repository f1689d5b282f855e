/*
 * Pairs each quick-action name with the deep link it opens.
 */
#include "incoming/launcher_actions.hpp"

namespace quorvane {

std::vector<shell::LauncherAction> launcher_actions() {
  return {
      {"inbox", "quorvane://dashboard/messages"},
      {"new-campaign", "quorvane://dashboard/campaigns?dialog=new"},
  };
}

}  // namespace quorvane
