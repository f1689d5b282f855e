#pragma once
// When a window's web process dies: the page is loaded again after a pause
// that grows with each death, and once the process keeps dying the window
// gives up on it (see lib/web_process_deaths.hpp for the rule).
#include <glib.h>

#include <functional>

#include "lib/web_process_deaths.hpp"

namespace quorvane::shell {

class WebProcessRecovery {
 public:
  // reload loads the page again; give_up shows our own page instead.
  WebProcessRecovery(std::function<void()> reload, std::function<void()> give_up);
  ~WebProcessRecovery();
  WebProcessRecovery(const WebProcessRecovery&) = delete;
  WebProcessRecovery& operator=(const WebProcessRecovery&) = delete;

  void on_death();

 private:
  std::function<void()> reload_;
  std::function<void()> give_up_;
  WebProcessDeaths deaths_;
  guint pending_ = 0;  // the timer of a reload still to come
};

}  // namespace quorvane::shell
