// varnel/file_checks.h - what our programs ask about files before they hand
// them to the library: what a file holds, whether two paths name one file,
// and an output that is written beside its target and put in its place only
// when the whole command succeeded.
#pragma once

#include <memory>
#include <string>

namespace varnel {

enum class FileKind {
  Missing,     // nothing of that name
  Folder,      // a folder
  Unreadable,  // there, but it cannot be opened for reading
  Archive,     // begins with the archive signature: "BSGIAB3" and a NUL byte
  Text,        // no signature and no NUL byte (an empty file is text)
  Binary,      // no signature, but a NUL byte somewhere
};

// What the file at `path` holds. Text needs the whole file read; the other
// kinds are known from its first bytes.
FileKind fileKind(const std::string& path);

// True when the file is text whose first line opens with the layout tag
// "V1.0," as every layout the library writes does.
bool isLayoutText(const std::string& path);

// True when both paths name one existing file: the same path, a symbolic
// link to it, or another hard link.
bool isSameFile(const std::string& a, const std::string& b);

class StagedWrite;

// A file written at path() and moved over target() by commit(): the
// library's staged write, for a program that hands path() to an export as
// its output. Until then the target is untouched; a StagedOutput that is
// not committed removes what was written at path(). The staged file lies
// beside the target and carries the mark of the library's unfinished
// files, so that one left by a process that died is cleared away by the
// next write to the target.
class StagedOutput {
 public:
  explicit StagedOutput(std::string target);
  ~StagedOutput();
  StagedOutput(StagedOutput&& other) noexcept;
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;
  StagedOutput& operator=(StagedOutput&&) = delete;

  const std::string& path() const;
  const std::string& target() const;
  // Replaces the target with the staged file (the target's permissions
  // kept). False, leaving the target as it was, when there is no staged
  // file or it cannot be moved.
  bool commit();

 private:
  std::unique_ptr<StagedWrite> write_;
};

}  // namespace varnel
