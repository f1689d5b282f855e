#pragma once
// What the updater works on, made the way the release does it: per-user
// installs, release tarballs, and minisign keys and signatures.
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quorvane::testing {

// A per-user install of version under root: versions/<version>/bin/quorvane
// holding program, and current pointing at that version. Returns the
// program's path.
std::filesystem::path make_user_install(const std::filesystem::path& root, const std::string& version,
                                        const std::string& program = "program");

// One entry of a release tarball, written as given, however hostile.
struct TarEntry {
  std::string path;
  mode_t type = S_IFREG;  // S_IFREG, S_IFDIR, S_IFLNK, S_IFCHR...
  std::string content;    // file data, or the link's target
  bool hardlink = false;  // a hard link to the path in content
  mode_t perm = 0644;
};
TarEntry tar_file(std::string path, std::string content, mode_t perm = 0644);
TarEntry tar_folder(std::string path);
TarEntry tar_symlink(std::string path, std::string target);
// A gzip'd tarball of the entries, in order.
std::string release_tarball(const std::vector<TarEntry>& entries);

// minisign, as the release script runs it. A key pair without a password:
// <dir>/<name>.pub and <dir>/<name>.sec.
bool make_signing_key(const std::filesystem::path& dir, const std::string& name);
// Signs file into signature; trusted_comment empty leaves minisign's own.
// legacy: the old signature kind, of the file itself instead of its hash.
bool sign_file(const std::filesystem::path& secret_key, const std::filesystem::path& file,
               const std::filesystem::path& signature, const std::string& trusted_comment = "",
               bool legacy = false);

}  // namespace quorvane::testing
