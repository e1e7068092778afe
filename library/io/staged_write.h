// staged_write.h - results reach the disk whole or not at all: each file
// is written beside its target under a name of its own (a part file),
// synced, given the access of its target or of a model file, and renamed
// over the target. Until commit() the target is untouched; a staged write
// that is not committed removes its part file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "streams.h"
#include "varnel/status.h"
#include "virtual_file.h"

namespace varnel {

class StagedWrite {
 public:
  enum class Kind {
    Replace,  // an archive edited in place: it must exist
    Output,   // a file written whole (gob, layout, list output); it need not exist
    AsNamed,  // the name as given: a ledger's file, a program's output
  };
  // Replace and Output follow a symbolic link at `target`, so that the
  // link (which the simulator follows) keeps pointing at the new file, and
  // take the access of the file they replace. AsNamed replaces the name
  // itself, never what it links to, and takes the access of `model` (the
  // target when empty); directly inside a folder held open
  // (platform::HeldFolder) the platform layer works relative to that
  // folder, so a name swapped for a link meanwhile is never followed.
  // The access is set on the open file, never through its name.
  StagedWrite(std::string target, Kind kind, std::string model = {});
  ~StagedWrite();
  StagedWrite(const StagedWrite&) = delete;
  StagedWrite& operator=(const StagedWrite&) = delete;

  // Creates the part file and opens out() on it. Replace and Output first
  // check the target and remove what a dead process left beside it.
  Status begin();
  OutStream& out() { return *out_; }

  // The part file's name, for a writer outside this class (a program
  // that hands it to an export as the output path); begin() is then not
  // called, and commit() puts in place whatever that writer left there.
  const std::string& partPath() const { return part_; }
  const std::string& target() const { return path_; }

  // Finishes the part file and renames it over the target. Replace and
  // Output close every input first: every input has been read, and
  // Windows renames nothing over a file that is still open (the target is
  // usually one of them). AsNamed closes only the target's handle, as
  // its caller may still read its other files. Committing twice, or with
  // no part file written, fails and leaves the target as it was.
  Status commit(FileSet& inputs);
  Status commit();  // no inputs

 private:
  Status failed() const;
  std::string path_;    // as the caller named it
  std::string target_;  // the file replaced: links followed, except for AsNamed
  Kind kind_;
  std::string model_;  // whose access the new file takes
  std::string part_;
  std::optional<OutStream> out_;
  bool begun_ = false;  // begin() was called: the part file is this class's own
  bool committed_ = false;
};

// Writes `content` as the new `target`, which must exist (an archive). On
// any failure the target is left as it was and the new file is removed.
Status replaceWith(const std::string& target, const VirtualFile& content, FileSet& files);
// Writes an output file that is not edited in place (gob, layout, list
// output): same safety, and the file need not exist before.
Status writeOutput(const std::string& path, const VirtualFile& content, FileSet& files);
Status writeOutputText(const std::string& path, const std::string& text);
// Writes `content` as the file `path` itself (a link there is replaced,
// not followed), with the access of `model`: the ledger's files, inside
// its held folder. Of `files`, only the handle opened from `path` is
// closed.
Status writeAsNamedLike(const std::string& path, const VirtualFile& content, FileSet& files,
                        const std::string& model);
// The same for text, written as it stands.
Status writeAsNamedLike(const std::string& path, std::string_view text, const std::string& model);
// The same for what `write` puts into the stream as it makes it: a long
// text need never be held whole.
Status writeAsNamedLike(const std::string& path, const std::function<void(OutStream&)>& write,
                        const std::string& model);
// Creates path as an empty file (or empties it).
Status emptyOutput(const std::string& path);

}  // namespace varnel
