#pragma once
// Which entries of an update tarball may be unpacked. The package is a tree
// that must land inside its own folder and nowhere else: no absolute paths,
// no "..", no links that lead out of the tree, nothing but directories,
// regular files and symbolic links.
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace quorvane {

enum class ArchiveEntryType { Directory, File, Symlink, Hardlink, Other };

// The entry's path relative to the tree's top ("" for the top itself), with
// "./" and repeated or trailing slashes dropped; an error for a path that
// could point outside the tree.
Result<std::string> normalize_archive_path(std::string_view path);

// Succeeds when a symbolic link at `entry_path` (normalized) pointing to
// `target` resolves inside the tree. The target may climb with leading
// ".." only: a ".." after a name could climb back through another link.
Result<void> check_symlink_target(std::string_view entry_path, std::string_view target);

// The checks of one entry together: its type, its path and, for a link,
// its target. Returns the normalized path.
Result<std::string> check_archive_entry(ArchiveEntryType type, std::string_view path,
                                        std::string_view link_target);

}  // namespace quorvane
