// What the shell reads from a launcher to bring its window forward.
#include "shell/gtk/activation.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::shell {
namespace {

TEST(Activation, StartupIdTimeIsTheNumberAfterTheLastTimeMark) {
  const struct {
    std::string id;
    uint32_t time;
  } cases[] = {
      {"xfce4-panel-123-host-quorvane_TIME4711", 4711},
      {"_TIME99", 99},  // GTK's own form that carries only a time
      {"a_TIME1_TIME2", 2},
      {"launcher-1-host_TIME4294967295", 4294967295u},
      // No time in it, or not a number we can use.
      {"0c2ab7e0-f6ae-4be3-a8b6-2e4b7a1e9a71", 0},
      {"x_TIME", 0},
      {"x_TIME12ab", 0},
      {"x_TIME-5", 0},
      {"x_TIME4294967296", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(startup_id_time(c.id), c.time) << c.id;
}

TEST(Activation, ScopesNestAndEnd) {
  EXPECT_EQ(current_activation(), nullptr);
  {
    ActivationScope outer({7, ""});
    {
      ActivationScope inner({0, "token"});
      ASSERT_NE(current_activation(), nullptr);
      EXPECT_EQ(current_activation()->token, "token");
    }
    ASSERT_NE(current_activation(), nullptr);
    EXPECT_EQ(current_activation()->x_time, 7u);
  }
  EXPECT_EQ(current_activation(), nullptr);
}

}  // namespace
}  // namespace quorvane::shell
