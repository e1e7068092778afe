// varnel/status.h - why an operation failed: the kind of failure, the file
// or area it concerns and what that is. Inside the library every operation
// returns its Status; the exported functions keep the last one per thread
// for the programs, which read it with lastStatus().
#pragma once

#include <string>

namespace varnel {

enum class Failure {
  None,
  BadArgument,       // a null or unusable argument
  CannotOpen,        // an input file cannot be opened
  CannotCreate,      // an output file cannot be created
  Damaged,           // an archive or gob whose directory or areas are out of place
  AreaNotFound,      // the named area is not in the archive
  AreaExists,        // insertion of a name the archive already holds
  WriteFailed,       // writing or replacing a file failed; nothing was changed
  WorkFolderUnsafe,  // the work folder is a link, another user's, or open to others
  NothingDone,       // nothing in the input applied to the target
  TooLarge,          // the result would not fit the format's 32-bit offsets
  NotAGob,           // insertion of a file that holds more than one area
  ReadOnly,          // the file to be replaced may not be written; it was left as it was
  CannotLock,        // the lock file beside an archive cannot be created or opened
  WorkFolderShared,  // the temporary folder may be written by others and has no sticky bit
  NoWorkFolder,      // the work folder cannot be created
  LedgerUnusable,    // the archive's install ledger cannot be read or used; reason says why
  LockBusy,          // another process held the archive's or the work folder's lock too long
  LedgerDamaged,     // the ledger's files cannot be read: nothing was changed; only setting
                     // them aside, or repair, goes on; reason says why
};

// What Status::path names.
enum class Subject {
  None,
  Archive,     // a GSL archive read or edited
  Gob,         // a gob file read for its area
  Area,        // an area name
  Output,      // a file the operation writes (gob, layout, mission, list output)
  List,        // a list file of area names
  Layout,      // a layout file read
  WorkFolder,  // the library's work folder, its lock file, or the temporary folder holding it
  Lock,        // the lock file beside an archive
};

struct Status {
  Failure failure = Failure::None;
  std::string path;  // the file or area concerned
  Subject subject = Subject::None;
  // Why the system refused, when it did ("no space left on the device",
  // "permission denied", "I/O error"); "" otherwise. For LedgerUnusable and
  // LedgerDamaged, the ledger's own sentence; for LockBusy, how the wait
  // ended ("gave up after 30 seconds", "stopped waiting"), when it did.
  std::string reason;

  bool ok() const { return failure == Failure::None; }
  explicit operator bool() const { return ok(); }
};

inline Status failure(Failure f, Subject subject, const std::string& path) {
  Status s;
  s.failure = f;
  s.path = path;
  s.subject = subject;
  return s;
}

// The status of the last exported call on this thread.
const Status& lastStatus();
// A one-line description, such as "cannot open 'x.gsl'", with the
// system's reason where it gave one.
std::string describe(const Status& status);
// True for failures that kept a file from being worked on at all (it could
// not be opened, created, written, locked, was damaged or read-only, would
// have grown past the format's limit, or the work folder was unusable), as
// opposed to an input that simply had nothing to apply.
bool isFileProblem(Failure failure);

}  // namespace varnel
