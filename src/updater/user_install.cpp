/*
 * Carries out a per-user update on disk. The root holds folders under "versions" and a relative
 * "current" link such as "versions/1.2.3". install_user_version unpacks into a fresh temporary
 * folder, renames it into place and then swaps the link by a rename. forget_previous_versions
 * deletes every other folder. Both use current_version_folder to see which version is live and
 * rely on the flock on root/.update-lock: the updater holds it around installing, and
 * forget_previous_versions takes it itself.
 */
#include "updater/user_install.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "updater/tree_unpack.hpp"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// Unfinished unpack folders carry this prefix. forget_previous_versions removes them along with
// old versions.
constexpr const char* kPartialPrefix = ".unpacking-";
constexpr const char* kProgram = "bin/quorvane";

// Reads errno, so it must be called right after the failing system call.
Error install_error(const std::string& what, const std::string& path) {
  return make_error("cannot install the update: " + what + " " + path + " failed (" + std::strerror(errno) +
                    ")");
}

// Makes renames and new links in this folder durable on disk. Open or fsync failures are ignored.
void sync_directory(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Removes a folder tree we made; never follows its links.
void remove_tree(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

}  // namespace

Result<UserInstallLock> UserInstallLock::acquire(const std::string& root) {
  const std::string path = root + "/.update-lock";
  // O_NOFOLLOW refuses a symlink at the lock path. The file is made on first use and is never
  // removed.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return install_error("opening", path);
  // Blocks until any other holder releases it; an interrupted wait is retried.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    Error error = install_error("locking", path);
    ::close(fd);
    return error;
  }
  return UserInstallLock(fd);
}

// The moved-from lock is left with -1, so only one destructor closes the descriptor.
UserInstallLock::UserInstallLock(UserInstallLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UserInstallLock::~UserInstallLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

std::string current_version_folder(const std::string& root) {
  std::error_code error;
  // A missing link, an absolute target or any parent other than "versions" gives "". For
  // "versions/1.2.3" the result is "1.2.3".
  const fs::path target = fs::read_symlink(root + "/current", error);
  if (error) return {};
  const fs::path parent = target.parent_path();
  if (parent != "versions") return {};
  return target.filename().string();
}

Result<void> install_user_version(const std::string& root, const std::string& version,
                                  std::string_view tarball) {
  // Its folder is the running program's; clearing the way below would delete it.
  if (current_version_folder(root) == version)
    return make_error("version " + version + " is already installed");
  const std::string versions = root + "/versions";
  std::string partial = versions + "/" + kPartialPrefix + version + "-XXXXXX";
  // mkdtemp replaces the six X's, giving a unique folder such as versions/.unpacking-1.2.3- plus
  // six characters, created with mode 0700.
  if (::mkdtemp(partial.data()) == nullptr) return install_error("creating", partial);
  // Every early return removes the tree named by path. The path is moved to the final folder after
  // the rename and cleared once current names it.
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      if (!path.empty()) remove_tree(path);
    }
  } cleanup{partial};

  if (auto unpacked = unpack_tree(tarball, partial); !unpacked) return unpacked;
  struct stat program {};
  // lstat makes a symlink at bin/quorvane fail this test; only a regular file counts.
  if (::lstat((partial + "/" + kProgram).c_str(), &program) != 0 || !S_ISREG(program.st_mode)) {
    return make_error(std::string("the update package has no ") + kProgram);
  }
  // mkdtemp's 0700 would keep other users out of the new version folder.
  if (::chmod(partial.c_str(), 0755) != 0) return install_error("opening up", partial);

  // A folder of this version that `current` does not name is what an
  // interrupted earlier attempt left.
  const std::string folder = versions + "/" + version;
  // rename cannot replace a directory that is not empty, so a leftover folder would make the move
  // fail.
  remove_tree(folder);
  if (::rename(partial.c_str(), folder.c_str()) != 0) return install_error("moving into place", folder);
  cleanup.path = folder;  // until `current` names it
  sync_directory(versions);

  const std::string next_link = root + "/.current-next";
  ::unlink(next_link.c_str());
  // The relative "versions/<version>" target is the form current_version_folder reads.
  if (::symlink(("versions/" + version).c_str(), next_link.c_str()) != 0)
    return install_error("creating", next_link);
  // rename replaces current in one step, so a reader sees the old link or the new one.
  if (::rename(next_link.c_str(), (root + "/current").c_str()) != 0) {
    Error error = install_error("switching", root + "/current");
    ::unlink(next_link.c_str());
    return error;
  }
  // Clearing the path keeps the Cleanup from deleting the version current now names.
  cleanup.path.clear();
  sync_directory(root);
  return {};
}

void forget_previous_versions(const std::string& root, const std::string& running_folder) {
  // A run of an older version after an update, or one started outside a versions folder, deletes
  // nothing.
  if (running_folder.empty() || current_version_folder(root) != running_folder) return;
  auto lock = UserInstallLock::acquire(root);  // not while a run unpacks
  // Checked again under the lock, because an install may have switched current while this call was
  // waiting.
  if (!lock || current_version_folder(root) != running_folder) return;
  std::error_code error;
  // If the folder cannot be listed, the loop runs zero times.
  for (const auto& entry : fs::directory_iterator(root + "/versions", error)) {
    if (entry.path().filename() == running_folder) continue;
    remove_tree(entry.path());
  }
}

}  // namespace quorvane
