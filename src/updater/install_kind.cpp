/*
 * Works out how the program was installed from its executable path and from facts found on disk.
 * user_install_layout peels the last four path components off from the right to match
 * <root>/versions/<version>/bin/<program>. classify_install ranks the facts with the package
 * marker first. not_updatable_reason turns a kind into text for the user, which is empty for
 * PerUser.
 */
#include "updater/install_kind.hpp"

namespace quorvane {

std::optional<UserInstallLayout> user_install_layout(std::string_view executable) {
  // <root>/versions/<version>/bin/<program>
  std::string_view rest = executable;
  std::string_view parts[4];
  // Filled from the right: "/home/u/app/versions/1.2/bin/q" gives parts {"versions", "1.2", "bin",
  // "q"} and leaves rest as "/home/u/app". A path with fewer than four slashes returns nullopt
  // inside the loop.
  for (int i = 3; i >= 0; --i) {
    const size_t slash = rest.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    parts[i] = rest.substr(slash + 1);
    rest = rest.substr(0, slash);
  }
  const std::string_view versions = parts[0], version = parts[1], bin = parts[2], program = parts[3];
  if (versions != "versions" || bin != "bin" || program.empty()) return std::nullopt;
  if (version.empty() || version == "." || version == ".." || version.front() == '.') return std::nullopt;
  if (rest.empty()) return std::nullopt;  // the root would be "/"
  return UserInstallLayout{std::string(rest), std::string(version)};
}

InstallKind classify_install(const InstallFacts& facts) {
  if (facts.package_marker) return InstallKind::PackageManager;
  if (facts.per_user_layout && facts.current_link) return InstallKind::PerUser;
  // Installed where the user may not write: someone else manages it.
  if (!facts.executable_dir_writable) return InstallKind::PackageManager;
  return InstallKind::Unmanaged;
}

std::string not_updatable_reason(InstallKind kind) {
  switch (kind) {
    case InstallKind::PackageManager:
      return "Quorvane was installed by the system's package manager; updates come through the system's "
             "package manager.";
    case InstallKind::Unmanaged:
      return "this copy of Quorvane was not installed per user, so it cannot update itself";
    case InstallKind::PerUser:
      break;
  }
  return {};
}

}  // namespace quorvane
