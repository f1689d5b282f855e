// Menu accelerators in GTK's syntax (the tray's dbusmenu form has its own
// table beside the tray's helpers; both read the same parser).
#include "lib/accelerator.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvane {
namespace {

TEST(Accelerator, BecomesGtkAcceleratorText) {
  struct Case {
    std::string accelerator;
    std::optional<std::string> gtk;
  };
  const std::vector<Case> cases = {
      {"CmdOrCtrl+N", "<Control>n"},
      {"CmdOrCtrl+Shift+Z", "<Control><Shift>z"},
      {"Shift+CmdOrCtrl+R", "<Control><Shift>r"},
      {"CmdOrCtrl+[", "<Control>bracketleft"},
      {"CmdOrCtrl+Plus", "<Control>plus"},
      {"CmdOrCtrl+0", "<Control>0"},
      {"Option+F4", "<Alt>F4"},
      {"Super+Shift+A", "<Shift><Super>a"},
      {" CmdOrCtrl + Q ", "<Control>q"},
      {"", std::nullopt},
      {"CmdOrCtrl++", std::nullopt},
      {"Hyper+Q", std::nullopt},
      {"CmdOrCtrl+F01", std::nullopt},
      {"CmdOrCtrl+\xc3\xa9", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accelerator);
    EXPECT_EQ(gtk_accelerator_text(c.accelerator), c.gtk);
  }
}

}  // namespace
}  // namespace quorvane
