// operation.cpp - the operation lock and the work files.
#include "operation.h"

#include <array>
#include <mutex>

#include "platform.h"

namespace varnel {

namespace {

std::array<std::string, 5> gWorkFiles;
std::string gWorkFolder;
std::string gWorkLock;  // the lock file of the work folder

constexpr std::array<const char*, 5> kWorkNames = {"tarnix0.tmp", "tarnix1.tmp", "tarnix2.tmp",
                                                   "tarnix0.gsl", "tarnix0.hed"};

std::recursive_mutex gOperationMutex;
int gOperationDepth = 0;
platform::InterProcessLock gProcessLock;

}  // namespace

namespace {

// A folder as a message names it: without its final delimiter.
std::string shownFolder(std::string folder) {
  if (folder.size() > 1 && folder.back() == platform::pathDelimiter()) folder.pop_back();
  return folder;
}

}  // namespace

Status setupWorkFiles() {
  const platform::WorkFolderCheck check = platform::openWorkFolder();
  switch (check.problem) {
    case platform::WorkFolderProblem::None:
      break;
    case platform::WorkFolderProblem::CannotCreate:
      return failure(Failure::NoWorkFolder, Subject::WorkFolder, shownFolder(check.folder));
    case platform::WorkFolderProblem::SharedBase:
      return failure(Failure::WorkFolderShared, Subject::WorkFolder, shownFolder(check.folder));
    case platform::WorkFolderProblem::NotPrivate:
      return failure(Failure::WorkFolderUnsafe, Subject::WorkFolder, shownFolder(check.folder));
  }
  // The names are made again only when the folder moved (TEMP changed).
  if (gWorkFolder != check.folder || gWorkFiles[0].empty()) {
    gWorkFolder = check.folder;
    for (std::size_t i = 0; i < gWorkFiles.size(); ++i) gWorkFiles[i] = gWorkFolder + kWorkNames[i];
    gWorkLock = gWorkFolder + "varnel.lock";
  }
  return {};
}

void removeWorkFiles() {
  for (const auto& path : gWorkFiles) {
    if (!path.empty()) platform::removeFile(path);
  }
}

const std::string& workFilePath(WorkFile which) {
  return gWorkFiles[which];
}

platform::LockWait OperationLock::waitFor(const LockWaiting* waiting, std::string guarded) {
  platform::LockWait wait;
  wait.deadline = waiting->deadline;
  if (waiting->waiting)
    wait.waiting = [this, waiting, guarded = std::move(guarded)] {
      cancelled_ = !waiting->waiting(guarded);
      return !cancelled_;
    };
  return wait;
}

OperationLock::OperationLock(const std::string& editedArchive, const LockWaiting* waiting) {
  gOperationMutex.lock();
  if (gOperationDepth == 0) {
    status_ = setupWorkFiles();
    const std::string& lockFile = gWorkLock;
    if (status_.ok()) {
      const platform::LockAttempt got =
          waiting == nullptr
              ? (gProcessLock.lock(lockFile) ? platform::LockAttempt::Locked
                                             : platform::LockAttempt::Failed)
              : gProcessLock.lock(
                    lockFile, {},
                    waitFor(waiting, "this user's work folder '" + shownFolder(gWorkFolder) + "'"));
      if (got == platform::LockAttempt::Busy)
        status_ = failure(Failure::LockBusy, Subject::WorkFolder, shownFolder(gWorkFolder));
      else if (got != platform::LockAttempt::Locked)
        status_ = failure(Failure::WorkFolderUnsafe, Subject::WorkFolder, lockFile);
    }
    if (!status_.ok()) {
      platform::closeWorkFolder();
      gOperationMutex.unlock();
      return;
    }
  }
  ++gOperationDepth;
  held_ = true;
  if (editedArchive.empty()) return;
  platform::LockWait wait;
  if (waiting != nullptr) wait = waitFor(waiting, "the archive '" + editedArchive + "'");
  switch (archiveLock_.lock(editedArchive, waiting != nullptr ? &wait : nullptr)) {
    case platform::ArchiveLock::Result::Locked:
    case platform::ArchiveLock::Result::NoArchive:  // the operation fails when it opens it
      return;
    case platform::ArchiveLock::Result::ReadOnly:
      status_ = failure(Failure::ReadOnly, Subject::Archive, editedArchive);
      break;
    case platform::ArchiveLock::Result::CannotLock:
      status_ = failure(Failure::CannotLock, Subject::Lock, archiveLock_.lockFile());
      break;
    case platform::ArchiveLock::Result::Busy:
      status_ = failure(Failure::LockBusy, Subject::Archive, editedArchive);
      break;
  }
  release();
}

OperationLock::~OperationLock() {
  release();
}

void OperationLock::release() {
  if (!held_) return;
  held_ = false;
  archiveLock_.unlock();
  if (--gOperationDepth == 0) {
    gProcessLock.unlock();
    platform::closeWorkFolder();
  }
  gOperationMutex.unlock();
}

}  // namespace varnel
