// staged_write.cpp - writing results beside their targets and swapping them
// in.
#include "staged_write.h"

#include <memory>
#include <vector>

#include "platform.h"

namespace varnel {

// Through a symbolic link the file it points at is replaced, so the link
// (which the simulator follows) keeps pointing at the new file; failures
// name the path as the caller gave it.
StagedWrite::StagedWrite(std::string target, Kind kind)
    : path_(std::move(target)), target_(platform::resolveLink(path_)), kind_(kind) {}

StagedWrite::~StagedWrite() {
  if (part_.empty() || committed_) return;
  out_.reset();  // closes the file
  platform::removeFile(part_);
}

Status StagedWrite::failed() const {
  return kind_ == Kind::Replace ? failure(Failure::WriteFailed, Subject::Archive, path_)
                                : failure(Failure::CannotCreate, Subject::Output, path_);
}

Status StagedWrite::begin() {
  const bool exists = platform::isRegularFile(target_);
  if (kind_ == Kind::Replace && !exists)
    return failure(Failure::CannotOpen, Subject::Archive, path_);
  if (platform::isReadOnly(target_))
    return failure(Failure::ReadOnly, kind_ == Kind::Replace ? Subject::Archive : Subject::Output,
                   path_);
  // Left-overs of writers that died go first; this process's own too, as
  // its operations never overlap.
  platform::removeStaleParts(target_, true);
  const std::string part = platform::partFileFor(target_);
  // The copy of an existing file stays private until it has the target's
  // permissions; a new file gets those that any program would give it.
  auto f = platform::File::createNew(part, exists ? 0600 : 0666);
  if (!f) return failed();
  part_ = part;
  out_.emplace(std::move(*f));
  return {};
}

Status StagedWrite::commit(FileSet& inputs) {
  bool ok = out_->flush() && out_->file().takePermissionsOf(target_);
  ok = out_->finish(true) && ok;
  inputs.closeAll();
  if (ok) ok = platform::replaceFile(part_, target_);
  if (!ok) return failed();  // the destructor removes the new file
  committed_ = true;
  return {};
}

namespace {

Status writeBeside(const std::string& target, const VirtualFile& content, FileSet& files,
                   StagedWrite::Kind kind) {
  StagedWrite staged(target, kind);
  if (Status s = staged.begin(); !s) return s;
  writeVirtual(staged.out(), content, files);
  return staged.commit(files);
}

}  // namespace

Status replaceWith(const std::string& target, const VirtualFile& content, FileSet& files) {
  return writeBeside(target, content, files, StagedWrite::Kind::Replace);
}

Status writeOutput(const std::string& path, const VirtualFile& content, FileSet& files) {
  return writeBeside(path, content, files, StagedWrite::Kind::Output);
}

Status writeOutputText(const std::string& path, const std::string& text) {
  std::string converted;
  const std::string nl = platform::newline();
  if (nl == "\n") {
    converted = text;
  } else {
    for (char c : text) {
      if (c == '\n')
        converted += nl;
      else
        converted.push_back(c);
    }
  }
  VirtualFile v;
  v.appendBytes(
      std::make_shared<const std::vector<std::uint8_t>>(converted.begin(), converted.end()));
  FileSet none;
  return writeOutput(path, v, none);
}

Status emptyOutput(const std::string& path) {
  if (platform::isReadOnly(path)) return failure(Failure::ReadOnly, Subject::Output, path);
  auto f = platform::File::createWrite(path);
  if (!f || !f->close()) return failure(Failure::CannotCreate, Subject::Output, path);
  return {};
}

}  // namespace varnel
