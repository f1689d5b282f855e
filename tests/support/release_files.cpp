/*
 * Builds what updater tests run against: a per-user install tree, gzip'd pax tarballs written in
 * memory through libarchive from entries taken as given, and minisign keys and signatures made by
 * running minisign through the shell with its output discarded.
 */
#include "support/release_files.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <cstdlib>
#include <utility>

#include "support/test_config.hpp"

namespace quorvane::testing {

namespace fs = std::filesystem;

fs::path make_user_install(const fs::path& root, const std::string& version, const std::string& program) {
  const fs::path bin = root / "versions" / version / "bin";
  fs::create_directories(bin);
  write_text(bin / "quorvane", program);
  // The link target is relative, resolved from root. Version "1.2.0" makes root/current point to
  // versions/1.2.0 and returns root/versions/1.2.0/bin/quorvane.
  fs::create_directory_symlink("versions/" + version, root / "current");
  return bin / "quorvane";
}

TarEntry tar_file(std::string path, std::string content, mode_t perm) {
  return {std::move(path), S_IFREG, std::move(content), false, perm};
}
TarEntry tar_folder(std::string path) { return {std::move(path), S_IFDIR, "", false, 0755}; }
TarEntry tar_symlink(std::string path, std::string target) {
  // Uses the struct's defaults: not a hard link, permissions 0644.
  return {std::move(path), S_IFLNK, std::move(target)};
}

// libarchive's entry types are the system's file types.
static_assert(AE_IFREG == S_IFREG && AE_IFDIR == S_IFDIR && AE_IFLNK == S_IFLNK && AE_IFCHR == S_IFCHR);

std::string release_tarball(const std::vector<TarEntry>& entries) {
  // The output buffer is fixed in advance at 64 KiB plus each entry's content and 1 KiB; entries
  // of 100 and 0 bytes give 65536 + 1124 + 1024 = 67684 bytes.
  size_t room = 1 << 16;
  for (const auto& e : entries) room += e.content.size() + 1024;
  std::string buffer(room, '\0');
  size_t used = 0;
  archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  archive_write_add_filter_gzip(writer);
  // libarchive writes into buffer and keeps used up to date; buffer is cut to that length below.
  archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    if (e.hardlink) {
      // For a hard link, content holds the target path; the entry has size 0 and no data is
      // written.
      archive_entry_set_hardlink(entry, e.content.c_str());
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_size(entry, 0);
    } else {
      archive_entry_set_filetype(entry, e.type);
      // A symlink's target comes from content; only regular files get a size.
      if (e.type == S_IFLNK) archive_entry_set_symlink(entry, e.content.c_str());
      if (e.type == S_IFREG) archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
    }
    archive_entry_set_perm(entry, e.perm);
    archive_write_header(writer, entry);
    // Data follows the header only for regular files that are not hard links.
    if (e.type == S_IFREG && !e.hardlink) archive_write_data(writer, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  buffer.resize(used);
  return buffer;
}

namespace {

bool run_quietly(const std::string& command) {
  // std::system returns 0 only when the shell command exits with 0.
  return std::system((command + " >/dev/null 2>&1 </dev/null").c_str()) == 0;
}

// Wraps the path in single quotes for the shell.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace

bool make_signing_key(const fs::path& dir, const std::string& name) {
  // -W makes a key pair without a password.
  return run_quietly("minisign -G -W -p " + quoted(dir / (name + ".pub")) + " -s " +
                     quoted(dir / (name + ".sec")));
}

bool sign_file(const fs::path& secret_key, const fs::path& file, const fs::path& signature,
               const std::string& trusted_comment, bool legacy) {
  // -l selects the legacy signature kind.
  std::string command = "minisign -S" + std::string(legacy ? " -l" : "") + " -s " + quoted(secret_key) +
                        " -m " + quoted(file) + " -x " + quoted(signature);
  // An empty comment leaves out -t, so minisign writes its own.
  if (!trusted_comment.empty()) command += " -t '" + trusted_comment + "'";
  return run_quietly(command);
}

}  // namespace quorvane::testing
