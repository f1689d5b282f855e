/*
 * Unpacks a gzip tar held in memory with libarchive into an existing folder that is opened without
 * following links. Each header passes check_archive_entry first. Folders are then reached from the
 * top descriptor one name at a time through open_folder, links are made with symlinkat, and
 * regular files are created exclusively, filled block by block, given their mode and synced. The
 * entry count and the total unpacked bytes are capped, and the first failure ends the walk with an
 * error.
 */
#include "updater/tree_unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "updater/archive_paths.hpp"

namespace quorvane {

namespace {

// A compressed package could expand without bound.
constexpr uint64_t kUnpackedLimit = uint64_t{2} << 30;
constexpr size_t kEntryLimit = 100'000;

// Owns one descriptor and closes it on destruction or reset. A move hands the descriptor over and
// leaves -1 behind, and declaring the move members removes the implicit copies, so a descriptor
// never has two owners.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Reads errno when it is called, so it must come straight after the failing system call.
Error failed(const std::string& what, const std::string& path) {
  return make_error("cannot unpack the update: " + what + " \"" + path + "\" failed (" +
                    std::strerror(errno) + ")");
}

// Opens the folder `relative` below `top` one step at a time, creating the
// missing ones and refusing any step that is a link.
Result<Fd> open_folder(int top, const std::string& relative, bool create) {
  // Works on a duplicate of top so that replacing current never closes the caller's descriptor. An
  // empty relative path returns this duplicate, which stands for the top itself.
  Fd current(::fcntl(top, F_DUPFD_CLOEXEC, 0));
  size_t at = 0;
  while (at < relative.size()) {
    size_t slash = relative.find('/', at);
    if (slash == std::string::npos) slash = relative.size();
    const std::string name = relative.substr(at, slash - at);
    at = slash + 1;
    // EEXIST is accepted so that a folder made by an earlier entry is reused. Whether that name
    // really is a folder is settled by the O_DIRECTORY | O_NOFOLLOW open below, which fails on a
    // link or a file.
    if (create && ::mkdirat(current.get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
      return failed("creating", relative);
    }
    Fd next(::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return failed("opening", relative);
    current = std::move(next);
  }
  return current;
}

ArchiveEntryType type_of(archive_entry* entry) {
  // Checked first, so an entry with a hard-link target is refused whatever file type it reports.
  if (archive_entry_hardlink(entry) != nullptr) return ArchiveEntryType::Hardlink;
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR:
      return ArchiveEntryType::Directory;
    case AE_IFREG:
      return ArchiveEntryType::File;
    case AE_IFLNK:
      return ArchiveEntryType::Symlink;
    default:
      return ArchiveEntryType::Other;
  }
}

Result<void> write_all(int fd, const char* data, size_t size, const std::string& path) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    // An interrupted write is retried. Zero bytes written counts as an error, so the loop cannot
    // spin.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return failed("writing", path);
    data += written;
    size -= static_cast<size_t>(written);
  }
  return {};
}

}  // namespace

Result<void> unpack_tree(std::string_view tarball, const std::string& directory) {
  std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), archive_read_free);
  if (!reader) return make_error("cannot unpack the update: out of memory");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), tarball.data(), tarball.size()) != ARCHIVE_OK) {
    return make_error(std::string("the update package is damaged or not a tarball: ") +
                      archive_error_string(reader.get()));
  }
  Fd top(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (top.get() < 0) return failed("opening", directory);

  uint64_t unpacked = 0;
  size_t entries = 0;
  while (true) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) {
      return make_error(std::string("the update package is damaged: ") + archive_error_string(reader.get()));
    }
    if (++entries > kEntryLimit) return make_error("the update package has too many entries");
    const char* name = archive_entry_pathname(entry);
    const char* link = archive_entry_symlink(entry);
    const ArchiveEntryType type = type_of(entry);
    auto checked = check_archive_entry(type, name != nullptr ? name : "", link != nullptr ? link : "");
    if (!checked) return checked.error();
    const std::string& path = checked.value();

    if (type == ArchiveEntryType::Directory) {
      if (auto folder = open_folder(top.get(), path, true); !folder) return folder.error();
      continue;
    }
    const size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    auto folder = open_folder(top.get(), parent, true);
    if (!folder) return folder.error();

    if (type == ArchiveEntryType::Symlink) {
      if (::symlinkat(link, folder.value().get(), leaf.c_str()) != 0) return failed("linking", path);
      continue;
    }
    // Any execute bit gives 0755 and everything else gives 0644, so other bits from the tarball
    // are dropped: 0750 becomes 0755 and 0600 becomes 0644.
    const mode_t mode = (archive_entry_perm(entry) & 0111) != 0 ? 0755 : 0644;
    // O_EXCL with O_NOFOLLOW makes creation fail on any existing name, including a link or a file
    // left by an earlier entry with the same path.
    Fd file(::openat(folder.value().get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     mode));
    if (file.get() < 0) return failed("creating", path);
    while (true) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
      if (read == ARCHIVE_EOF) break;
      if (read != ARCHIVE_OK) {
        return make_error(std::string("the update package is damaged: ") +
                          archive_error_string(reader.get()));
      }
      // Counted over all files together and before writing, so the block that crosses the limit is
      // never written.
      unpacked += size;
      if (unpacked > kUnpackedLimit) return make_error("the update package unpacks to more than 2 GiB");
      // Sparse entries come as blocks at offsets; holes stay zero.
      if (::lseek(file.get(), offset, SEEK_SET) < 0) return failed("writing", path);
      if (auto written = write_all(file.get(), static_cast<const char*>(block), size, path); !written) {
        return written;
      }
    }
    // The mode is set again after writing because the mode given to openat is reduced by the
    // process umask.
    if (::fchmod(file.get(), mode) != 0) return failed("setting the mode of", path);
    if (::fsync(file.get()) != 0) return failed("flushing", path);
  }
  return {};
}

}  // namespace quorvane
