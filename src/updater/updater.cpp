#include "updater/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

namespace quorvane {

namespace {

constexpr size_t kManifestLimit = 1 << 20;
constexpr size_t kPackageLimit = size_t{512} << 20;

// One download under the updater's rules: every hop of a redirect is held to
// the update address rules before it is contacted.
Result<shell::Download> fetch(const UpdaterSettings& settings, const std::string& url, const char* accept,
                              size_t limit, const std::string& what, const DownloadChunkCallback& on_chunk) {
  shell::DownloadRequest request;
  request.url = url;
  request.accept = accept;
  request.limit = limit;
  request.what = what;
  request.user_agent = "Quorvane/" + settings.current_version;
  request.timeout = settings.timeout;
  request.deadline = settings.deadline;
  request.check_address = check_update_address;
  request.on_chunk = on_chunk;
  return shell::download(request);
}

Result<std::string> running_executable() {
  std::error_code error;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error) return make_error("cannot find the installed executable: " + error.message());
  // After an earlier update in this session the old inode is gone from the directory.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

// A temporary file beside the target; removed unless it was renamed into place.
class TempFile {
 public:
  static Result<TempFile> create_beside(const std::filesystem::path& target) {
    std::filesystem::path directory = target.parent_path();
    std::string pattern = (directory / ("." + target.filename().string() + ".update-XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
      return make_error("cannot install the update: " + directory.string() + " is not writable (" +
                        std::strerror(errno) + ")");
    }
    return TempFile(fd, pattern);
  }

  TempFile(TempFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
  TempFile(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  Result<void> write_and_replace(std::string_view data, const std::filesystem::path& target) {
    auto failed = [&](const char* step) {
      return make_error("cannot install the update: " + std::string(step) + " " + path_ + " failed (" +
                        std::strerror(errno) + ")");
    };
    const char* at = data.data();
    size_t left = data.size();
    while (left > 0) {
      ssize_t written = ::write(fd_, at, left);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return failed("writing");
      at += written;
      left -= static_cast<size_t>(written);
    }
    if (::fchmod(fd_, 0755) != 0) return failed("making executable");
    if (::fsync(fd_) != 0) return failed("flushing");
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return failed("closing");
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      return make_error("cannot install the update: replacing " + target.string() + " failed (" +
                        std::strerror(errno) + ")");
    }
    path_.clear();
    // Make the rename itself durable.
    int directory = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
      ::fsync(directory);
      ::close(directory);
    }
    return {};
  }

 private:
  TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

bool is_elf_executable(std::string_view data) {
  return data.size() >= 4 && data.substr(0, 4) ==
                                 "\x7f"
                                 "ELF";
}

}  // namespace

std::string processor_architecture() {
  struct utsname names {};
  if (::uname(&names) != 0) return "unknown";
  return names.machine;
}

Result<Updater> Updater::create(UpdaterSettings settings) {
  if (settings.endpoint.empty()) return make_error("no update endpoint is configured");
  auto key = minisign::parse_encoded_public_key(settings.public_key);
  if (!key) return make_error("the updater public key is invalid: " + key.error().message);
  if (auto current = parse_version(settings.current_version); !current) {
    return make_error("current version " + current.error().message);
  }
  std::string address =
      expand_endpoint(settings.endpoint, kUpdateTarget, processor_architecture(), settings.current_version);
  if (auto allowed = check_update_address(address); !allowed) return allowed.error();
  return Updater(std::move(settings), key.value(), std::move(address));
}

Result<Updater> Updater::for_config(const AppConfig& config) {
  UpdaterSettings settings;
  settings.endpoint = config.update_endpoint;
  settings.public_key = config.updater_public_key;
  settings.current_version = config.version;
  settings.install_path = config.update_install_path.value_or("");
  return create(std::move(settings));
}

Result<std::optional<UpdateRecord>> Updater::check() const {
  auto response = fetch(settings_, check_address_, "application/json", kManifestLimit,
                        "could not reach the update server", {});
  if (!response) return response.error();
  const shell::Download& answer = response.value();
  return read_check_answer(answer.status, answer.reason, answer.body, settings_.current_version,
                           std::string(kUpdateTarget) + "-" + processor_architecture());
}

Result<void> Updater::download_and_install(const UpdateRecord& record, const DownloadChunkCallback& on_chunk,
                                           const DownloadFinishedCallback& on_finished) const {
  if (auto allowed = check_update_address(record.url); !allowed) return allowed.error();

  // The signature is read, and the target made sure to be writable, before
  // anything is downloaded.
  auto signature = minisign::parse_encoded_signature(record.signature);
  if (!signature) return make_error("the update signature is unusable: " + signature.error().message);

  std::filesystem::path target;
  if (!settings_.install_path.empty()) {
    target = settings_.install_path;
  } else {
    auto running = running_executable();
    if (!running) return running.error();
    target = running.value();
  }
  std::error_code error;
  if (auto resolved = std::filesystem::canonical(target, error); !error) target = resolved;
  auto temp = TempFile::create_beside(target);
  if (!temp) return temp.error();

  auto response = fetch(settings_, record.url, "application/octet-stream", kPackageLimit,
                        "could not download the update", on_chunk);
  if (!response) return response.error();
  if (response.value().status != 200) {
    return make_error("update download failed: " + std::to_string(response.value().status) + " " +
                      response.value().reason);
  }
  if (on_finished) on_finished();
  const std::string& package = response.value().body;

  if (auto verified = minisign::verify(key_, signature.value(), package); !verified) {
    return make_error("the update signature is not valid: " + verified.error().message);
  }
  // Signed but not a program for this system: installing it would leave nothing to start.
  if (!is_elf_executable(package)) return make_error("the update package is not an executable");
  return temp.value().write_and_replace(package, target);
}

}  // namespace quorvane
