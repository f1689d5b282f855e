#pragma once
// The trusted comment of a release signature names what the signed package
// is for: "version:<v> target:<os> arch:<cpu>", space-separated key:value
// fields (other fields, such as a timestamp, may come with them). Being
// signed, it ties the package to one version and one kind of machine, so an
// old package cannot be offered again as newer, nor a package for another
// processor installed.
#include <string_view>

#include "lib/result.hpp"

namespace quorvane {

// Succeeds when the comment names exactly this version, target and
// architecture, each once.
Result<void> check_release_comment(std::string_view comment, std::string_view version,
                                   std::string_view target, std::string_view arch);

}  // namespace quorvane
