// platform.h - the only interface between the library and the operating
// system: files, the temporary folder, atomic replacement, locking, folder
// listing and, in test builds, a fault switch. The POSIX half is platform_posix.cpp,
// the Windows half platform_windows.cpp; every other file stays portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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
  // Gives this file the permission bits (and, for the superuser, the owner)
  // of `target`, so that it can replace it; nothing when target does not
  // exist. Windows keeps no such bits on files: replaceFile carries the
  // attributes there.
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

// The folder for work files, ending in the path delimiter. On POSIX this is a
// private folder varnel-<uid> inside the temporary folder, created with mode
// 0700; empty when it cannot be made safe (a link, another owner, open to
// group or others).
std::string workFolder();

// Atomically replaces `target` with `replacement` (a finished, synced file
// beside it that already took the target's permissions).
bool replaceFile(const std::string& replacement, const std::string& target);
// Atomically replaces (or creates) `target` with `replacement`, giving it the
// permission bits of `model` (and its owner, when run as root) rather than
// those of the target: for files that belong to another file, such as an
// archive's ledger.
bool replaceFileLike(const std::string& replacement, const std::string& target,
                     const std::string& model);
// Creates a folder with the access of the file `model`: its permission bits,
// with search allowed wherever reading is, and its owner when run as root.
// True when the folder exists afterwards.
bool createFolderLike(const std::string& folder, const std::string& model);
// The current time in UTC as "YYYY-MM-DDTHH:MM:SSZ".
std::string utcTimestamp();
// Deletes a file; failures are ignored by the callers.
bool removeFile(const std::string& path);
bool isRegularFile(const std::string& path);
bool isDirectory(const std::string& path);
// True when both paths name the same existing file.
bool sameFile(const std::string& a, const std::string& b);
char pathDelimiter();
// The folder part of a path, delimiter included ("" when it has none).
std::string folderOf(const std::string& path);
// A name unique to this process and moment, for files written beside a target.
std::string uniqueSuffix();
// Lines end like this in text files written on this platform.
const char* newline();

// Entries of a folder, names only, as the system lists them.
struct FolderEntry {
  std::string name;
  bool isDirectory = false;
};
std::vector<FolderEntry> listFolder(const std::string& folder);

// True when the process with this id is still running.
bool processAlive(long pid);
long processId();

// The lock that keeps library operations of one user from overlapping: a
// lock file in the work folder, held by an advisory lock. lock() blocks.
class InterProcessLock {
 public:
  bool lock(const std::string& path);
  void unlock();

 private:
#if defined(_WIN32)
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// The fault switch of the tests: makes the Nth file operation of one kind
// fail. It exists only in the test builds of the library (compiled with
// VARNEL_FAULT_INJECTION); elsewhere no operation ever takes the fault path.
enum class FaultKind { Open, Write, Sync, Rename, Remove, Count_ };
#if defined(VARNEL_FAULT_INJECTION)
// Arms the switch: the nth operation of `kind` from now on fails (n >= 1);
// n == 0 disarms it.
void injectFault(FaultKind kind, int n);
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
