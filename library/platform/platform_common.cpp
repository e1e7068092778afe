// platform_common.cpp - what both halves of the platform layer share: the
// ownership of an open File, part files and their clearing, the lock of an
// archive, and the test switch that makes the Nth file operation of one kind
// fail (test builds only).
#include <array>
#include <atomic>
#include <charconv>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform.h"

namespace varnel::platform {

#if defined(VARNEL_FAULT_INJECTION)
namespace {

struct FaultSlot {
  std::atomic<int> failAt{0};
  std::atomic<int> count{0};
  std::atomic<SystemError> reason{SystemError::Io};
};
std::array<FaultSlot, static_cast<std::size_t>(FaultKind::Count_)> gFaults;

FaultSlot& slot(FaultKind kind) {
  return gFaults[static_cast<std::size_t>(kind)];
}

}  // namespace
#endif

File::~File() {
  close();
}

File::File(File&& other) noexcept : handle_(other.handle_), open_(other.open_) {
  other.open_ = false;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    open_ = other.open_;
    other.open_ = false;
  }
  return *this;
}

namespace {

std::atomic<unsigned> gUniqueCounter{0};

template <typename Number>
void appendNumber(std::string& text, Number n) {
  char digits[24];
  text.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// Appends "<pid>-<n>", n counting up from 1 in this process.
void appendUniqueSuffix(std::string& text) {
  appendNumber(text, processId());
  text += '-';
  appendNumber(text, ++gUniqueCounter);
}

}  // namespace

std::string uniqueSuffix() {
  std::string suffix;
  appendUniqueSuffix(suffix);
  return suffix;
}

// ------------------------------------------------------------ part files

namespace {

constexpr const char* kPartMark = ".varnel-part";

// For "<target>.<pid>-<n>.varnel-part": the pid, or 0 when the name is not
// a part file, or (with a prefix, "<target>.") not one of that target.
// Every operation sweeps its folder, so this looks without copying.
long partOwner(std::string_view name, std::string_view prefix) {
  const std::string_view mark = kPartMark;
  if (name.size() <= mark.size() || name.substr(name.size() - mark.size()) != mark) return 0;
  const std::string_view stem = name.substr(0, name.size() - mark.size());
  const std::size_t dot = stem.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return 0;
  if (!prefix.empty() && (dot + 1 != prefix.size() || stem.substr(0, dot + 1) != prefix)) return 0;
  const std::string_view id = stem.substr(dot + 1);
  const std::size_t dash = id.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == id.size() || dash > 18) return 0;
  long pid = 0;
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (i == dash) continue;
    if (id[i] < '0' || id[i] > '9') return 0;
    if (i < dash) pid = pid * 10 + (id[i] - '0');
  }
  return pid;
}

// Removes the part files of `folder` whose names start with `prefix` and
// whose process has ended (or is this one, with ownToo).
void removeParts(const std::string& folder, const std::string& prefix, bool ownToo) {
  const long self = processId();
  for (const auto& e : listFolderEnding(folder, kPartMark)) {
    if (e.isDirectory) continue;
    const long pid = partOwner(e.name, prefix);
    if (pid <= 0) continue;
    if ((ownToo && pid == self) || (pid != self && !processAlive(pid))) removeFile(folder + e.name);
  }
}

}  // namespace

std::string partFileFor(const std::string& target) {
  // Made in one string: every write of a file makes one.
  const std::string_view mark = kPartMark;
  std::string part;
  part.reserve(target.size() + 1 + 2 * 21 + mark.size());
  part += target;
  part += '.';
  appendUniqueSuffix(part);
  part += mark;
  return part;
}

void removeStaleParts(const std::string& target, bool ownToo) {
  const std::string real = resolveLink(target);
  const std::string folder = folderOf(real);
  removeParts(folder, real.substr(folder.size()) + ".", ownToo);
}

void removeStalePartsIn(const std::string& folder) {
  std::string f = folder;
  if (!f.empty() && folderOf(f + "x") != f) f += pathDelimiter();
  removeParts(f, "", false);
}

// ------------------------------------------------------- archive locks

namespace {

// The archive locks this process holds, by lock file, with how often each
// is held: a second lock of one archive must not wait for the first. A slot
// let go keeps its room for the next lock (every edit takes one), so that
// locking allocates nothing once a process has locked an archive.
struct HeldLock {
  std::string file;
  InterProcessLock lock;
  int count = 0;  // 0: free
};
std::mutex gHeldMutex;
std::vector<std::unique_ptr<HeldLock>> gHeld;

HeldLock* heldFor(const std::string& lockFile) {
  for (const auto& h : gHeld)
    if (h->count > 0 && h->file == lockFile) return h.get();
  return nullptr;
}

HeldLock& freeSlot() {
  for (const auto& h : gHeld)
    if (h->count == 0) return *h;
  gHeld.push_back(std::make_unique<HeldLock>());
  return *gHeld.back();
}

}  // namespace

std::string archiveLockFile(const std::string& archive) {
  return resolveLink(archive) + ".lock";
}

LockAttempt InterProcessLock::lock(const std::string& path, const std::string& like,
                                   const LockWait& wait) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point nextWord = start + std::chrono::milliseconds(500);
  for (;;) {
    const LockAttempt got = tryLock(path, like);
    if (got != LockAttempt::Busy) return got;
    const Clock::time_point now = Clock::now();
    if (wait.deadline && now >= *wait.deadline) return got;
    if (wait.waiting && now >= nextWord) {
      if (!wait.waiting()) return got;
      nextWord = now + std::chrono::milliseconds(100);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ArchiveLock::Result ArchiveLock::lock(const std::string& archive, const LockWait* wait) {
  unlock();
  const std::string real = resolveLink(archive);
  lockFile_ = real + ".lock";
  if (!isRegularFile(real)) return Result::NoArchive;
  if (isReadOnly(real)) return Result::ReadOnly;
  std::lock_guard<std::mutex> guard(gHeldMutex);
  HeldLock* held = heldFor(lockFile_);
  if (!held) {
    HeldLock& slot = freeSlot();
    const LockAttempt got = wait != nullptr ? slot.lock.lock(lockFile_, real, *wait)
                            : slot.lock.lock(lockFile_, real) ? LockAttempt::Locked
                                                              : LockAttempt::Failed;
    if (got != LockAttempt::Locked)
      return got == LockAttempt::Busy ? Result::Busy : Result::CannotLock;
    slot.file = lockFile_;
    held = &slot;
  }
  ++held->count;
  held_ = true;
  return Result::Locked;
}

void ArchiveLock::unlock() {
  if (!held_) return;
  held_ = false;
  std::lock_guard<std::mutex> guard(gHeldMutex);
  HeldLock* held = heldFor(lockFile_);
  if (held && --held->count == 0) held->lock.unlock();
}

// ------------------------------------------------------- failure reasons

namespace {
thread_local std::string tLastError;
}  // namespace

std::string lastErrorText() {
  return tLastError;
}

void forgetLastError() {
  tLastError.clear();
}

void noteError(SystemError error) {
  switch (error) {
    case SystemError::NoSpace:
      tLastError = "no space left on the device";
      return;
    case SystemError::PermissionDenied:
      tLastError = "permission denied";
      return;
    case SystemError::Io:
      tLastError = "I/O error";
      return;
  }
}

void noteErrorText(const std::string& text) {
  tLastError = text;
}

// ------------------------------------------------------------ test switch

#if defined(VARNEL_FAULT_INJECTION)
bool faultHit(FaultKind kind) {
  FaultSlot& s = slot(kind);
  int n = s.count.fetch_add(1) + 1;
  int at = s.failAt.load();
  if (at <= 0 || n != at) return false;
  noteError(s.reason.load());
  return true;
}

void injectFault(FaultKind kind, int n, SystemError reason) {
  slot(kind).count = 0;
  slot(kind).reason = reason;
  slot(kind).failAt = n;
}

void clearFaults() {
  for (auto& s : gFaults) {
    s.failAt = 0;
    s.count = 0;
  }
}

int faultCounter(FaultKind kind) {
  return slot(kind).count.load();
}
#endif

}  // namespace varnel::platform
