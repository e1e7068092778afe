// platform_posix.cpp - the POSIX half of the platform layer.
#if !defined(_WIN32)

#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace varnel::platform {

namespace {

int retryOpen(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::optional<File> File::openRead(const std::string& path) {
  if (faultHit(FaultKind::Open)) return std::nullopt;
  int fd = retryOpen(path.c_str(), O_RDONLY, 0);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return File(fd);
}

std::optional<File> File::createWrite(const std::string& path) {
  if (faultHit(FaultKind::Open)) return std::nullopt;
  int fd = retryOpen(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return std::nullopt;
  return File(fd);
}

std::optional<File> File::createNew(const std::string& path, unsigned mode) {
  if (faultHit(FaultKind::Open)) return std::nullopt;
  int fd = retryOpen(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (fd < 0) return std::nullopt;
  return File(fd);
}

bool File::isOpen() const {
  return open_;
}

long long File::read(void* data, std::size_t n) {
  if (!open_) return -1;
  for (;;) {
    ssize_t got = ::read(handle_, data, n);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

long long File::readAt(std::uint64_t offset, void* data, std::size_t n) {
  if (!open_) return -1;
  for (;;) {
    ssize_t got = ::pread(handle_, data, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

bool File::writeAll(const void* data, std::size_t n) {
  if (!open_) return false;
  if (faultHit(FaultKind::Write)) return false;
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t put = ::write(handle_, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool File::seek(std::uint64_t offset) {
  return open_ && ::lseek(handle_, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::optional<std::uint64_t> File::size() {
  struct stat st;
  if (!open_ || ::fstat(handle_, &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool File::sync() {
  if (!open_) return false;
  if (faultHit(FaultKind::Sync)) return false;
  return ::fsync(handle_) == 0;
}

bool File::takePermissionsOf(const std::string& target) {
  if (!open_) return false;
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) return true;  // a new file keeps what it was created with
  if (::fchmod(handle_, st.st_mode & 07777) != 0) return false;
  if (::geteuid() == 0 && (st.st_uid != 0 || st.st_gid != 0)) {
    if (::fchown(handle_, st.st_uid, st.st_gid) != 0) return false;
  }
  return true;
}

bool File::appendFrom(File& src, std::uint64_t srcOffset, std::uint64_t n) {
  if (!open_ || !src.open_) return false;
  if (n == 0) return true;
  if (faultHit(FaultKind::Write)) return false;
#if defined(__linux__)
  // The kernel copies (or shares) the blocks without passing them through
  // user space where the file system allows it.
  {
    loff_t in = static_cast<loff_t>(srcOffset);
    bool fallback = false;
    while (n > 0) {
      ssize_t done = ::copy_file_range(src.handle_, &in, handle_, nullptr, n, 0);
      if (done < 0) {
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL ||
            errno == EBADF) {
          fallback = true;
          break;
        }
        return false;
      }
      if (done == 0) return false;  // source ended early
      n -= static_cast<std::uint64_t>(done);
    }
    if (!fallback) return true;
    srcOffset = static_cast<std::uint64_t>(in);
  }
#endif
  std::vector<char> buffer(1 << 20);
  while (n > 0) {
    std::size_t want = n < buffer.size() ? static_cast<std::size_t>(n) : buffer.size();
    long long got = src.readAt(srcOffset, buffer.data(), want);
    if (got <= 0) return false;
    const char* p = buffer.data();
    std::size_t left = static_cast<std::size_t>(got);
    while (left > 0) {
      ssize_t put = ::write(handle_, p, left);
      if (put < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      p += put;
      left -= static_cast<std::size_t>(put);
    }
    srcOffset += static_cast<std::uint64_t>(got);
    n -= static_cast<std::uint64_t>(got);
  }
  return true;
}

bool File::close() {
  if (!open_) return true;
  open_ = false;
  return ::close(handle_) == 0;
}

namespace {

std::string baseTempFolder() {
  for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return v;
  }
  return "/tmp";
}

}  // namespace

std::string workFolder() {
  std::string base = baseTempFolder();
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string folder = base + "/varnel-" + std::to_string(static_cast<unsigned long>(::getuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return {};
  if (!S_ISDIR(st.st_mode)) return {};  // a link or a file in its place
  if (st.st_uid != ::getuid()) return {};
  if ((st.st_mode & 077) != 0) return {};
  return folder + "/";
}

bool replaceFile(const std::string& replacement, const std::string& target) {
  if (faultHit(FaultKind::Rename)) return false;
  if (::rename(replacement.c_str(), target.c_str()) != 0) return false;
  // Make the rename itself durable.
  std::string folder = folderOf(target);
  int dfd = retryOpen(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool replaceFileLike(const std::string& replacement, const std::string& target,
                     const std::string& model) {
  if (faultHit(FaultKind::Rename)) return false;
  struct stat st;
  if (::stat(model.c_str(), &st) != 0) return false;
  if (::chmod(replacement.c_str(), st.st_mode & 0777) != 0) return false;
  if (::geteuid() == 0 && ::chown(replacement.c_str(), st.st_uid, st.st_gid) != 0) return false;
  if (::rename(replacement.c_str(), target.c_str()) != 0) return false;
  std::string folder = folderOf(target);
  int dfd = retryOpen(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool createFolderLike(const std::string& folder, const std::string& model) {
  struct stat st;
  if (::stat(model.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 0777;
  // Search where reading is allowed: whoever may read the archive may read
  // its ledger.
  mode |= (mode & 0444) >> 2;
  if (::mkdir(folder.c_str(), 0700) != 0) return errno == EEXIST && isDirectory(folder);
  if (::geteuid() == 0 && ::chown(folder.c_str(), st.st_uid, st.st_gid) != 0) return false;
  return ::chmod(folder.c_str(), mode) == 0;
}

std::string utcTimestamp() {
  std::time_t now = std::time(nullptr);
  struct tm t {};
  ::gmtime_r(&now, &t);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &t);
  return text;
}

bool removeFile(const std::string& path) {
  if (faultHit(FaultKind::Remove)) return false;
  return ::unlink(path.c_str()) == 0;
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

char pathDelimiter() {
  return '/';
}

std::string folderOf(const std::string& path) {
  std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

const char* newline() {
  return "\n";
}

std::vector<FolderEntry> listFolder(const std::string& folder) {
  std::vector<FolderEntry> out;
  std::string path = folder.empty() ? std::string(".") : folder;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return out;
  while (struct dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string full = path;
    if (full.back() != '/') full += '/';
    full += name;
    out.push_back({name, isDirectory(full)});
  }
  ::closedir(dir);
  return out;
}

bool processAlive(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

long processId() {
  return static_cast<long>(::getpid());
}

bool InterProcessLock::lock(const std::string& path) {
  if (fd_ >= 0) return true;
  int fd = retryOpen(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void InterProcessLock::unlock() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace varnel::platform

#endif  // !_WIN32
