// The application with a configuration of its own, for the demo and the
// benchmarks: quorvane_configured CONFIG.json [ADDRESS...] (keys as
// make_test_config; the addresses are opened as the program would open them).
#include <fstream>
#include <iostream>

#include "lib/run.hpp"
#include "support/test_config.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: quorvane_configured CONFIG.json [ADDRESS...]\n";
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
  std::vector<std::string> args{argv[0]};
  for (int i = 2; i < argc; ++i) args.emplace_back(argv[i]);
  return quorvane::run_with_config(std::move(config.value()), args);
}
