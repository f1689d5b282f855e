#include "lib/web_process_deaths.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

struct Death {
  std::chrono::milliseconds at;  // since the first
  bool give_up;
  std::chrono::milliseconds pause;
};

TEST(WebProcessDeathsTest, PausesLongerEachTimeAndGivesUpAtTheThirdWithinAMinute) {
  const std::vector<std::vector<Death>> runs = {
      // In quick succession.
      {{0s, false, 1s}, {2s, false, 2s}, {5s, true, 0s}},
      // The third just inside the minute of the first.
      {{0s, false, 1s}, {30s, false, 2s}, {59'999ms, true, 0s}},
      // Spread out: the first has left the minute when the third comes.
      {{0s, false, 1s}, {30s, false, 2s}, {60s, false, 2s}, {70s, true, 0s}},
      // Rare deaths never add up.
      {{0s, false, 1s}, {61s, false, 1s}, {122s, false, 1s}, {183s, false, 1s}},
      // Dying on after giving up: each further death within the minute still gives up.
      {{0s, false, 1s}, {1s, false, 2s}, {2s, true, 0s}, {10s, true, 0s}, {75s, false, 1s}},
  };
  const auto start = WebProcessDeaths::Clock::time_point() + 1000h;
  for (size_t r = 0; r < runs.size(); ++r) {
    WebProcessDeaths deaths;
    for (const Death& death : runs[r]) {
      const AfterDeath next = deaths.record(start + death.at);
      EXPECT_EQ(next.give_up, death.give_up) << "run " << r << " at " << death.at.count() << " ms";
      EXPECT_EQ(next.pause, death.pause) << "run " << r << " at " << death.at.count() << " ms";
    }
  }
}

}  // namespace
}  // namespace quorvane
