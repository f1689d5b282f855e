#pragma once
// How this copy of the program was installed, which decides whether it may
// update itself.
//
// A per-user install is a folder under the user's data directory holding one
// folder per version and a `current` link to the one the launcher starts:
//   <root>/versions/<version>/bin/quorvane
//   <root>/versions/<version>/lib/quorvane/web-extensions/...
//   <root>/current -> versions/<version>
// An update unpacks the new version beside the others and switches `current`.
//
// A package-manager install (the Debian package ships a marker file, and a
// system install is not writable by the user) is updated by the package
// manager alone. Anything else (a source build, `cmake --install`) is left
// as it is.
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

enum class InstallKind { PerUser, PackageManager, Unmanaged };

// The marker the Debian package ships, relative to the install prefix.
inline constexpr const char* kPackageManagerMarker = "share/quorvane/installed-by-package-manager";

struct UserInstallLayout {
  std::string root;            // holds "versions" and "current"
  std::string version_folder;  // the running version's folder name under "versions"
};

// The layout the executable's path (absolute, links resolved) implies, if it
// has the per-user form.
std::optional<UserInstallLayout> user_install_layout(std::string_view executable);

// What was found on disk about the running executable.
struct InstallFacts {
  bool package_marker = false;   // the marker sits in the executable's prefix
  bool per_user_layout = false;  // the path has the per-user form...
  bool current_link = false;     // ...and its root has a `current` link
  bool executable_dir_writable = false;
};

InstallKind classify_install(const InstallFacts& facts);

// The text the updater gives when it may not update this copy.
std::string not_updatable_reason(InstallKind kind);

}  // namespace quorvane
