/*
 * Checks an update server for a newer release and installs a signed package over the installed
 * executable. Updater::create checks the endpoint, minisign public key and current version, and
 * fixes the check address. check() fetches the manifest and passes it to read_check_answer.
 * download_and_install verifies the signature over the package fetched by fetch, checks that it is
 * an ELF file, and moves it into place through TempFile. fetch follows redirects itself so that
 * check_update_address judges every hop, and it caps the body size; each check or download uses a
 * fresh session.
 */
#include "shell/updater.hpp"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

namespace quorvane::shell {

namespace {

// 1 MiB for the manifest and 512 MiB for a package.
constexpr size_t kManifestLimit = 1 << 20;
constexpr size_t kPackageLimit = size_t{512} << 20;

template <class T>
struct GObjectDeleter {
  void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// Frees the error and returns its message, so each GError is freed where it becomes text.
std::string take_error(GError* error) {
  std::string text = error ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

GObjectPtr<SoupSession> new_session(const UpdaterSettings& settings) {
  // Rounds up to whole seconds with a minimum of one: 1500 ms gives 2 s and 0 ms gives 1 s. The
  // value serves both as timeout and as idle-timeout.
  auto seconds = static_cast<guint>((settings.timeout.count() + 999) / 1000);
  if (seconds == 0) seconds = 1;
  std::string agent = "Quorvane/" + settings.current_version;
  return GObjectPtr<SoupSession>(soup_session_new_with_options("timeout", seconds, "idle-timeout", seconds,
                                                               "user-agent", agent.c_str(), nullptr));
}

struct Response {
  unsigned status = 0;
  std::string reason;
  std::string body;  // read only for a 200 answer
};

// GETs `url`. `what` names the transfer in error texts ("could not reach the
// update server"). Redirects are followed here rather than by the session, so
// that every hop is held to the update address rules before it is contacted.
Result<Response> fetch(SoupSession* session, const std::string& url, const char* accept, size_t limit,
                       const std::string& what, const DownloadChunkCallback& on_chunk) {
  constexpr int kMaxRedirects = 5;
  const auto uri_flags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);
  std::string address = url;
  GObjectPtr<SoupMessage> message;
  GObjectPtr<GInputStream> stream;
  GError* error = nullptr;
  // hop 0 is the first request; failing when a redirect arrives at hop 5 means at most five
  // redirects are followed.
  for (int hop = 0;; ++hop) {
    if (auto allowed = check_update_address(address); !allowed) return allowed.error();
    GUri* uri = g_uri_parse(address.c_str(), uri_flags, &error);
    if (!uri) return make_error(what + ": " + take_error(error));
    message.reset(soup_message_new_from_uri("GET", uri));
    g_uri_unref(uri);
    // Keeps libsoup from following redirects, so the 3xx answer comes back to this loop.
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    soup_message_headers_replace(soup_message_get_request_headers(message.get()), "Accept", accept);

    // A synchronous send with no cancellable; the session timeouts bound how long it waits.
    stream.reset(soup_session_send(session, message.get(), nullptr, &error));
    if (!stream) return make_error(what + ": " + take_error(error));

    unsigned status = soup_message_get_status(message.get());
    const char* location =
        soup_message_headers_get_one(soup_message_get_response_headers(message.get()), "Location");
    // 304 and a 3xx without Location are treated as final answers.
    if (!SOUP_STATUS_IS_REDIRECTION(status) || status == SOUP_STATUS_NOT_MODIFIED || !location) break;
    // The redirect's own body is closed before the next hop.
    g_input_stream_close(stream.get(), nullptr, nullptr);
    if (hop == kMaxRedirects) return make_error(what + ": too many redirects");
    // A relative Location is resolved against the current message's address.
    GUri* next = g_uri_parse_relative(soup_message_get_uri(message.get()), location, uri_flags, &error);
    if (!next) return make_error(what + ": bad redirect: " + take_error(error));
    char* next_text = g_uri_to_string(next);
    address = next_text;
    g_free(next_text);
    g_uri_unref(next);
  }

  Response response;
  response.status = soup_message_get_status(message.get());
  const char* reason = soup_message_get_reason_phrase(message.get());
  if (!reason || !*reason) reason = soup_status_get_phrase(response.status);
  response.reason = reason ? reason : "";
  // A non-200 answer is returned with its status and reason and no body, for the caller to judge.
  if (response.status != SOUP_STATUS_OK) {
    g_input_stream_close(stream.get(), nullptr, nullptr);
    return response;
  }

  std::optional<uint64_t> content_length;
  SoupMessageHeaders* headers = soup_message_get_response_headers(message.get());
  // Only Content-Length framing gives a known size; otherwise content_length stays empty, and
  // on_chunk receives it that way.
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
    content_length = static_cast<uint64_t>(soup_message_headers_get_content_length(headers));
  }
  // An advertised size over the limit is refused before any body is read.
  if (content_length && *content_length > limit) {
    g_input_stream_close(stream.get(), nullptr, nullptr);
    return make_error(what + ": the answer is larger than " + std::to_string(limit) + " bytes");
  }

  char buffer[64 * 1024];
  while (true) {
    gssize count = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, &error);
    if (count < 0) return make_error(what + ": " + take_error(error));
    if (count == 0) break;
    // Also checked while reading, because the length may not have been advertised.
    if (response.body.size() + static_cast<size_t>(count) > limit) {
      g_input_stream_close(stream.get(), nullptr, nullptr);
      return make_error(what + ": the answer is larger than " + std::to_string(limit) + " bytes");
    }
    response.body.append(buffer, static_cast<size_t>(count));
    if (on_chunk) on_chunk(static_cast<size_t>(count), content_length);
  }
  g_input_stream_close(stream.get(), nullptr, nullptr);
  return response;
}

// Reads the /proc/self/exe link to find the running program's path.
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
  // The temporary file is a hidden ".name.update-" file with six random characters, in the
  // target's own directory, so the later rename stays on one filesystem.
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

  // The moved-from fd is set to -1 so its destructor does not close this descriptor.
  TempFile(TempFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
  TempFile(const TempFile&) = delete;
  // Removes the file unless write_and_replace cleared path_ after a successful rename.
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
    // Loops over short writes and retries on EINTR; a write of zero bytes counts as a failure.
    while (left > 0) {
      ssize_t written = ::write(fd_, at, left);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return failed("writing");
      at += written;
      left -= static_cast<size_t>(written);
    }
    // Mode 0755 is set before the rename, so the new file is executable as soon as it appears at
    // the target.
    if (::fchmod(fd_, 0755) != 0) return failed("making executable");
    if (::fsync(fd_) != 0) return failed("flushing");
    // fd_ is cleared before close, so the destructor will not close it again even if close fails.
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return failed("closing");
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      return make_error("cannot install the update: replacing " + target.string() + " failed (" +
                        std::strerror(errno) + ")");
    }
    // Cleared so the destructor does not unlink the file now at the target.
    path_.clear();
    // Make the rename itself durable.
    int directory = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The directory fsync is best effort, and its failures are ignored.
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

// Checks only the four ELF magic bytes at the start.
bool is_elf_executable(std::string_view data) {
  return data.size() >= 4 && data.substr(0, 4) ==
                                 "\x7f"
                                 "ELF";
}

}  // namespace

// The machine field of uname, such as x86_64, or "unknown" when uname fails.
std::string processor_architecture() {
  struct utsname names {};
  if (::uname(&names) != 0) return "unknown";
  return names.machine;
}

Result<Updater> Updater::create(UpdaterSettings settings) {
  // The endpoint, key and version are checked in that order, and the first failure is returned.
  if (settings.endpoint.empty()) return make_error("no update endpoint is configured");
  auto key = minisign::parse_encoded_public_key(settings.public_key);
  if (!key) return make_error("the updater public key is invalid: " + key.error().message);
  if (auto current = parse_version(settings.current_version); !current) {
    return make_error("current version " + current.error().message);
  }
  std::string address =
      expand_endpoint(settings.endpoint, kUpdateTarget, processor_architecture(), settings.current_version);
  // The check address is judged once here, and fetch judges it again on every call.
  if (auto allowed = check_update_address(address); !allowed) return allowed.error();
  return Updater(std::move(settings), key.value(), std::move(address));
}

Result<Updater> Updater::for_config(const AppConfig& config) {
  UpdaterSettings settings;
  settings.endpoint = config.update_endpoint;
  settings.public_key = config.updater_public_key;
  settings.current_version = config.version;
  // An empty install path makes download_and_install replace the running executable.
  settings.install_path = config.update_install_path.value_or("");
  return create(std::move(settings));
}

Result<std::optional<UpdateRecord>> Updater::check() const {
  auto session = new_session(settings_);
  auto response = fetch(session.get(), check_address_, "application/json", kManifestLimit,
                        "could not reach the update server", {});
  if (!response) return response.error();
  const Response& answer = response.value();
  // The platform label is kUpdateTarget joined to the architecture by a hyphen.
  return read_check_answer(answer.status, answer.reason, answer.body, settings_.current_version,
                           std::string(kUpdateTarget) + "-" + processor_architecture());
}

Result<void> Updater::download_and_install(const UpdateRecord& record, const DownloadChunkCallback& on_chunk,
                                           const DownloadFinishedCallback& on_finished) const {
  // The record's address must pass the same rules as the server address before anything else
  // happens.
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
  // Resolves symlinks so the temporary file and the rename land beside the real file; if resolving
  // fails the path is used as it is.
  if (auto resolved = std::filesystem::canonical(target, error); !error) target = resolved;
  // Created before the download, so an unwritable directory fails without fetching up to 512 MiB.
  auto temp = TempFile::create_beside(target);
  if (!temp) return temp.error();

  auto session = new_session(settings_);
  auto response = fetch(session.get(), record.url, "application/octet-stream", kPackageLimit,
                        "could not download the update", on_chunk);
  if (!response) return response.error();
  if (response.value().status != SOUP_STATUS_OK) {
    return make_error("update download failed: " + std::to_string(response.value().status) + " " +
                      response.value().reason);
  }
  // Called once a 200 body has been read, before the signature is verified.
  if (on_finished) on_finished();
  const std::string& package = response.value().body;

  // The whole package is held in memory and verified against the configured key.
  if (auto verified = minisign::verify(key_, signature.value(), package); !verified) {
    return make_error("the update signature is not valid: " + verified.error().message);
  }
  // Signed but not a program for this system: installing it would leave nothing to start.
  if (!is_elf_executable(package)) return make_error("the update package is not an executable");
  // Writes, syncs and renames the package over the target; the temporary file is removed on any
  // failure.
  return temp.value().write_and_replace(package, target);
}

}  // namespace quorvane::shell
