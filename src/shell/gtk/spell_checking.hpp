#pragma once
// Spell checking in the languages of the user's locale.
#include <string>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;

namespace quorvane::shell {

// The dictionary names for these locale names (as g_get_language_names gives
// them, most preferred first): codesets, modifiers, "C" and "POSIX" left out,
// "en_US" when nothing is left.
std::vector<std::string> spell_checking_languages(const char* const* locale_names);

// Turns spell checking on. Loading the dictionaries takes the engine tens of
// milliseconds on the main thread, so the first window asks for it only a
// moment after its first remote page has loaded, not while the page starts.
void enable_spell_checking(WebKitWebContext* context);

}  // namespace quorvane::shell
