/*
 * Checks tar entry names before anything is unpacked. normalize_archive_path splits a name into
 * components, drops empty and "." parts, and refuses absolute, "..", NUL-bearing, empty or
 * overlong names. check_symlink_target compares a link target's leading ".." climbs with the
 * link's own depth. check_archive_entry runs both checks and admits only directories, regular
 * files and symbolic links. All three share the components splitter and the 4096-byte limit, and
 * each failure is a Result error that quotes the name.
 */
#include "updater/archive_paths.hpp"

#include <vector>

namespace quorvane {

namespace {

constexpr size_t kPathLimit = 4096;

// Splits on '/' and skips the empty pieces from repeated, leading or trailing slashes, as well as
// "." pieces, so "a//./b/" gives {"a", "b"}. The loop runs while at <= size so that the last piece
// after the final slash is still taken.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") parts.push_back(part);
    at = slash + 1;
  }
  return parts;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

Result<std::string> normalize_archive_path(std::string_view path) {
  if (path.empty()) return make_error("the update package has an entry without a name");
  if (path.size() > kPathLimit) return make_error("the update package has an entry with an overlong name");
  if (path.find('\0') != std::string_view::npos) {
    return make_error("the update package has an entry name with a NUL byte");
  }
  if (path.front() == '/') return make_error("the update package has an absolute path: " + quoted(path));
  std::string normalized;
  for (std::string_view part : components(path)) {
    if (part == "..") return make_error("the update package has a path with \"..\": " + quoted(path));
    if (!normalized.empty()) normalized += '/';
    normalized += part;
  }
  return normalized;
}

Result<void> check_symlink_target(std::string_view entry_path, std::string_view target) {
  auto leaves = [&] {
    return make_error("the update package has a link leaving the tree: " + quoted(entry_path) + " -> " +
                      quoted(target));
  };
  if (target.empty() || target.size() > kPathLimit || target.find('\0') != std::string_view::npos) {
    return leaves();
  }
  if (target.front() == '/') return leaves();
  if (entry_path.empty()) return leaves();  // the top itself cannot be a link
  // How deep the link's own directory lies below the top.
  const size_t depth = components(entry_path).size() - 1;
  size_t climbs = 0;
  bool named = false;
  for (std::string_view part : components(target)) {
    if (part == "..") {
      if (named) return leaves();
      if (++climbs > depth) return leaves();
    } else {
      named = true;
    }
  }
  // A link to its own directory or one above it would make the tree contain itself.
  if (!named) return leaves();
  return {};
}

Result<std::string> check_archive_entry(ArchiveEntryType type, std::string_view path,
                                        std::string_view link_target) {
  auto normalized = normalize_archive_path(path);
  if (!normalized) return normalized;
  switch (type) {
    case ArchiveEntryType::Directory:
      return normalized;
    case ArchiveEntryType::File:
    case ArchiveEntryType::Symlink:
      // A file or link whose path normalizes to "", such as "./", would stand where the top folder
      // is. A directory entry with that path passes above, since it names the top itself.
      if (normalized.value().empty()) {
        return make_error("the update package replaces its own top folder: " + quoted(path));
      }
      if (type == ArchiveEntryType::Symlink) {
        if (auto inside = check_symlink_target(normalized.value(), link_target); !inside)
          return inside.error();
      }
      return normalized;
    case ArchiveEntryType::Hardlink:
      return make_error("the update package has a hard link: " + quoted(path));
    case ArchiveEntryType::Other:
      break;
  }
  return make_error("the update package has an entry that is neither file, folder nor link: " + quoted(path));
}

}  // namespace quorvane
