// operation.h - the frame of every operation behind an export: the lock
// that keeps operations of one user from overlapping, and the work files that the composite
// operations leave in the work folder and remove again.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform.h"
#include "result.h"
#include "varnel/status.h"

namespace varnel {

// ------------------------------------------------------------ work files

enum WorkFile { kWork0 = 0, kWork1 = 1, kWork2 = 2, kStagingGsl = 3, kStagingBody = 4 };

// Builds the five work-file paths in the work folder. Fails when the work
// folder cannot be made safe.
Status setupWorkFiles();
// Deletes the five work files, ignoring failures.
void removeWorkFiles();
const std::string& workFilePath(WorkFile which);

// Held by every exported operation for its whole run: a per-process
// recursive mutex and an advisory lock on a file in the work folder, so no
// two operations sharing the work files overlap, in one process or in
// several. Also opens the work folder and builds the work-file paths.
//
// An operation that replaces an archive in place names it: the archive's
// own lock (platform::ArchiveLock, beside it) is then held as well, from
// before the archive is read until after it is replaced, so writers of one
// archive from any process, user or work folder take turns and none loses
// another's edit. A read-only archive is refused here, before any work.
// Locks are taken in that order (work folder, then archive), and an
// operation edits one archive, so two operations never wait for each other
// in a circle.
//
// The exports wait for a lock as long as its holder keeps it, without a
// word. A program that runs an operation for a user passes `waiting`: the
// wait then ends at its deadline (Failure::LockBusy, naming the archive or
// the work folder), and the program hears that it waits.
struct LockWaiting {
  std::optional<std::chrono::steady_clock::time_point> deadline;  // none: for ever
  // Called about every tenth of a second once a wait has lasted half a
  // second, with what the lock guards: "the archive 'X'" or "this user's
  // work folder 'X'". False stops the wait (cancelled()).
  std::function<bool(const std::string& guarded)> waiting;
};

class OperationLock {
 public:
  explicit OperationLock(const std::string& editedArchive = {},
                         const LockWaiting* waiting = nullptr);
  ~OperationLock();
  OperationLock(const OperationLock&) = delete;
  OperationLock& operator=(const OperationLock&) = delete;
  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }
  // The wait ended because `waiting` said so.
  bool cancelled() const { return cancelled_; }

 private:
  void release();
  platform::LockWait waitFor(const LockWaiting* waiting, std::string guarded);
  Status status_;
  bool held_ = false;
  bool cancelled_ = false;
  platform::ArchiveLock archiveLock_;
};

}  // namespace varnel
