/*
 * Maps the desktop's two kinds of settings onto ColorScheme: the portal's number directly, and
 * GNOME's keys by the explicit preference first, then by the theme name.
 */
#include "lib/color_scheme.hpp"

#include <string>

#include "lib/url.hpp"

namespace quorvane {

ColorScheme color_scheme_from_portal(uint32_t value) {
  switch (value) {
    case 1:
      return ColorScheme::Dark;
    case 2:
      return ColorScheme::Light;
    default:
      return ColorScheme::NoPreference;
  }
}

ColorScheme color_scheme_from_gnome(std::string_view color_scheme, std::string_view gtk_theme) {
  if (color_scheme == "prefer-dark") return ColorScheme::Dark;
  if (color_scheme == "prefer-light") return ColorScheme::Light;
  const std::string theme = ascii_lower(gtk_theme);
  constexpr std::string_view DARK = "-dark";
  // The match ignores case and needs something before the suffix: "Adwaita-Dark" becomes
  // "adwaita-dark" and counts as dark, while a theme named just "-dark" does not.
  const bool dark_theme =
      theme.size() > DARK.size() && theme.compare(theme.size() - DARK.size(), DARK.size(), DARK) == 0;
  return dark_theme ? ColorScheme::Dark : ColorScheme::NoPreference;
}

}  // namespace quorvane
