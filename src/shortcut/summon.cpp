#include "shortcut/summon.hpp"

#include "lib/log.hpp"
#include "window/main_window.hpp"

namespace quorvane {

void register_summon_shortcut(const shell::AppHandle& app) {
  app->register_global_shortcut(SUMMON_SHORTCUT, [](const Result<void>& registered) {
    if (!registered) log_failure("could not register summon shortcut", registered.error().message);
  });
}

void on_global_shortcut(const shell::AppHandle& app, const shell::Shortcut& shortcut,
                        shell::ShortcutState state) {
  // Act on the press only: the release that follows is not a second summon.
  if (shortcut == SUMMON_SHORTCUT && state == shell::ShortcutState::Pressed) show_main_window(app);
}

}  // namespace quorvane
