// exports.cpp - the exported functions: argument checks, the operation
// lock, work-file set-up and removal, and the int results.
#include "varnel/varnel.h"

#include <initializer_list>

#include "bulk.h"
#include "editing.h"
#include "status.h"

namespace {

enum class Work { Kept, Removed };

// Runs one exported operation: null arguments give 0; the lock is held
// throughout; composite operations remove the work files at the end.
template <class Body>
int guarded(std::initializer_list<const char*> args, Work work, Body&& body) {
  varnel::clearStatus();
  for (const char* a : args) {
    if (a == nullptr) {
      varnel::fail(varnel::Failure::BadArgument, "");
      return 0;
    }
  }
  varnel::OperationLock lock;
  if (!lock.ok()) return 0;
  int result = body();
  if (work == Work::Removed) varnel::removeWorkFiles();
  return result;
}

}  // namespace

// ------------------------------------------------------ single-area edits

extern "C" int GSL_GetGob(const char* areaName, const char* gslPath, const char* gobPath) {
  return guarded({areaName, gslPath, gobPath}, Work::Kept,
                 [&] { return varnel::getGob(areaName, gslPath, gobPath); });
}

extern "C" int GSL_AddGob(const char* gobPath, const char* gslPath) {
  return guarded({gobPath, gslPath}, Work::Kept,
                 [&] { return varnel::addGob(gobPath, gslPath); });
}

extern "C" int GSL_RemGob(const char* areaName, const char* gslPath) {
  return guarded({areaName, gslPath}, Work::Kept,
                 [&] { return varnel::remGob(areaName, gslPath); });
}

// ----------------------------------------------------------- bulk edits

extern "C" int GSL_Merge(const char* sourcePath, const char* destinationPath) {
  return guarded({sourcePath, destinationPath}, Work::Removed,
                 [&] { return varnel::mergeArchives(sourcePath, destinationPath); });
}

extern "C" int GSL_Split(const char* sourcePath, const char* destinationPath) {
  return guarded({sourcePath, destinationPath}, Work::Removed,
                 [&] { return varnel::splitArchives(sourcePath, destinationPath); });
}

int GSL_Split_List(char* listPath, char* gslPath) {
  return guarded({listPath, gslPath}, Work::Removed,
                 [&] { return varnel::splitList(listPath, gslPath); });
}

extern "C" int GSL_Extract_List(const char* listPath, const char* sourcePath,
                                const char* outputPath) {
  return guarded({listPath, sourcePath, outputPath}, Work::Removed,
                 [&] { return varnel::extractList(listPath, sourcePath, outputPath); });
}
