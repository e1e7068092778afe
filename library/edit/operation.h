// operation.h - the frame of every operation behind an export: the lock
// that keeps operations of one user from overlapping, and the work files that the composite
// operations leave in the work folder and remove again.
#pragma once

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
class OperationLock {
 public:
  explicit OperationLock(const std::string& editedArchive = {});
  ~OperationLock();
  OperationLock(const OperationLock&) = delete;
  OperationLock& operator=(const OperationLock&) = delete;
  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }

 private:
  void release();
  Status status_;
  bool held_ = false;
  platform::ArchiveLock archiveLock_;
};

}  // namespace varnel
