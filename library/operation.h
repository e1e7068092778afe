// operation.h - the frame of every operation behind an export: the result
// it returns, the lock that keeps operations of one user from overlapping,
// and the work files that the composite operations leave in the work
// folder and remove again.
#pragma once

#include <string>

#include "varnel/status.h"

namespace varnel {

// What an operation behind an export returns: the export's int result and
// why it failed (for some results of 0, nothing failed).
struct Result {
  int value = 0;
  Status status;
};

inline Result failed(Status status) {
  return Result{0, std::move(status)};
}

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
// two operations of one user overlap, in one process or in several. Also
// builds the work-file paths.
class OperationLock {
 public:
  OperationLock();
  ~OperationLock();
  OperationLock(const OperationLock&) = delete;
  OperationLock& operator=(const OperationLock&) = delete;
  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }

 private:
  Status status_;
};

}  // namespace varnel
