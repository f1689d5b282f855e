/*
 * Drives the self-update flow from start to finish. create does all its checks up front: the
 * install must be a per-user one, then the endpoint, key, running version and expanded address
 * must be usable, and only then is an Updater built with the layout that detect_install filled in.
 * check downloads the manifest and leaves its reading to read_check_answer. download_and_install
 * checks the record again, verifies the package and its signed comment, and installs under the
 * per-user install lock. All network traffic goes through fetch, so the address rules are applied
 * to every request the updater makes.
 */
#include "updater/updater.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <utility>

#include "shell/download.hpp"
#include "updater/release_comment.hpp"
#include "updater/user_install.hpp"

namespace quorvane {

namespace {

// Body size caps: 1 << 20 is 1,048,576 bytes for a manifest, and 512 << 20 is 536,870,912 bytes
// for a package.
constexpr size_t kManifestLimit = 1 << 20;
constexpr size_t kPackageLimit = size_t{512} << 20;

// One download under the updater's rules: every hop of a redirect is held to
// the update address rules before it is contacted.
Result<shell::Download> fetch(const UpdaterSettings& settings, const std::string& url, const char* accept,
                              size_t limit, const std::string& what) {
  shell::DownloadRequest request;
  request.url = url;
  request.accept = accept;
  request.limit = limit;
  request.what = what;
  // The server sees the running version, for example "Quorvane/1.2.3".
  request.user_agent = "Quorvane/" + settings.current_version;
  request.timeout = settings.timeout;
  request.deadline = settings.deadline;
  request.check_address = check_update_address;
  return shell::download(request);
}

// Gives the path with its links resolved. When canonical fails, for example because the file is
// missing, the text is returned unchanged so that detection still runs.
std::string resolved(const std::string& path) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(path, error);
  return error ? path : real.string();
}

// How the program at this path (links resolved) was installed, and the
// per-user layout when it has one.
InstallKind detect_install(const std::string& executable, UserInstallLayout& layout) {
  namespace fs = std::filesystem;
  const std::string program = resolved(executable);
  const fs::path bin = fs::path(program).parent_path();
  std::error_code error;
  InstallFacts facts;
  // For /r/versions/1.2.3/bin/quorvane the marker is looked for in /r/versions/1.2.3. An error
  // while checking counts as no marker.
  facts.package_marker = fs::exists(bin.parent_path() / kPackageManagerMarker, error);
  facts.executable_dir_writable = ::access(bin.c_str(), W_OK) == 0;
  // layout is written only when a per-user layout is found; otherwise the caller's value stays as
  // it was.
  if (auto found = user_install_layout(program)) {
    facts.per_user_layout = true;
    facts.current_link = fs::is_symlink(fs::path(found->root) / "current", error);
    layout = *found;
  }
  return classify_install(facts);
}

}  // namespace

// Falls back to "unknown" when uname fails, so address expansion and comment checks still get a
// name.
std::string processor_architecture() {
  struct utsname names {};
  if (::uname(&names) != 0) return "unknown";
  return names.machine;
}

Result<Updater> Updater::create(UpdaterSettings settings) {
  // The canonical call in detect_install turns this link into the real path of the running binary.
  if (settings.executable.empty()) settings.executable = "/proc/self/exe";
  UserInstallLayout layout;
  // Every install kind other than PerUser is refused with its own reason, before the endpoint or
  // the key is looked at.
  if (InstallKind kind = detect_install(settings.executable, layout); kind != InstallKind::PerUser) {
    return make_error(not_updatable_reason(kind));
  }
  if (settings.endpoint.empty()) return make_error("no update endpoint is configured");
  auto key = minisign::parse_encoded_public_key(settings.public_key);
  if (!key) return make_error("the updater public key is invalid: " + key.error().message);
  if (auto current = parse_version(settings.current_version); !current) {
    return make_error("current version " + current.error().message);
  }
  // The address is expanded and checked once, so check() can reuse the stored result without
  // checking it again.
  std::string address =
      expand_endpoint(settings.endpoint, kUpdateTarget, processor_architecture(), settings.current_version);
  if (auto allowed = check_update_address(address); !allowed) return allowed.error();
  return Updater(std::move(settings), key.value(), std::move(address), std::move(layout));
}

Result<Updater> Updater::for_config(const AppConfig& config) {
  UpdaterSettings settings;
  settings.endpoint = config.update_endpoint;
  settings.public_key = config.updater_public_key;
  settings.current_version = config.version;
  // An unset path becomes "", which create replaces with the running executable.
  settings.executable = config.update_executable_path.value_or("");
  return create(std::move(settings));
}

Result<std::optional<UpdateRecord>> Updater::check() const {
  auto response = fetch(settings_, check_address_, "application/json", kManifestLimit,
                        "could not reach the update server");
  if (!response) return response.error();
  const shell::Download& answer = response.value();
  // Status handling (204, 200, anything else) belongs to read_check_answer. The platform key looks
  // like "linux-x86_64".
  return read_check_answer(answer.status, answer.reason, answer.body, settings_.current_version,
                           std::string(kUpdateTarget) + "-" + processor_architecture());
}

Result<void> Updater::download_and_install(const UpdateRecord& record) const {
  // The record may not come from check(), so newness is checked again here. This way an older or
  // equal version is refused before any download.
  if (auto newer = check_newer_version(record.version, settings_.current_version); !newer) return newer;
  if (auto allowed = check_update_address(record.url); !allowed) return allowed.error();
  // The signature is read before anything is downloaded.
  auto signature = minisign::parse_encoded_signature(record.signature);
  if (!signature) return make_error("the update signature is unusable: " + signature.error().message);

  auto response = fetch(settings_, record.url, "application/octet-stream", kPackageLimit,
                        "could not download the update");
  if (!response) return response.error();
  // Only 200 is accepted; a 404 gives "update download failed: 404 Not Found".
  if (response.value().status != 200) {
    return make_error("update download failed: " + std::to_string(response.value().status) + " " +
                      response.value().reason);
  }
  const std::string& package = response.value().body;

  // The package bytes are checked against the configured key before anything else uses them.
  if (auto verified = minisign::verify(key_, signature.value(), package); !verified) {
    return make_error("the update signature is not valid: " + verified.error().message);
  }
  // A package signed by the key but meant for another version, system or processor is refused
  // here, before the install.
  if (auto meant = check_release_comment(signature.value().trusted_comment, record.version, kUpdateTarget,
                                         processor_architecture());
      !meant) {
    return meant;
  }
  // Only installing is serialised: a download that never ends must not hold
  // back a later check. A run that waited here finds the version in place.
  auto lock = UserInstallLock::acquire(layout_.root);
  if (!lock) return lock.error();
  // This check runs under the lock. install_user_version would reject the version already named by
  // current as an error, so a run that waited returns success instead.
  if (current_version_folder(layout_.root) == record.version) return {};
  return install_user_version(layout_.root, record.version, package);
}

// Passes the folder this process runs from, so the running version is the one kept.
void Updater::forget_previous_versions() const {
  quorvane::forget_previous_versions(layout_.root, layout_.version_folder);
}

}  // namespace quorvane
