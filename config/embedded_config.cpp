/*
 * Builds the shipped configuration: the embedded JSON texts go through parse_config, then the
 * start page and both icons, which the JSON does not carry, are attached.
 */
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "config/embedded_data.hpp"

namespace quorvane {

Result<AppConfig> embedded_config() {
  std::vector<std::string> capabilities;
  capabilities.reserve(embedded::capability_jsons.size());
  for (auto text : embedded::capability_jsons) capabilities.emplace_back(text);

  auto parsed =
      parse_config(std::string(embedded::config_json), std::string(embedded::permissions_json), capabilities);
  // A parse error is passed on as it is; no asset is added to a configuration that failed.
  if (!parsed) return parsed.error();
  AppConfig config = std::move(parsed.value());
  config.assets.push_back(Asset{"/index.html", "text/html", std::string(embedded::start_page_brotli)});
  config.icon_png_32 = std::string(embedded::icon32_png);
  config.icon_png_128 = std::string(embedded::icon128_png);
  return config;
}

}  // namespace quorvane
