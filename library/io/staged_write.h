// staged_write.h - results reach the disk whole or not at all: each file
// is written beside its target under a name of its own, synced, given the
// target's permissions, and renamed over the target. Until commit() the
// target is untouched; a staged write that is not committed removes its
// file.
#pragma once

#include <optional>
#include <string>

#include "streams.h"
#include "varnel/status.h"
#include "virtual_file.h"

namespace varnel {

class StagedWrite {
 public:
  enum class Kind {
    Replace,  // an archive edited in place: it must exist
    Output,   // a file written whole (gob, layout, list output); it need not exist
  };
  StagedWrite(std::string target, Kind kind);
  ~StagedWrite();
  StagedWrite(const StagedWrite&) = delete;
  StagedWrite& operator=(const StagedWrite&) = delete;

  // Removes what a dead process left beside the target and creates the new
  // file.
  Status begin();
  OutStream& out() { return *out_; }
  // Finishes the new file and renames it over the target. The input files
  // are closed first: every input has been read, and Windows renames
  // nothing over a file that is still open (the target is usually one of
  // them).
  Status commit(FileSet& inputs);

 private:
  Status failed() const;
  std::string path_;    // as the caller named it
  std::string target_;  // the file it names, links followed
  Kind kind_;
  std::string part_;
  std::optional<OutStream> out_;
  bool committed_ = false;
};

// Writes `content` as the new `target`, which must exist (an archive). On
// any failure the target is left as it was and the new file is removed.
Status replaceWith(const std::string& target, const VirtualFile& content, FileSet& files);
// Writes an output file that is not edited in place (gob, layout, list
// output): same safety, and the file need not exist before.
Status writeOutput(const std::string& path, const VirtualFile& content, FileSet& files);
Status writeOutputText(const std::string& path, const std::string& text);
// Creates path as an empty file (or empties it).
Status emptyOutput(const std::string& path);

}  // namespace varnel
