// The application with a configuration of its own, for the demo and the
// benchmarks: quorvane_configured CONFIG.json (keys as make_test_config).
#include <fstream>
#include <iostream>

#include "lib/run.hpp"
#include "support/test_config.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quorvane_configured CONFIG.json\n";
    return 2;
  }
  std::ifstream file(argv[1]);
  const auto overrides = nlohmann::json::parse(file, nullptr, false);
  if (overrides.is_discarded() || !overrides.is_object()) {
    std::cerr << "quorvane_configured: " << argv[1] << " is not a JSON object\n";
    return 2;
  }
  quorvane::Result<quorvane::AppConfig> config = quorvane::testing::make_test_config(overrides);
  if (!config) {
    std::cerr << "error while running Quorvane: " << config.error().message << "\n";
    return 1;
  }
  return quorvane::run_with_config(std::move(config.value()));
}
