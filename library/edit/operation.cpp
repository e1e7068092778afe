// operation.cpp - the operation lock and the work files.
#include "operation.h"

#include <array>
#include <mutex>

#include "platform.h"

namespace varnel {

namespace {

std::array<std::string, 5> gWorkFiles;
std::string gWorkFolder;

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

OperationLock::OperationLock(const std::string& editedArchive) {
  gOperationMutex.lock();
  if (gOperationDepth == 0) {
    status_ = setupWorkFiles();
    if (status_.ok() && !gProcessLock.lock(gWorkFolder + "varnel.lock"))
      status_ =
          failure(Failure::WorkFolderUnsafe, Subject::WorkFolder, gWorkFolder + "varnel.lock");
    if (!status_.ok()) {
      platform::closeWorkFolder();
      gOperationMutex.unlock();
      return;
    }
  }
  ++gOperationDepth;
  held_ = true;
  if (editedArchive.empty()) return;
  switch (archiveLock_.lock(editedArchive)) {
    case platform::ArchiveLock::Result::Locked:
    case platform::ArchiveLock::Result::NoArchive:  // the operation fails when it opens it
      return;
    case platform::ArchiveLock::Result::ReadOnly:
      status_ = failure(Failure::ReadOnly, Subject::Archive, editedArchive);
      break;
    case platform::ArchiveLock::Result::CannotLock:
      status_ = failure(Failure::CannotLock, Subject::Lock, archiveLock_.lockFile());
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
