#pragma once
// The desktop's light or dark preference, as its settings state it.
#include <cstdint>
#include <string_view>

namespace quorvane {

// NoPreference leaves the look to the theme the user set up for GTK.
enum class ColorScheme { NoPreference, Dark, Light };

// org.freedesktop.appearance color-scheme of the Settings portal: 0 no
// preference, 1 dark, 2 light; values a later portal may add count as no
// preference.
ColorScheme color_scheme_from_portal(uint32_t value);

// GNOME's org.gnome.desktop.interface: color-scheme "prefer-dark" or
// "prefer-light"; with "default" (or none, before GNOME 42) a dark variant
// of the theme ("Adwaita-dark") counts as dark.
ColorScheme color_scheme_from_gnome(std::string_view color_scheme, std::string_view gtk_theme);

}  // namespace quorvane
