#pragma once
// The bytes the build embeds (written by tools/embed_assets into the
// generated source).
#include <string_view>
#include <vector>

namespace quorvane::embedded {

extern const std::string_view config_json;
extern const std::string_view permissions_json;
extern const std::vector<std::string_view> capability_jsons;
extern const std::string_view start_page_template;
extern const std::string_view start_page_brotli;
extern const std::string_view icon32_png;
extern const std::string_view icon128_png;

}  // namespace quorvane::embedded
