#include "lib/web_process_deaths.hpp"

namespace quorvane {

AfterDeath WebProcessDeaths::record(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= DEATH_WINDOW) recent_.pop_front();
  recent_.push_back(now);
  // Only the last few matter; the rest would only grow.
  while (recent_.size() > DEATHS_TO_GIVE_UP) recent_.pop_front();
  if (recent_.size() >= DEATHS_TO_GIVE_UP) return {true, std::chrono::milliseconds(0)};
  return {false, std::chrono::milliseconds(1000) * (1 << (recent_.size() - 1))};
}

}  // namespace quorvane
