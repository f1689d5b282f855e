/*
 * Checks spell_checking_languages, which turns the locale's null-terminated list of names into
 * dictionary languages. Encoding and @ suffixes are dropped, duplicates collapse, and C and POSIX
 * are skipped. en_US is used when nothing is left or the list itself is null.
 */
#include "shell/gtk/spell_checking.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::shell {
namespace {

TEST(SpellChecking, DictionariesFromTheLocaleNames) {
  struct Case {
    std::vector<const char*> names;  // as the locale lists them, without the end marker
    std::vector<std::string> languages;
  };
  const std::vector<Case> cases = {
      {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de_DE", "de"}},
      {{"sr_RS@latin", "sr_RS", "sr", "C"}, {"sr_RS", "sr"}},
      {{"C.UTF-8", "C"}, {"en_US"}},
      {{"POSIX"}, {"en_US"}},
      {{}, {"en_US"}},
  };
  for (const auto& c : cases) {
    std::vector<const char*> names = c.names;
    // The function reads until a null entry, so each list is terminated here.
    names.push_back(nullptr);
    EXPECT_EQ(spell_checking_languages(names.data()), c.languages) << (c.names.empty() ? "" : c.names[0]);
  }
  EXPECT_EQ(spell_checking_languages(nullptr), std::vector<std::string>{"en_US"});
}

}  // namespace
}  // namespace quorvane::shell
