// status.h - why the last operation on this thread failed. Operations
// return their int results as the exports define them; the programs read
// this to tell the user what went wrong.
#pragma once

#include <string>

namespace varnel {

enum class Failure {
  None,
  BadArgument,       // a null or unusable argument
  CannotOpen,        // an input file cannot be opened
  CannotCreate,      // an output file cannot be created
  Damaged,           // an archive whose directory or areas lie outside the file
  AreaNotFound,      // the named area is not in the archive
  AreaExists,        // insertion of a name the archive already holds
  WriteFailed,       // writing or replacing a file failed; nothing was changed
  WorkFolderUnsafe,  // the work folder is a link, another user's, or open to others
  NothingDone,       // nothing in the input applied to the target
};

struct Status {
  Failure failure = Failure::None;
  std::string path;  // the file concerned
};

void clearStatus();
// Records a failure; the first one recorded since clearStatus() is kept.
void fail(Failure failure, const std::string& path);
const Status& lastStatus();
// A one-line description, such as "cannot open 'x.gsl'".
std::string describe(const Status& status);

}  // namespace varnel
