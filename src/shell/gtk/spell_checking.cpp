/*
 * Turns the process's locale names into dictionary names and hands them to the web context, with
 * spell checking switched on.
 */
#include "shell/gtk/spell_checking.hpp"

#include <webkit2/webkit2.h>

#include <string_view>

namespace quorvane::shell {

std::vector<std::string> spell_checking_languages(const char* const* locale_names) {
  std::vector<std::string> languages;
  // A null list ends the loop at once and so yields just "en_US".
  for (const char* const* name = locale_names; name != nullptr && *name != nullptr; ++name) {
    const std::string_view language = *name;
    // For example, "de_DE.UTF-8", "de_DE", "de", "C" keeps "de_DE" and "de".
    if (language.empty() || language == "C" || language == "POSIX" ||
        language.find_first_of(".@") != std::string_view::npos) {
      continue;
    }
    languages.emplace_back(language);
  }
  if (languages.empty()) languages.emplace_back("en_US");
  return languages;
}

void enable_spell_checking(WebKitWebContext* context) {
  const std::vector<std::string> languages = spell_checking_languages(g_get_language_names());
  std::vector<const gchar*> names;
  for (const auto& language : languages) names.push_back(language.c_str());
  // The engine takes a null-terminated array; the pointers stay valid because `languages` outlives
  // the call.
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  webkit_web_context_set_spell_checking_languages(context, names.data());
}

}  // namespace quorvane::shell
