/*
 * Checks is_editing_key, which decides from a keysym and a modifier mask which presses go to the
 * page before the shell's own shortcuts. Only Ctrl with z, a, x, c or v counts, plus Ctrl+Shift
 * with the capital Z for redo. Caps Lock and Num Lock bits are ignored. Adding Alt or Super, using
 * Shift with any other letter, or using other Ctrl keys such as digits, w or q makes the press not
 * count.
 */
#include "shell/gtk/editing_keys.hpp"

#include <gtest/gtest.h>

namespace quorvane::shell {
namespace {

// Latin letters' and digits' keysyms are their ASCII codes; the modifier
// bits are those of the X protocol, which GDK keeps.
constexpr unsigned SHIFT = 1u << 0, LOCK = 1u << 1, CTRL = 1u << 2, ALT = 1u << 3, NUM_LOCK = 1u << 4,
                   SUPER = 1u << 26;

TEST(EditingKeys, OnlyThePlainEditingCombinationsGoToThePageFirst) {
  const unsigned ctrl = CTRL;
  const unsigned shift = SHIFT;
  const struct {
    const char* name;
    unsigned keyval;
    unsigned state;
    bool editing;
  } cases[] = {
      {"undo", 'z', ctrl, true},
      {"redo (Shift gives the capital)", 'Z', ctrl | shift, true},
      {"select all", 'a', ctrl, true},
      {"cut", 'x', ctrl, true},
      {"copy", 'c', ctrl, true},
      {"paste", 'v', ctrl, true},
      {"with Caps Lock on", 'Z', ctrl | LOCK, true},
      {"with Num Lock on", 'v', ctrl | NUM_LOCK, true},
      {"a letter without Ctrl", 'a', 0, false},
      {"Ctrl+Shift+A", 'A', ctrl | shift, false},
      {"Ctrl+Alt+Z", 'z', ctrl | ALT, false},
      {"Ctrl+Super+V", 'v', ctrl | SUPER, false},
      {"a section shortcut", '2', ctrl, false},
      {"close window", 'w', ctrl, false},
      {"quit", 'q', ctrl, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_editing_key(c.keyval, c.state), c.editing) << c.name;
  }
}

}  // namespace
}  // namespace quorvane::shell
