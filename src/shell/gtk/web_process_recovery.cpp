/*
 * Turns each death of the web process into either a delayed reload or a give-up, as decided by
 * WebProcessDeaths::record. At most one reload timer is pending at a time, and pending_ holds its
 * id.
 */
#include "shell/gtk/web_process_recovery.hpp"

#include <utility>

#include "lib/log.hpp"

namespace quorvane::shell {

WebProcessRecovery::WebProcessRecovery(std::function<void()> reload, std::function<void()> give_up)
    : reload_(std::move(reload)), give_up_(std::move(give_up)) {}

WebProcessRecovery::~WebProcessRecovery() {
  // Removing the timer keeps it from calling into a destroyed object.
  if (pending_ != 0) g_source_remove(pending_);
}

void WebProcessRecovery::on_death() {
  const AfterDeath next = deaths_.record(WebProcessDeaths::Clock::now());
  // A death while a reload is still waiting replaces that reload.
  if (pending_ != 0) g_source_remove(pending_);
  pending_ = 0;
  if (next.give_up) {
    log_line("the web process keeps dying; not loading the page again");
    give_up_();
    return;
  }
  // g_timeout_add counts the pause in milliseconds.
  pending_ = g_timeout_add(
      static_cast<guint>(next.pause.count()),
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<WebProcessRecovery*>(data);
        // The source ends by returning G_SOURCE_REMOVE, so its id is cleared first, and the
        // destructor never removes a source that is already gone.
        self->pending_ = 0;
        self->reload_();
        return G_SOURCE_REMOVE;
      },
      this);
}

}  // namespace quorvane::shell
