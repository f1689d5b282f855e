#pragma once
// What a window does when its web process dies: load the page again after a
// pause that grows with each death, and stop once the process keeps dying,
// so a page that brings the engine down is not loaded over and over.
#include <chrono>
#include <deque>

namespace quorvane {

struct AfterDeath {
  bool give_up = false;                // show our own page instead of loading again
  std::chrono::milliseconds pause{0};  // before loading again
};

// Deaths that count toward giving up, and how many give up.
inline constexpr std::chrono::seconds DEATH_WINDOW{60};
inline constexpr size_t DEATHS_TO_GIVE_UP = 3;

class WebProcessDeaths {
 public:
  using Clock = std::chrono::steady_clock;

  // Records a death at now. The n-th death within DEATH_WINDOW waits
  // 1 s × 2^(n-1) before loading again; the DEATHS_TO_GIVE_UP-th gives up.
  AfterDeath record(Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_;
};

}  // namespace quorvane
