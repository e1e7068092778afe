// status.cpp - the per-thread record of the last failure.
#include "status.h"

namespace varnel {

namespace {
thread_local Status gStatus;
}

void clearStatus() {
  gStatus = Status{};
}

void fail(Failure failure, const std::string& path) {
  if (gStatus.failure == Failure::None) gStatus = Status{failure, path};
}

const Status& lastStatus() {
  return gStatus;
}

std::string describe(const Status& s) {
  const std::string quoted = "'" + s.path + "'";
  switch (s.failure) {
    case Failure::None:
      return "no error";
    case Failure::BadArgument:
      return "bad argument";
    case Failure::CannotOpen:
      return "cannot open " + quoted;
    case Failure::CannotCreate:
      return "cannot create " + quoted;
    case Failure::Damaged:
      return quoted + " is damaged: its directory or areas lie outside the file";
    case Failure::AreaNotFound:
      return "area " + quoted + " not found";
    case Failure::AreaExists:
      return "area " + quoted + " is already present";
    case Failure::WriteFailed:
      return "cannot write " + quoted + "; it was left unchanged";
    case Failure::WorkFolderUnsafe:
      return "the work folder " + quoted + " is not private to this user";
    case Failure::NothingDone:
      return "nothing in " + quoted + " applied";
  }
  return "unknown error";
}

}  // namespace varnel
