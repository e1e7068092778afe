// operation.cpp - the operation lock and the work files.
#include "operation.h"

#include <array>
#include <mutex>

#include "platform/platform.h"

namespace varnel {

namespace {

std::array<std::string, 5> gWorkFiles;
std::string gWorkFolder;

// Indexed by WorkFile, so the order must match that enum: kStagingGsl is 3 and selects
// "tarnix0.gsl".
constexpr std::array<const char*, 5> kWorkNames = {"tarnix0.tmp", "tarnix1.tmp", "tarnix2.tmp",
                                                   "tarnix0.gsl", "tarnix0.hed"};

std::recursive_mutex gOperationMutex;
// Nesting count of the thread that owns gOperationMutex; touched only while that mutex is held.
int gOperationDepth = 0;
platform::InterProcessLock gProcessLock;

}  // namespace

Status setupWorkFiles() {
  std::string folder = platform::workFolder();
  if (folder.empty())
    return failure(Failure::WorkFolderUnsafe, Subject::WorkFolder, "varnel work folder");
  gWorkFolder = folder;
  for (std::size_t i = 0; i < gWorkFiles.size(); ++i) gWorkFiles[i] = folder + kWorkNames[i];
  return {};
}

void removeWorkFiles() {
  for (const auto& path : gWorkFiles) {
    // Paths are empty until setupWorkFiles() has first succeeded.
    if (!path.empty()) platform::removeFile(path);
  }
}

const std::string& workFilePath(WorkFile which) {
  return gWorkFiles[which];
}

OperationLock::OperationLock() {
  gOperationMutex.lock();
  // A nested lock on the same thread finds a depth above 0 and only counts up, keeping the paths
  // and process lock.
  if (gOperationDepth == 0) {
    status_ = setupWorkFiles();
    if (status_.ok() && !gProcessLock.lock(gWorkFolder + "varnel.lock"))
      status_ =
          failure(Failure::WorkFolderUnsafe, Subject::WorkFolder, gWorkFolder + "varnel.lock");
    if (!status_.ok()) {
      // The destructor skips a failed lock, so the mutex must be released here; the depth stays 0.
      gOperationMutex.unlock();
      return;
    }
  }
  ++gOperationDepth;
}

OperationLock::~OperationLock() {
  if (!ok()) return;
  // Released before the mutex, so the next thread to see depth 0 finds gProcessLock free.
  if (--gOperationDepth == 0) gProcessLock.unlock();
  gOperationMutex.unlock();
}

}  // namespace varnel
