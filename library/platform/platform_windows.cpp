// platform_windows.cpp - the Windows half of the platform layer: Win32 file
// handles, the temporary folder of "%temp%" / "%tmp%", replacement by
// MoveFileExA, LockFileEx for the operation and archive locks, links
// resolved by GetFinalPathNameByHandleA, FindFirstFileA listings.
#if defined(_WIN32)

#include "platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace varnel::platform {

namespace {

// Records the reason of the failure GetLastError tells of, in words; false,
// so that a failing call can end with `return failed();`.
bool failed() {
  const DWORD e = ::GetLastError();
  switch (e) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      noteError(SystemError::NoSpace);
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      noteError(SystemError::PermissionDenied);
      break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      noteErrorText("no such file or directory");
      break;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
      noteError(SystemError::Io);
      break;
    default:
      noteErrorText("system error " + std::to_string(e));
      break;
  }
  return false;
}

// ReadFile and WriteFile take a DWORD count.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

HANDLE openHandle(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  return ::CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

bool writeHandle(HANDLE h, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    DWORD want = static_cast<DWORD>(n < kMaxChunk ? n : kMaxChunk);
    DWORD put = 0;
    if (!::WriteFile(h, p, want, &put, nullptr) || put == 0) return failed();
    p += put;
    n -= put;
  }
  return true;
}

// Archives being read stay open while their replacement is renamed over
// them, and other programs may read them meanwhile: share everything.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The folders held open (HeldFolder), by path ending in a delimiter.
std::mutex gHeldMutex;
std::vector<std::pair<std::string, HANDLE>> gHeldFolders;

bool inHeldFolder(const std::string& path) {
  std::lock_guard<std::mutex> guard(gHeldMutex);
  for (const auto& held : gHeldFolders) {
    const std::string& folder = held.first;
    if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
        path.find_first_of("/\\", folder.size()) == std::string::npos)
      return true;
  }
  return false;
}

// True when an open handle is a plain file: no folder, device or reparse
// point (a link or junction opened as itself).
bool plainFile(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  return ::GetFileInformationByHandle(h, &info) != 0 &&
         (info.dwFileAttributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
         ::GetFileType(h) == FILE_TYPE_DISK;
}

}  // namespace

std::optional<File> File::openRead(const std::string& path) {
  if (faultHit(FaultKind::Open)) return std::nullopt;
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened. In a
  // held folder a reparse point is opened as itself, and refused.
  if (inHeldFolder(path)) {
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    if (!plainFile(h)) {
      ::CloseHandle(h);
      return std::nullopt;
    }
    return File(h);
  }
  HANDLE h = openHandle(path, GENERIC_READ, kShareAll, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) {
    failed();
    return std::nullopt;
  }
  return File(h);
}

std::optional<File> File::createWrite(const std::string& path) {
  if (faultHit(FaultKind::Open)) return std::nullopt;
  HANDLE h = openHandle(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) {
    failed();
    return std::nullopt;
  }
  return File(h);
}

// Windows files carry no mode bits; the new file takes its folder's access
// rules.
std::optional<File> File::createNew(const std::string& path, unsigned /*mode*/) {
  if (faultHit(FaultKind::Open)) return std::nullopt;
  HANDLE h = openHandle(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                        CREATE_NEW);
  if (h == INVALID_HANDLE_VALUE) {
    failed();
    return std::nullopt;
  }
  return File(h);
}

bool File::isOpen() const {
  return open_;
}

long long File::read(void* data, std::size_t n) {
  if (!open_) return -1;
  DWORD want = static_cast<DWORD>(n < kMaxChunk ? n : kMaxChunk);
  DWORD got = 0;
  if (!::ReadFile(handle_, data, want, &got, nullptr)) return -1;
  return got;
}

long long File::readAt(std::uint64_t offset, void* data, std::size_t n) {
  if (!open_) return -1;
  // A positioned read moves the file pointer of a synchronous handle; put
  // it back, as pread leaves it.
  LARGE_INTEGER zero{}, here{};
  if (!::SetFilePointerEx(handle_, zero, &here, FILE_CURRENT)) return -1;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD want = static_cast<DWORD>(n < kMaxChunk ? n : kMaxChunk);
  DWORD got = 0;
  long long result;
  if (!::ReadFile(handle_, data, want, &got, &at))
    result = ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  else
    result = got;
  ::SetFilePointerEx(handle_, here, nullptr, FILE_BEGIN);
  return result;
}

bool File::writeAll(const void* data, std::size_t n) {
  if (!open_) return false;
  if (faultHit(FaultKind::Write)) return false;
  return writeHandle(handle_, data, n);
}

bool File::seek(std::uint64_t offset) {
  if (!open_) return false;
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return ::SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN) != 0;
}

std::optional<std::uint64_t> File::size() {
  LARGE_INTEGER s;
  if (!open_ || !::GetFileSizeEx(handle_, &s)) return std::nullopt;
  return static_cast<std::uint64_t>(s.QuadPart);
}

bool File::sync() {
  if (!open_) return false;
  if (faultHit(FaultKind::Sync)) return false;
  return ::FlushFileBuffers(handle_) != 0 || failed();
}

void File::startWriteback(std::uint64_t /*offset*/, std::uint64_t /*n*/) {}

bool File::takePermissionsOf(const std::string& /*target*/) {
  return open_;  // attributes are carried by replaceFile
}

bool File::appendFrom(File& src, std::uint64_t srcOffset, std::uint64_t n) {
  if (!open_ || !src.open_) return false;
  if (n == 0) return true;
  if (faultHit(FaultKind::Write)) return false;
  std::vector<char> buffer(1 << 20);
  while (n > 0) {
    std::size_t want = n < buffer.size() ? static_cast<std::size_t>(n) : buffer.size();
    long long got = src.readAt(srcOffset, buffer.data(), want);
    if (got <= 0) return false;  // source ended early
    if (!writeHandle(handle_, buffer.data(), static_cast<std::size_t>(got))) return false;
    srcOffset += static_cast<std::uint64_t>(got);
    n -= static_cast<std::uint64_t>(got);
  }
  return true;
}

bool File::close() {
  if (!open_) return true;
  open_ = false;
  return ::CloseHandle(handle_) != 0;
}

std::string workFolder() {
  // The folder buffer holds 255 characters; a folder that does not fit,
  // delimiter included, is refused rather than cut short.
  constexpr DWORD kFolderChars = 255;
  char folder[kFolderChars + 1] = {};
  auto expand = [&](const char* text) {
    DWORD n = ::ExpandEnvironmentStringsA(text, folder, kFolderChars);
    return n != 0 && n <= kFolderChars;
  };
  if (!expand("%temp%")) return {};
  // An undefined variable expands to its own reference.
  if (::lstrcmpiA(folder, "%temp%") == 0 && !expand("%tmp%")) return {};
  std::string result = ::lstrcmpiA(folder, "%tmp%") == 0 ? std::string("C:") : std::string(folder);
  if (result.empty() || result.back() != '\\') result += '\\';
  if (result.size() > kFolderChars) return {};
  return result;
}

// The work files lie in the user's own temporary folder (the profile's,
// which other users cannot reach), as they always have on Windows.
WorkFolderCheck openWorkFolder() {
  std::string folder = workFolder();
  if (folder.empty()) return {WorkFolderProblem::CannotCreate, folder};
  return {WorkFolderProblem::None, folder};
}

void closeWorkFolder() {}

bool replaceFile(const std::string& replacement, const std::string& target) {
  if (faultHit(FaultKind::Rename)) return false;
  // The archive keeps its look in Explorer: hidden, system and the like.
  DWORD attributes = ::GetFileAttributesA(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // A read-only archive is not replaced, as Windows refuses to copy or
    // move over it (Wine would, for a user who may write the file).
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return false;
    const DWORD carried =
        attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (carried != 0 && !::SetFileAttributesA(replacement.c_str(), carried)) return false;
  }
  // The replacement was flushed (FlushFileBuffers) before it was closed;
  // WRITE_THROUGH returns only once the rename itself is on disk.
  return ::MoveFileExA(replacement.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 ||
         failed();
}

HeldFolderProblem HeldFolder::open(const std::string& folder, const std::string& model,
                                   bool create) {
  close();
  if (::GetFileAttributesA(model.c_str()) == INVALID_FILE_ATTRIBUTES)
    return HeldFolderProblem::CannotCreate;
  std::string bare = folder;
  while (bare.size() > 3 && (bare.back() == '\\' || bare.back() == '/')) bare.pop_back();
  // Access on Windows comes from the folder's inherited access list, which
  // a folder made beside the file shares with it.
  if (create && !::CreateDirectoryA(bare.c_str(), nullptr) &&
      ::GetLastError() != ERROR_ALREADY_EXISTS)
    return HeldFolderProblem::CannotCreate;
  // Opened as itself, not what a reparse point names, and kept from being
  // renamed or deleted while it is held (no FILE_SHARE_DELETE).
  HANDLE h = ::CreateFileA(bare.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD why = ::GetLastError();
    return why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND
               ? HeldFolderProblem::Missing
               : HeldFolderProblem::CannotCreate;
  }
  BY_HANDLE_FILE_INFORMATION info;
  HeldFolderProblem problem = HeldFolderProblem::None;
  if (!::GetFileInformationByHandle(h, &info))
    problem = HeldFolderProblem::CannotCreate;
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    problem = HeldFolderProblem::Link;
  else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    problem = HeldFolderProblem::NotAFolder;
  if (problem != HeldFolderProblem::None) {
    ::CloseHandle(h);
    return problem;
  }
  std::lock_guard<std::mutex> guard(gHeldMutex);
  handle_ = h;
  open_ = true;
  path_ = bare + "\\";
  gHeldFolders.emplace_back(path_, h);
  // The ledger names its files with '/' or '\\' alike.
  gHeldFolders.emplace_back(bare + "/", h);
  return HeldFolderProblem::None;
}

void HeldFolder::close() {
  if (!open_) return;
  std::lock_guard<std::mutex> guard(gHeldMutex);
  for (auto it = gHeldFolders.begin(); it != gHeldFolders.end();)
    it = it->second == handle_ ? gHeldFolders.erase(it) : std::next(it);
  ::CloseHandle(handle_);
  open_ = false;
  path_.clear();
}

std::string utcTimestamp() {
  SYSTEMTIME t;
  ::GetSystemTime(&t);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  return text;
}

std::string resolveLink(const std::string& path) {
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return path;
  // Opening follows the link; the handle then names the final file.
  HANDLE h = ::CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return path;
  char buffer[MAX_PATH + 8] = {};
  DWORD n = ::GetFinalPathNameByHandleA(h, buffer, sizeof buffer, FILE_NAME_NORMALIZED);
  ::CloseHandle(h);
  if (n == 0 || n >= sizeof buffer) return path;
  std::string final(buffer, n);
  // \\?\C:\... for a drive, \\?\UNC\server\... for a share.
  if (final.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + final.substr(8);
  if (final.rfind("\\\\?\\", 0) == 0) return final.substr(4);
  return final;
}

bool isReadOnly(const std::string& path) {
  DWORD a = ::GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (a & FILE_ATTRIBUTE_READONLY) != 0;
}

bool mayWriteInPlace(const std::string& path) {
  // The access list is judged when the file is opened for writing; the
  // read-only attribute is the owner's no.
  if (!isRegularFile(path) || isReadOnly(path)) return false;
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

bool removeFile(const std::string& path) {
  if (faultHit(FaultKind::Remove)) return false;
  return ::DeleteFileA(path.c_str()) != 0;
}

bool isRegularFile(const std::string& path) {
  DWORD a = ::GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES &&
         (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool isDirectory(const std::string& path) {
  DWORD a = ::GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool sameFile(const std::string& a, const std::string& b) {
  auto identify = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    // No access rights needed to ask who a file is; backup semantics let
    // folders be asked too.
    HANDLE h = ::CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION ia, ib;
  return identify(a, ia) && identify(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool namesIgnoreCase() {
  return true;
}

char pathDelimiter() {
  return '\\';
}

std::string folderOf(const std::string& path) {
  std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string programFolder() {
  std::vector<char> path(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) return folderOf(std::string(path.data(), n));
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);  // cut short: try a larger buffer
  }
}

const char* newline() {
  return "\r\n";
}

std::vector<FolderEntry> listFolder(const std::string& folder) {
  return listFolderEnding(folder, {});
}

std::vector<FolderEntry> listFolderEnding(const std::string& folder, std::string_view suffix) {
  std::vector<FolderEntry> out;
  std::string pattern = folder;
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/' && pattern.back() != ':')
    pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA found;
  HANDLE search = ::FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return out;
  do {
    const std::string_view name = found.cFileName;
    if (name == "." || name == ".." || !name.ends_with(suffix)) continue;
    out.push_back({std::string(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  return out;
}

bool processAlive(long pid) {
  if (pid <= 0) return false;
  HANDLE h = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                           static_cast<DWORD>(pid));
  if (h == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;  // there, but not ours
  bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  ::CloseHandle(h);
  return running;
}

long processId() {
  return static_cast<long>(::GetCurrentProcessId());
}

namespace {

// Locks the whole of an open lock file, waiting or not.
LockAttempt lockWhole(HANDLE h, bool wait) {
  OVERLAPPED whole{};
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (::LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &whole)) return LockAttempt::Locked;
  const DWORD why = ::GetLastError();
  return why == ERROR_LOCK_VIOLATION || why == ERROR_IO_PENDING ? LockAttempt::Busy
                                                                : LockAttempt::Failed;
}

// A new lock file takes its folder's access rules, as the archive did.
LockAttempt lockFile(const std::string& path, bool wait, void*& handle) {
  if (handle != nullptr) return LockAttempt::Locked;
  HANDLE h = openHandle(path, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) return LockAttempt::Failed;
  // Waiting blocks until the other holder unlocks or ends; Windows releases
  // the locks of a process that dies.
  const LockAttempt got = lockWhole(h, wait);
  if (got != LockAttempt::Locked) {
    ::CloseHandle(h);
    return got;
  }
  handle = h;
  return got;
}

}  // namespace

bool InterProcessLock::lock(const std::string& path, const std::string& /*like*/) {
  return lockFile(path, true, handle_) == LockAttempt::Locked;
}

LockAttempt InterProcessLock::tryLock(const std::string& path, const std::string& /*like*/) {
  return lockFile(path, false, handle_);
}

void InterProcessLock::unlock() {
  if (handle_ == nullptr) return;
  OVERLAPPED whole{};
  ::UnlockFileEx(handle_, 0, MAXDWORD, MAXDWORD, &whole);
  ::CloseHandle(handle_);
  handle_ = nullptr;
}

}  // namespace varnel::platform

#endif  // _WIN32
