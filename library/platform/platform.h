// platform.h - the only interface between the library and the operating
// system: files, the temporary folder, atomic replacement, locking, folder
// listing and, in test builds, a fault switch. The POSIX half is platform_posix.cpp,
// the Windows half platform_windows.cpp; every other file stays portable.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::platform {

#if defined(_WIN32)
using Handle = void*;
#else
using Handle = int;
#endif

// An open file. Movable, closes itself.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file for reading as raw bytes.
  static std::optional<File> openRead(const std::string& path);
  // Creates a file for writing, emptying an existing one.
  static std::optional<File> createWrite(const std::string& path);
  // Creates a new file that must not exist yet (mode bits as given, POSIX).
  static std::optional<File> createNew(const std::string& path, unsigned mode);

  bool isOpen() const;
  // Reads up to n bytes at the current position; 0 at end of file, -1 on error.
  long long read(void* data, std::size_t n);
  // Reads up to n bytes at offset without moving the position.
  long long readAt(std::uint64_t offset, void* data, std::size_t n);
  bool writeAll(const void* data, std::size_t n);
  bool seek(std::uint64_t offset);
  std::optional<std::uint64_t> size();
  bool sync();
  // Asks the system to start writing the given range to disk without
  // waiting for it, so that a later sync() has less left to do. A hint
  // only: nothing on systems that offer no such call.
  void startWriteback(std::uint64_t offset, std::uint64_t n);
  // Gives this file the permission bits and the group (where this user may
  // give it; for the superuser the owner too) of `target`, so that it can
  // replace it; nothing when target does not exist. Set on the open file,
  // never through a name. Windows keeps no such bits on files: replaceFile
  // carries the attributes there.
  bool takePermissionsOf(const std::string& target);
  // Copies n bytes of src starting at srcOffset to the current end of this
  // file, with the fastest path the system offers. False on any error or
  // when src ends early.
  bool appendFrom(File& src, std::uint64_t srcOffset, std::uint64_t n);
  // Closes the file; false when the system reports an error on close.
  bool close();

 private:
  explicit File(Handle h) : handle_(h), open_(true) {}
  Handle handle_{};
  bool open_ = false;
};

// The folder for work files, ending in the path delimiter. On POSIX this is
// the folder varnel-<uid> inside the first of TEMP, TMP, XDG_RUNTIME_DIR
// (private by design), TMPDIR that is set, else inside /tmp; on Windows the
// temporary folder of "%temp%" / "%tmp%" itself. Only the name: nothing is
// created or checked here; empty when no name can be formed.
std::string workFolder();

// Why the work folder cannot be used.
enum class WorkFolderProblem {
  None,
  CannotCreate,  // the temporary folder is missing or may not be written
  SharedBase,    // the temporary folder may be written by other users and has no sticky bit
  NotPrivate,    // the work folder is a link, another user's, or open to others
};
struct WorkFolderCheck {
  WorkFolderProblem problem = WorkFolderProblem::None;
  // The work folder (ending in the delimiter) when usable, else the folder
  // at fault: the temporary folder for SharedBase, the work folder otherwise.
  std::string folder;
};
// Opens the work folder for one operation. On POSIX it is created (0700)
// when missing and opened once without following a link; owner and mode are
// checked on the open folder. Until closeWorkFolder(), every file operation
// of this layer on a path directly inside it (folder + name) works relative
// to that open folder, so a folder swapped for a link meanwhile is never
// followed, and files created there are private to the user (0600).
WorkFolderCheck openWorkFolder();
void closeWorkFolder();

// Atomically replaces `target` with `replacement` (a finished, synced file
// beside it that already took the target's permissions). A read-only
// target (see isReadOnly) is refused and left as it was. The name is
// replaced, not what it links to: callers that keep links resolve the
// target first (resolveLink). A hard-linked target's other names keep the
// old file.
bool replaceFile(const std::string& replacement, const std::string& target);
// Why a folder that belongs to a file cannot be used (HeldFolder).
enum class HeldFolderProblem {
  None,
  Missing,       // no such folder (and none was to be made)
  CannotCreate,  // it could not be made or opened
  Link,          // a symbolic link or another reparse point in its place
  NotAFolder,    // a file or something else in its place
  Stranger,      // it belongs to someone other than the file's owner, this user or root
                 // (and is not a folder of the file's group that the group may write)
};
// A folder that belongs to a file, such as an archive's ledger folder, held
// open while it is used. open() opens it once without following a link
// (on Windows a reparse point is refused), making it first when `create`
// is set and it is missing; a folder this call makes takes the access of
// `model`, set on the open folder: its permission bits with search allowed
// wherever reading is, its group where this user may give it, and its
// owner when run as root. Until close(), every operation of this layer on
// a path directly inside it (folder + delimiter + name) works relative to
// the open folder, never follows a link there and never waits on a pipe,
// so a folder or file swapped for a link meanwhile is never followed.
class HeldFolder {
 public:
  HeldFolder() = default;
  ~HeldFolder() { close(); }
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  HeldFolderProblem open(const std::string& folder, const std::string& model, bool create);
  void close();
  bool isOpen() const { return open_; }

 private:
  Handle handle_{};
  bool open_ = false;
  std::string path_;  // ending in the delimiter
};
// The current time in UTC as "YYYY-MM-DDTHH:MM:SSZ".
std::string utcTimestamp();
// The file a path finally names: a symbolic link (or a chain of them) is
// followed to its target, so a write goes beside the target and the link
// keeps pointing at the new file. Other paths come back unchanged, as does
// a path that names nothing yet.
std::string resolveLink(const std::string& path);
// True when the file exists and may not be written by its owner: POSIX, no
// owner write bit (judged by the mode, for root too); Windows, the
// read-only attribute.
bool isReadOnly(const std::string& path);
// True when this user could write the file in place, as the system judges
// it (owner, group and other bits, or the access list), and its owner may
// write it (see isReadOnly). False when it does not exist.
bool mayWriteInPlace(const std::string& path);
// Deletes a file; failures are ignored by the callers.
bool removeFile(const std::string& path);
bool isRegularFile(const std::string& path);
bool isDirectory(const std::string& path);
// True when both paths name the same existing file.
bool sameFile(const std::string& a, const std::string& b);
char pathDelimiter();
// True where the file system takes names that differ only in letter case
// for one file (Windows), so that names are compared without it there.
bool namesIgnoreCase();
// The folder part of a path, delimiter included ("" when it has none).
std::string folderOf(const std::string& path);
// A name unique to this process and moment, for files written beside a target.
std::string uniqueSuffix();
// The folder of the running program's file, ending in the delimiter,
// links resolved; "" when the system does not say.
std::string programFolder();
// Lines end like this in text files written on this platform.
const char* newline();

// Entries of a folder, names only, as the system lists them.
struct FolderEntry {
  std::string name;
  bool isDirectory = false;
};
std::vector<FolderEntry> listFolder(const std::string& folder);
// Only the entries whose names end in `suffix`; the others are passed over
// unread (the sweeps for part files run in every operation, in folders that
// may hold many files).
std::vector<FolderEntry> listFolderEnding(const std::string& folder, std::string_view suffix);

// True when the process with this id is still running.
bool processAlive(long pid);
long processId();

// New files written beside a target before they replace it ("part files"):
// target + "." + uniqueSuffix() + ".varnel-part". A part file is never an
// archive; one whose process is gone is left over from a crash.
std::string partFileFor(const std::string& target);
// Removes the part files beside `target` (beside its link target) that
// processes no longer running left behind; with ownToo, this process's as
// well (only where none of its writes can be under way).
void removeStaleParts(const std::string& target, bool ownToo = false);
// The same for every part file in a folder ("" = the current folder).
void removeStalePartsIn(const std::string& folder);

// How a lock that another process holds is waited for: until `deadline`
// (none: for ever). Once the wait has lasted half a second, `waiting` is
// called from the waiting thread about every tenth of a second; false from
// it ends the wait at once.
struct LockWait {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::function<bool()> waiting;
};
enum class LockAttempt {
  Locked,
  Busy,    // another holder has it (and the wait, if any, ended)
  Failed,  // the lock file cannot be created or opened
};

// An advisory lock on a lock file (flock / LockFileEx), created when
// missing and never deleted. lock() blocks. With `like`, a lock file this
// call creates takes the permission bits (and where allowed the group) of
// that file, so whoever may edit it may lock it too.
class InterProcessLock {
 public:
  bool lock(const std::string& path, const std::string& like = {});
  // Takes the lock now or not at all.
  LockAttempt tryLock(const std::string& path, const std::string& like = {});
  // Tries again and again, in short sleeps, as `wait` says.
  LockAttempt lock(const std::string& path, const std::string& like, const LockWait& wait);
  void unlock();

 private:
#if defined(_WIN32)
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// The lock every writer of one archive holds from reading the archive to
// replacing it, whatever its process, user or work folder: an
// InterProcessLock on the archive's name plus ".lock" beside it (beside the
// link's target for a symbolic link). Writers of other archives never wait
// for it. Locks of one archive nest within a process.
class ArchiveLock {
 public:
  enum class Result {
    Locked,
    NoArchive,   // no such regular file: nothing to lock, nothing locked
    ReadOnly,    // the archive may not be written (isReadOnly): not locked
    CannotLock,  // the lock file cannot be created or opened
    Busy,        // another process held it until the wait ended: not locked
  };
  ArchiveLock() = default;
  ~ArchiveLock() { unlock(); }
  ArchiveLock(const ArchiveLock&) = delete;
  ArchiveLock& operator=(const ArchiveLock&) = delete;
  // Without `wait`, waits for ever.
  Result lock(const std::string& archive, const LockWait* wait = nullptr);
  void unlock();
  // The lock file of the last lock() call.
  const std::string& lockFile() const { return lockFile_; }

 private:
  std::string lockFile_;
  bool held_ = false;
};
// The lock file of an archive: the resolved archive's name plus ".lock".
std::string archiveLockFile(const std::string& archive);

// Why the last failed file operation of this layer in this thread failed,
// in words: "no space left on the device", "permission denied", "I/O error"
// or the system's own text; "" when none failed since forgetLastError().
// Callers add it to their messages, so that the user learns the system's
// reason and not only which file could not be written.
std::string lastErrorText();
void forgetLastError();
// The common reasons, as the halves of this layer record them.
enum class SystemError { NoSpace, PermissionDenied, Io };
// Used by the halves: records a failure's reason (a known one, or the
// system's own text).
void noteError(SystemError error);
void noteErrorText(const std::string& text);

// The fault switch of the tests: makes the Nth file operation of one kind
// fail. It exists only in the test builds of the library (compiled with
// VARNEL_FAULT_INJECTION); elsewhere no operation ever takes the fault path.
enum class FaultKind { Open, Write, Sync, Rename, Remove, Count_ };
#if defined(VARNEL_FAULT_INJECTION)
// Arms the switch: the nth operation of `kind` from now on fails (n >= 1)
// with `reason` as its system's reason; n == 0 disarms it.
void injectFault(FaultKind kind, int n, SystemError reason = SystemError::Io);
void clearFaults();
// How many operations of `kind` ran since the last clearFaults().
int faultCounter(FaultKind kind);
// Used by both halves: true when this operation is the one to fail.
bool faultHit(FaultKind kind);
#else
constexpr bool faultHit(FaultKind) {
  return false;
}
#endif

}  // namespace varnel::platform
