// exports.cpp - the exported functions: argument checks, the operation
// lock, work-file set-up and removal, the int results and the status left
// for lastStatus().
#include "varnel/varnel.h"

#include <initializer_list>
#include <utility>

#include "area_objects.h"
#include "bulk.h"
#include "last_status.h"
#include "layout.h"
#include "layout_to_gob.h"
#include "missions.h"
#include "operation.h"
#include "platform.h"
#include "records.h"
#include "single_area.h"

namespace {

// Turns each exported call into one locked operation with an int result and a recorded status. An
// export hands its pointers, the fate of the work files and a lambda with the real work to
// guarded, or to guardedEdit when it replaces an archive in place. The helper refuses nulls, takes
// the lock, runs the lambda, completes the status, cleans up if asked and stores the status last.
// The last system error is shared state, so it is cleared before the lock is taken and read before
// the clean-up can overwrite it.
enum class Work { Kept, Removed };

// A failure the system caused carries its reason (no space, permission
// denied, I/O error), which the file layer recorded when the call failed.
varnel::Status withSystemReason(varnel::Status status) {
  using varnel::Failure;
  // Only these failures come from a system call. A status such as Damaged or BadArgument passes
  // through unchanged, because a system error text would mislead there.
  switch (status.failure) {
    case Failure::CannotOpen:
    case Failure::CannotCreate:
    case Failure::WriteFailed:
    case Failure::CannotLock:
    case Failure::NoWorkFolder:
      // A reason that the operation has already set wins over the recorded text.
      if (status.reason.empty()) status.reason = varnel::platform::lastErrorText();
      break;
    default:
      break;
  }
  return status;
}

// Runs one exported operation: null arguments give 0; the lock is held
// throughout; composite operations remove the work files at the end. The
// operation's status is left for lastStatus(). An operation that replaces
// an archive in place names it (`edited`, one of the arguments): that
// archive's lock is held throughout as well.
template <class Body>
int guardedEdit(std::initializer_list<const char*> args, Work work, const char* edited,
                Body&& body) {
  // Runs before the lock, so neither the lock nor the body sees a null from this list. A pointer
  // that may be null must be left out of the list and handled by the export itself.
  for (const char* a : args) {
    if (a == nullptr) {
      varnel::setLastStatus(
          varnel::failure(varnel::Failure::BadArgument, varnel::Subject::None, ""));
      return 0;
    }
  }
  // Must precede the lock: a failed lock takes its reason from the same record, and a text left by
  // an earlier call would be reported as the cause.
  varnel::platform::forgetLastError();
  // The lock object lives until the function returns, so it also covers the clean-up and the
  // storing of the status.
  varnel::OperationLock lock(edited != nullptr ? edited : "");
  // Without the lock the body does not run and the work files stay untouched, even for
  // Work::Removed.
  if (!lock.ok()) {
    varnel::setLastStatus(withSystemReason(lock.status()));
    return 0;
  }
  const varnel::Result result = body();
  // Before the clean-up, whose failures are no reason of the result.
  const varnel::Status status = withSystemReason(result.status);
  // Depends on the Work choice alone, so a failed operation has its work files removed just like a
  // successful one.
  if (work == Work::Removed) varnel::removeWorkFiles();
  varnel::setLastStatus(status);
  return result.value;
}

// For operations that replace no archive in place: the null passed as edited means that no archive
// is named to the lock.
template <class Body>
int guarded(std::initializer_list<const char*> args, Work work, Body&& body) {
  return guardedEdit(args, work, nullptr, std::forward<Body>(body));
}

}  // namespace

// ------------------------------------------------------ single-area edits

extern "C" int GSL_GetGob(const char* areaName, const char* gslPath, const char* gobPath) {
  // The lambda may capture the pointers by reference, since it runs before this call returns and
  // only after the null check.
  return guarded({areaName, gslPath, gobPath}, Work::Kept,
                 [&] { return varnel::getGob(areaName, gslPath, gobPath); });
}

extern "C" int GSL_AddGob(const char* gobPath, const char* gslPath) {
  // The archive is the second argument here; the gob is not named to the lock.
  return guardedEdit({gobPath, gslPath}, Work::Kept, gslPath,
                     [&] { return varnel::addGob(gobPath, gslPath); });
}

extern "C" int GSL_RemGob(const char* areaName, const char* gslPath) {
  return guardedEdit({areaName, gslPath}, Work::Kept, gslPath,
                     [&] { return varnel::remGob(areaName, gslPath); });
}

// ----------------------------------------------------------- bulk edits

extern "C" int GSL_Merge(const char* sourcePath, const char* destinationPath) {
  // Of the two paths only the destination is named as the edited archive.
  return guardedEdit({sourcePath, destinationPath}, Work::Removed, destinationPath,
                     [&] { return varnel::mergeArchives(sourcePath, destinationPath); });
}

extern "C" int GSL_Split(const char* sourcePath, const char* destinationPath) {
  return guardedEdit({sourcePath, destinationPath}, Work::Removed, destinationPath,
                     [&] { return varnel::splitArchives(sourcePath, destinationPath); });
}

int GSL_Split_List(char* listPath, char* gslPath) {
  return guardedEdit({listPath, gslPath}, Work::Removed, gslPath,
                     [&] { return varnel::splitList(listPath, gslPath); });
}

extern "C" int GSL_Extract_List(const char* listPath, const char* sourcePath,
                                const char* outputPath) {
  // outputPath is not passed as an edited archive, so a change that made this operation update an
  // archive in place would need guardedEdit.
  return guarded({listPath, sourcePath, outputPath}, Work::Removed,
                 [&] { return varnel::extractList(listPath, sourcePath, outputPath); });
}

// ------------------------------------------- gob contents, layouts, missions

extern "C" int GSL_Create_Empty_Gob(const char* areaName, const char* gobPath) {
  return guarded({areaName, gobPath}, Work::Removed,
                 [&] { return varnel::createEmptyGob(areaName, gobPath); });
}

extern "C" int GSL_Gob2Lay(const char* gobPath, const char* layoutPath) {
  return guarded({gobPath, layoutPath}, Work::Kept,
                 [&] { return varnel::gob2Lay(gobPath, layoutPath); });
}

extern "C" int GSL_Extract_Layout(const char* areaName, const char* gslPath,
                                  const char* layoutPath) {
  return guarded({areaName, gslPath, layoutPath}, Work::Removed,
                 [&] { return varnel::extractLayout(areaName, gslPath, layoutPath); });
}

extern "C" int GSL_Lay2Gob(const char* layoutPath, const char* gobPath) {
  return guarded({layoutPath, gobPath}, Work::Kept,
                 [&] { return varnel::lay2Gob(layoutPath, gobPath); });
}

extern "C" int GSL_Lays2Gob(const char* firstLayoutPath, const char* secondLayoutPath,
                            const char* gobPath) {
  return guarded({firstLayoutPath, secondLayoutPath, gobPath}, Work::Kept,
                 [&] { return varnel::lays2Gob(firstLayoutPath, secondLayoutPath, gobPath); });
}

int GSL_Merge_Gobs(char* outputGobPath, char* firstGobPath, char* secondGobPath) {
  // The output comes first in this signature, while GSL_Lays2Gob and GSL_Merge_Layouts take it
  // last; mergeGobs keeps the same order.
  return guarded({outputGobPath, firstGobPath, secondGobPath}, Work::Removed,
                 [&] { return varnel::mergeGobs(outputGobPath, firstGobPath, secondGobPath); });
}

extern "C" int GSL_Merge_Layouts(const char* firstLayoutPath, const char* secondLayoutPath,
                                 const char* outputLayoutPath) {
  return guarded({firstLayoutPath, secondLayoutPath, outputLayoutPath}, Work::Removed, [&] {
    return varnel::mergeLayouts(firstLayoutPath, secondLayoutPath, outputLayoutPath);
  });
}

extern "C" int GSL_Insert_Layout(const char* gslPath, const char* layoutPath) {
  // Here the archive is the first argument, the reverse of GSL_AddGob, and it is again the one
  // named as edited.
  return guardedEdit({gslPath, layoutPath}, Work::Removed, gslPath,
                     [&] { return varnel::insertLayout(gslPath, layoutPath); });
}

int GSL_Lay2Mis(char* layoutPath, char* missionPath, char* title) {
  // The title is in the checked list, so a null title gives 0 with BadArgument.
  return guarded({layoutPath, missionPath, title}, Work::Kept,
                 [&] { return varnel::lay2Mis(layoutPath, missionPath, title); });
}

extern "C" int GSL_Extract_Mission(const char* areaName, const char* gslPath,
                                   const char* missionPath, const char* title) {
  return guarded({areaName, gslPath, missionPath, title}, Work::Removed,
                 [&] { return varnel::extractMission(areaName, gslPath, missionPath, title); });
}

// The scenery layer may be null: its line is then left out.
extern "C" int GSL_Extract_Mission_Head(const char* areaName, const char* gslPath,
                                        const char* missionPath, const char* titleString,
                                        const char* sceneryLayer) {
  // sceneryLayer is missing from the checked list on purpose: listing it would turn a permitted
  // null into BadArgument.
  return guarded({areaName, gslPath, missionPath, titleString}, Work::Removed, [&] {
    return varnel::extractMissionHead(areaName, gslPath, missionPath, titleString,
                                      sceneryLayer != nullptr ? sceneryLayer : "");
  });
}
