// platform_posix.cpp - the POSIX half of the platform layer.
#if !defined(_WIN32)

#include "platform.h"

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
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace varnel::platform {

namespace {

// Records the reason of the failure errno tells of, in words; false, so
// that a failing call can end with `return failed();`.
bool failed() {
  const int e = errno;
  switch (e) {
    case ENOSPC:
#if defined(EDQUOT)
    case EDQUOT:
#endif
      noteError(SystemError::NoSpace);
      break;
    case EACCES:
    case EPERM:
      noteError(SystemError::PermissionDenied);
      break;
    case EIO:
      noteError(SystemError::Io);
      break;
    default: {
      // In a message's own case: "no such file or directory".
      std::string text = std::strerror(e);
      if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
      noteErrorText(text);
      break;
    }
  }
  return false;
}

}  // namespace

namespace {

// The work folder of the running operation, open (openWorkFolder). Paths
// directly inside it are reached through this descriptor, never through the
// folder's name again.
std::mutex gWorkMutex;
int gWorkFd = -1;
std::string gWorkPath;  // ending in '/'

// The folders held open (HeldFolder), by path ending in '/'.
std::vector<std::pair<std::string, int>> gHeldFolders;

// A path as the *at() calls take it: a folder descriptor and a name.
struct At {
  int dir = AT_FDCWD;
  std::string name;
  bool inWorkFolder = false;
  bool inHeldFolder = false;
  // Reached through an open folder: no link is followed there.
  bool anchored() const { return inWorkFolder || inHeldFolder; }
};

bool directlyIn(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path.find('/', folder.size()) == std::string::npos;
}

At at(const std::string& path) {
  std::lock_guard<std::mutex> guard(gWorkMutex);
  if (gWorkFd >= 0 && directlyIn(path, gWorkPath))
    return {gWorkFd, path.substr(gWorkPath.size()), true, false};
  for (const auto& [folder, fd] : gHeldFolders)
    if (directlyIn(path, folder)) return {fd, path.substr(folder.size()), false, true};
  return {AT_FDCWD, path, false, false};
}

int retryOpenAt(const At& where, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(where.dir, where.name.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int retryOpen(const char* path, int flags, mode_t mode) {
  return retryOpenAt(at(path), flags, mode);
}

bool statAt(const std::string& path, struct stat& st) {
  const At where = at(path);
  return ::fstatat(where.dir, where.name.c_str(), &st,
                   where.inHeldFolder ? AT_SYMLINK_NOFOLLOW : 0) == 0;
}

}  // namespace

std::optional<File> File::openRead(const std::string& path) {
  if (faultHit(FaultKind::Open)) return std::nullopt;
  const At where = at(path);
  // Never waiting in the open itself: a pipe nobody writes reads as empty.
  // In a held folder only a regular file is read, never a link.
  int fd = retryOpenAt(where, O_RDONLY | O_NONBLOCK | (where.inHeldFolder ? O_NOFOLLOW : 0), 0);
  if (fd < 0) {
    failed();
    return std::nullopt;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
      (where.inHeldFolder && !S_ISREG(st.st_mode))) {
    ::close(fd);
    return std::nullopt;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return File(fd);
}

std::optional<File> File::createWrite(const std::string& path) {
  if (faultHit(FaultKind::Open)) return std::nullopt;
  const At where = at(path);
  int fd = retryOpenAt(where, O_WRONLY | O_CREAT | O_TRUNC | (where.anchored() ? O_NOFOLLOW : 0),
                       where.inWorkFolder ? 0600 : 0666);
  if (fd < 0) {
    failed();
    return std::nullopt;
  }
  return File(fd);
}

std::optional<File> File::createNew(const std::string& path, unsigned mode) {
  if (faultHit(FaultKind::Open)) return std::nullopt;
  const At where = at(path);
  // Work files stay private to their user, whatever the caller asks for.
  int fd = retryOpenAt(where, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW,
                       where.inWorkFolder ? 0600 : static_cast<mode_t>(mode));
  if (fd < 0) {
    failed();
    return std::nullopt;
  }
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
    if (got < 0) failed();
    return got;
  }
}

long long File::readAt(std::uint64_t offset, void* data, std::size_t n) {
  if (!open_) return -1;
  for (;;) {
    ssize_t got = ::pread(handle_, data, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed();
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
      return failed();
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
  return ::fsync(handle_) == 0 || failed();
}

void File::startWriteback(std::uint64_t offset, std::uint64_t n) {
#if defined(__linux__)
  if (open_ && n > 0)
    ::sync_file_range(handle_, static_cast<off_t>(offset), static_cast<off_t>(n),
                      SYNC_FILE_RANGE_WRITE);
#else
  (void)offset;
  (void)n;
#endif
}

bool File::takePermissionsOf(const std::string& target) {
  if (!open_) return false;
  struct stat st, mine;
  if (!statAt(target, st)) return true;  // a new file keeps what it was created with
  if (::fstat(handle_, &mine) != 0) return false;
  if (::geteuid() == 0) {
    if ((mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) &&
        ::fchown(handle_, st.st_uid, st.st_gid) != 0)
      return false;
  } else if (mine.st_gid != st.st_gid) {
    // The group of a shared file stays with it where this user is one of
    // that group; elsewhere the system gives the writer's own.
    (void)::fchown(handle_, static_cast<uid_t>(-1), st.st_gid);
  }
  // After the owner: a change of owner clears the set-id bits.
  return ::fchmod(handle_, st.st_mode & 07777) == 0 || failed();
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
        return failed();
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
        return failed();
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
  return ::close(handle_) == 0 || failed();
}

namespace {

std::string baseTempFolder() {
  for (const char* name : {"TEMP", "TMP", "XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') {
      std::string base = v;
      while (base.size() > 1 && base.back() == '/') base.pop_back();
      return base;
    }
  }
  return "/tmp";
}

}  // namespace

std::string workFolder() {
  return baseTempFolder() + "/varnel-" + std::to_string(static_cast<unsigned long>(::getuid())) +
         "/";
}

WorkFolderCheck openWorkFolder() {
  closeWorkFolder();
  const std::string base = baseTempFolder();
  const std::string folder = workFolder();
  const std::string bare = folder.substr(0, folder.size() - 1);
  struct stat st;
  if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return {WorkFolderProblem::CannotCreate, folder};
  // Whoever may write the temporary folder may rename our folder away and
  // put a link in its place, unless the sticky bit keeps each user's
  // entries to that user.
  const bool othersWrite =
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_uid != ::geteuid() && st.st_uid != 0);
  if (othersWrite && (st.st_mode & S_ISVTX) == 0)
    return {WorkFolderProblem::SharedBase, base + "/"};
  int fd = -1;
  // A folder that vanishes between its making and its opening (moved away
  // by its owner) is made again, a few times.
  for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
    if (::mkdir(bare.c_str(), 0700) != 0 && errno != EEXIST)
      return {WorkFolderProblem::CannotCreate, folder};
    do {
      fd = ::open(bare.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno != ENOENT) break;
  }
  if (fd < 0) {
    // A link, a file or another user's private folder in its place.
    return {errno == ENOENT ? WorkFolderProblem::CannotCreate : WorkFolderProblem::NotPrivate,
            folder};
  }
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0) {
    ::close(fd);
    return {WorkFolderProblem::NotPrivate, folder};
  }
  std::lock_guard<std::mutex> guard(gWorkMutex);
  gWorkFd = fd;
  gWorkPath = folder;
  return {WorkFolderProblem::None, folder};
}

void closeWorkFolder() {
  std::lock_guard<std::mutex> guard(gWorkMutex);
  if (gWorkFd >= 0) ::close(gWorkFd);
  gWorkFd = -1;
  gWorkPath.clear();
}

bool replaceFile(const std::string& replacement, const std::string& target) {
  if (faultHit(FaultKind::Rename)) return false;
  const At from = at(replacement), to = at(target);
  struct stat st;
  // Judged by the mode alone: root could write it, but its owner said no.
  if (::fstatat(to.dir, to.name.c_str(), &st, to.inHeldFolder ? AT_SYMLINK_NOFOLLOW : 0) == 0 &&
      S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
    return false;
  if (::renameat(from.dir, from.name.c_str(), to.dir, to.name.c_str()) != 0) return failed();
  // Make the rename itself durable.
  std::string folder = folderOf(target);
  int dfd = to.anchored()
                ? ::dup(to.dir)
                : retryOpen(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

HeldFolderProblem HeldFolder::open(const std::string& folder, const std::string& model,
                                   bool create) {
  close();
  struct stat ms;
  if (::stat(model.c_str(), &ms) != 0) return HeldFolderProblem::CannotCreate;
  std::string bare = folder;
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  bool made = false;
  if (create) {
    if (::mkdir(bare.c_str(), 0700) == 0)
      made = true;
    else if (errno != EEXIST)
      return HeldFolderProblem::CannotCreate;
  }
  int fd;
  do {
    fd = ::open(bare.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int why = errno;
    struct stat ls;
    if (::lstat(bare.c_str(), &ls) != 0)
      return why == ENOENT ? HeldFolderProblem::Missing : HeldFolderProblem::CannotCreate;
    if (S_ISLNK(ls.st_mode)) return HeldFolderProblem::Link;
    if (!S_ISDIR(ls.st_mode)) return HeldFolderProblem::NotAFolder;
    return HeldFolderProblem::CannotCreate;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    ::close(fd);
    return HeldFolderProblem::NotAFolder;
  }
  // In a shared folder the file's group may write it, and its members
  // replace one another's files: a folder of the file's group that the
  // group may write is theirs as much as its owner's.
  const bool groupShared = st.st_gid == ms.st_gid && (ms.st_mode & S_IWGRP) != 0;
  if (st.st_uid != ms.st_uid && st.st_uid != ::geteuid() && st.st_uid != 0 && !groupShared) {
    ::close(fd);
    return HeldFolderProblem::Stranger;
  }
  if (made) {
    // Search where reading is allowed: whoever may read the file may read
    // the folder. The group goes first, so that the mode set after it
    // keeps its bits.
    mode_t mode = ms.st_mode & 0777;
    mode |= (mode & 0444) >> 2;
    const uid_t owner = ::geteuid() == 0 ? ms.st_uid : static_cast<uid_t>(-1);
    if (::fchown(fd, owner, ms.st_gid) != 0 && ::geteuid() == 0) {
      ::close(fd);
      return HeldFolderProblem::CannotCreate;
    }
    if (::fchmod(fd, mode) != 0) {
      ::close(fd);
      return HeldFolderProblem::CannotCreate;
    }
  }
  std::lock_guard<std::mutex> guard(gWorkMutex);
  handle_ = fd;
  open_ = true;
  path_ = bare + "/";
  gHeldFolders.emplace_back(path_, fd);
  return HeldFolderProblem::None;
}

void HeldFolder::close() {
  if (!open_) return;
  std::lock_guard<std::mutex> guard(gWorkMutex);
  for (auto it = gHeldFolders.begin(); it != gHeldFolders.end(); ++it) {
    if (it->second == handle_) {
      gHeldFolders.erase(it);
      break;
    }
  }
  ::close(handle_);
  open_ = false;
  path_.clear();
}

std::string utcTimestamp() {
  std::time_t now = std::time(nullptr);
  struct tm t {};
  ::gmtime_r(&now, &t);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &t);
  return text;
}

std::string resolveLink(const std::string& path) {
  // Work files are never links: their folder is ours alone, and its name is
  // not looked up again. Nor is a link followed in a held folder.
  if (at(path).anchored()) return path;
  std::string current = path;
  // As many links as the system itself follows before it gives up.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size() - 1);
    if (n <= 0) return current;
    std::string target(buffer.data(), static_cast<std::size_t>(n));
    current = target.front() == '/' ? target : folderOf(current) + target;
  }
  return current;
}

bool isReadOnly(const std::string& path) {
  struct stat st;
  return statAt(path, st) && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

bool mayWriteInPlace(const std::string& path) {
  const At where = at(path);
  return ::faccessat(where.dir, where.name.c_str(), W_OK, AT_EACCESS) == 0 && !isReadOnly(path);
}

bool removeFile(const std::string& path) {
  if (faultHit(FaultKind::Remove)) return false;
  const At where = at(path);
  return ::unlinkat(where.dir, where.name.c_str(), 0) == 0;
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return statAt(path, st) && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return statAt(path, st) && S_ISDIR(st.st_mode);
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return statAt(a, sa) && statAt(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool namesIgnoreCase() {
  return false;
}

char pathDelimiter() {
  return '/';
}

std::string folderOf(const std::string& path) {
  std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string programFolder() {
  // Linux names the running program's file here, links resolved.
  std::vector<char> path(256);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0) return {};
    if (static_cast<std::size_t>(n) < path.size())
      return folderOf(std::string(path.data(), static_cast<std::size_t>(n)));
    if (path.size() >= 65536) return {};
    path.resize(path.size() * 2);
  }
}

const char* newline() {
  return "\n";
}

std::vector<FolderEntry> listFolder(const std::string& folder) {
  return listFolderEnding(folder, {});
}

std::vector<FolderEntry> listFolderEnding(const std::string& folder, std::string_view suffix) {
  std::vector<FolderEntry> out;
  std::string path = folder.empty() ? std::string(".") : folder;
  // The work folder and held folders are listed through their open
  // descriptors, as they are used.
  std::string withDelimiter = path.back() == '/' ? path : path + "/";
  const At where = at(withDelimiter + ".");
  int fd = where.anchored() ? retryOpenAt(where, O_RDONLY | O_DIRECTORY, 0)
                            : retryOpenAt(At{AT_FDCWD, path}, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return out;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return out;
  }
  while (struct dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == ".." || !name.ends_with(suffix)) continue;
    std::string entry(name);
    const bool folderEntry = isDirectory(withDelimiter + entry);
    out.push_back({std::move(entry), folderEntry});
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

namespace {

// Opens (creating when missing) a lock file; -1 when it cannot be used.
int openLockFile(const std::string& path, const std::string& like) {
  const At where = at(path);
  // Never through a link, and never blocking on a pipe planted in its place.
  const int flags = O_NOFOLLOW | O_NONBLOCK;
  struct stat model {};
  const bool shareLike = !like.empty() && !where.inWorkFolder && ::stat(like.c_str(), &model) == 0;
  // Created readable by whoever may read the model (as far as the umask
  // lets), so that another user seldom finds it still closed to them.
  int fd = retryOpenAt(where, O_RDWR | O_CREAT | O_EXCL | flags,
                       shareLike ? (model.st_mode & 0666) | 0600 : 0600);
  if (fd >= 0) {
    if (shareLike) {
      // Best effort: a failure (not a member of the file's group) leaves a
      // lock file that fewer users may open, which is still a lock. Root
      // gives it to the archive's owner, who could not open it otherwise.
      const uid_t owner = ::geteuid() == 0 ? model.st_uid : static_cast<uid_t>(-1);
      bool grouped = ::fchown(fd, owner, model.st_gid) == 0;
      bool shared = ::fchmod(fd, model.st_mode & 0666) == 0;
      (void)grouped;
      (void)shared;
    }
  } else if (errno == EEXIST) {
    // Another user's lock file may be open to us for reading only, which is
    // all flock needs.
    fd = retryOpenAt(where, O_RDWR | flags, 0);
    if (fd < 0 && errno == EACCES) fd = retryOpenAt(where, O_RDONLY | flags, 0);
  }
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

LockAttempt flockFile(int fd, bool wait) {
  int rc;
  do {
    rc = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return LockAttempt::Locked;
  return errno == EWOULDBLOCK ? LockAttempt::Busy : LockAttempt::Failed;
}

}  // namespace

bool InterProcessLock::lock(const std::string& path, const std::string& like) {
  if (fd_ >= 0) return true;
  const int fd = openLockFile(path, like);
  if (fd < 0) return false;
  if (flockFile(fd, true) != LockAttempt::Locked) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

LockAttempt InterProcessLock::tryLock(const std::string& path, const std::string& like) {
  if (fd_ >= 0) return LockAttempt::Locked;
  const int fd = openLockFile(path, like);
  if (fd < 0) return LockAttempt::Failed;
  const LockAttempt got = flockFile(fd, false);
  if (got != LockAttempt::Locked) {
    ::close(fd);
    return got;
  }
  fd_ = fd;
  return got;
}

void InterProcessLock::unlock() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace varnel::platform

#endif  // !_WIN32
