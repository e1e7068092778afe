// status.cpp - descriptions of failures.
#include "varnel/status.h"

namespace varnel {

bool isFileProblem(Failure failure) {
  switch (failure) {
    case Failure::CannotOpen:
    case Failure::CannotCreate:
    case Failure::Damaged:
    case Failure::WriteFailed:
    case Failure::WorkFolderUnsafe:
    case Failure::TooLarge:
    case Failure::ReadOnly:
    case Failure::CannotLock:
    case Failure::WorkFolderShared:
    case Failure::NoWorkFolder:
    case Failure::LedgerUnusable:
    case Failure::LockBusy:
    case Failure::LedgerDamaged:
      return true;
    default:
      return false;
  }
}

std::string describe(const Status& s) {
  const std::string quoted = "'" + s.path + "'";
  // The system's reason, right after the file it concerns.
  const std::string because = s.reason.empty() ? "" : ": " + s.reason;
  switch (s.failure) {
    case Failure::None:
      return "no error";
    case Failure::BadArgument:
      return "bad argument";
    case Failure::CannotOpen:
      return "cannot open " + quoted + because;
    case Failure::CannotCreate:
      return "cannot create " + quoted + because;
    case Failure::Damaged:
      return quoted + " is damaged: its directory or areas are out of place";
    case Failure::AreaNotFound:
      return "area " + quoted + " not found";
    case Failure::AreaExists:
      return "area " + quoted + " is already present";
    case Failure::WriteFailed:
      return "cannot write " + quoted + because + "; it was left unchanged";
    case Failure::WorkFolderUnsafe:
      return "the work folder " + quoted +
             " is not private to this user (a link, another user's folder, or open to others); "
             "remove it, or set TEMP to a folder of your own";
    case Failure::NothingDone:
      return "nothing in " + quoted + " applied";
    case Failure::TooLarge:
      return quoted + " would grow past the 4 GiB that the format's offsets can address";
    case Failure::NotAGob:
      return quoted + " holds more than one area; insertion takes a gob file of one";
    case Failure::ReadOnly:
      return quoted + " is read-only; it was left unchanged";
    case Failure::CannotLock:
      return "cannot lock " + quoted + ", which every edit of the archive beside it takes" +
             because;
    case Failure::WorkFolderShared:
      return "the temporary folder " + quoted +
             " may be written by other users and has no sticky bit; set TEMP to a folder of "
             "your own";
    case Failure::NoWorkFolder:
      return "cannot create the work folder " + quoted + because +
             "; set TEMP to a folder you may write";
    case Failure::LedgerUnusable:
      return s.reason.empty() ? "the ledger of " + quoted + " cannot be used" : s.reason;
    case Failure::LockBusy:
      return (s.reason.empty() ? "" : s.reason + ": ") + "another program is using " +
             (s.subject == Subject::WorkFolder ? "this user's work folder " + quoted
                                               : "the archive " + quoted) +
             " (it holds its lock); nothing was changed";
    case Failure::LedgerDamaged:
      return s.reason.empty() ? "the ledger of " + quoted +
                                    " cannot be read; nothing was changed, and only setting its "
                                    "files aside or repairing it goes on"
                              : s.reason;
  }
  return "unknown error";
}

}  // namespace varnel
