#pragma once
// The steps of updating a per-user install (layout in install_kind.hpp).
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace quorvane {

// Held while one run installs: a second run waits for the first and then
// finds its version already in place. Released when destroyed.
class UserInstallLock {
 public:
  static Result<UserInstallLock> acquire(const std::string& root);
  UserInstallLock(UserInstallLock&& other) noexcept;
  UserInstallLock(const UserInstallLock&) = delete;
  ~UserInstallLock();

 private:
  explicit UserInstallLock(int fd) : fd_(fd) {}
  int fd_;
};

// The folder name under "versions" that `current` points to, or "".
std::string current_version_folder(const std::string& root);

// Unpacks the verified tarball into versions/<version> and then switches
// `current` to it by renaming a new link over the old one, so the launcher
// finds either the old or the new version, never a half-made one. A failure
// leaves `current` and every existing version as they were.
Result<void> install_user_version(const std::string& root, const std::string& version,
                                  std::string_view tarball);

// Once the version `current` names has started, the others go (and any
// unfinished unpacking). The running version is always kept.
void forget_previous_versions(const std::string& root, const std::string& running_folder);

}  // namespace quorvane
