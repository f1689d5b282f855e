#pragma once
// Test and demo configurations: the embedded configuration with local
// addresses laid over it. Used by the tests and by the configured client
// that the demo and the benchmarks run.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/app_config.hpp"

namespace quorvane::testing {

// The embedded configuration with test values laid over it. Known keys:
//   product_domain, web_app_url, backend_url, backend_anon_key, backend_project_ref,
//   update_endpoint, version, allowed_domains (array), remote_urls (array: replaces the
//   remote capability's address patterns), data_root, poll_interval_ms,
//   poll_request_timeout_ms, startup_update_delay_ms, tls_certificate (PEM file
//   path), tls_hosts (array), single_instance (bool), updater_public_key (base64
//   of a minisign public-key file), update_executable_path (the installed program the updater
//   takes the install from).
// Addresses not given point at a loopback port where nothing listens; the
// start-up update check is pushed out of the way. The start page is rebuilt
// for the given web app address.
Result<AppConfig> make_test_config(const nlohmann::json& overrides);

// PEM text of the committed test certificate (tests/fixtures/certs).
std::string test_certificate_pem();
std::string fixture_path(const std::string& name);  // tests/fixtures/<name>

// The whole content of a file (empty when it cannot be read).
std::string read_text(const std::filesystem::path& path);
// The lines of a JSON-lines log that parse, in order (a line being written
// is skipped).
std::vector<nlohmann::json> json_lines(const std::filesystem::path& path);
// Replaces the file's content at once: written beside it, then renamed over
// it, so a process reading it meanwhile sees the old or the new text whole.
void write_text(const std::filesystem::path& path, const std::string& data);
// The bytes in standard base64 (as keys and signatures go into a configuration).
std::string base64(const std::string& data);

// An address on which nothing listens (a port that was just free).
int unused_port();

}  // namespace quorvane::testing
