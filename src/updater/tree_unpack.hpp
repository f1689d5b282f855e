#pragma once
// Unpacks an update tarball (a gzip-compressed tar held in memory) into an
// empty folder. Every entry passes the checks of archive_paths.hpp first,
// and nothing is written through a link: folders are walked without
// following links, files are created anew, never opened where something
// already is.
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace quorvane {

Result<void> unpack_tree(std::string_view tarball, const std::string& directory);

}  // namespace quorvane
