#include "support/webapp.hpp"

#include <vector>

namespace quorvane::testing {

namespace {

std::vector<std::string> command(const WebApp::Options& options) {
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   fixture_path("webapp_standin.py"),
                                   "--port",
                                   std::to_string(options.port),
                                   "--tls",
                                   fixture_path("certs/localhost.crt"),
                                   fixture_path("certs/localhost.key"),
                                   "--project-ref",
                                   options.project_ref,
                                   "--exit-with-parent"};
  // The --log flag and its path are added only for a non-empty path, so no log file is written by
  // default.
  if (!options.log.empty()) argv.insert(argv.end(), {"--log", options.log});
  if (options.report_routes) argv.emplace_back("--report-routes");
  return argv;
}

}  // namespace

WebApp::WebApp(const Options& options) : options_(options), process_(command(options)) {}

nlohmann::json WebApp::overrides() const {
  return {
      {"product_domain", "localhost"},
      {"web_app_url", base()},
      {"allowed_domains", {"localhost"}},
      {"remote_urls", {base(), base() + "/*"}},
      {"backend_project_ref", options_.project_ref},
      {"tls_certificate", fixture_path("certs/localhost.crt")},
      {"tls_hosts", {"localhost"}},
  };
}

}  // namespace quorvane::testing
