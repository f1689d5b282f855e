#pragma once
// The self-update service: asks the update endpoint about the running
// version, downloads the offered package, accepts it only with a minisign
// signature by the configured key whose signed comment names the offered
// version and this machine, and installs it as a new version of a per-user
// install (install_kind.hpp, user_install.hpp). The running process goes on
// with its own version; the next start runs the new one.
//
// Every operation blocks; callers run them on a worker thread.
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "config/app_config.hpp"
#include "lib/result.hpp"
#include "updater/install_kind.hpp"
#include "updater/minisign.hpp"
#include "updater/update_manifest.hpp"

namespace quorvane {

struct UpdaterSettings {
  std::string endpoint;                       // may hold "{{target}}", "{{arch}}" and "{{current_version}}"
  std::string public_key;                     // base64 of a minisign public-key file's text
  std::string current_version;                // semantic version of the running program
  std::string executable;                     // the installed program; empty: the running executable
  std::chrono::milliseconds timeout{30'000};  // for each network wait
  // For each whole download: a server that sends without end, slowly
  // enough to pass the wait above, must not hold the check for ever.
  std::chrono::milliseconds deadline{15 * 60'000};
};

class Updater {
 public:
  // Fails when there is no endpoint, the address or the key is unusable, or
  // this copy is not one the program updates itself (a package-manager
  // install, a source build).
  static Result<Updater> create(UpdaterSettings settings);
  // The updater of the application with this configuration.
  static Result<Updater> for_config(const AppConfig& config);

  // The endpoint with its placeholders filled in.
  const std::string& check_address() const { return check_address_; }

  // nullopt when the endpoint offers nothing newer.
  Result<std::optional<UpdateRecord>> check() const;

  Result<void> download_and_install(const UpdateRecord& record) const;

  // Removes the versions a successful start of the current one made
  // unnecessary (see forget_previous_versions).
  void forget_previous_versions() const;

 private:
  Updater(UpdaterSettings settings, minisign::PublicKey key, std::string check_address,
          UserInstallLayout layout)
      : settings_(std::move(settings)),
        key_(key),
        check_address_(std::move(check_address)),
        layout_(std::move(layout)) {}

  UpdaterSettings settings_;
  minisign::PublicKey key_;
  std::string check_address_;
  UserInstallLayout layout_;
};

// The operating-system and processor names used in update addresses and
// release comments.
inline constexpr const char* kUpdateTarget = "linux";
std::string processor_architecture();  // "x86_64", "aarch64", ... as uname reports it

}  // namespace quorvane
