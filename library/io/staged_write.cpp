// staged_write.cpp - writing results beside their targets and swapping them
// in.
#include "staged_write.h"

#include <memory>
#include <string_view>
#include <vector>

#include "platform.h"

namespace varnel {

// Failures name the path as the caller gave it.
StagedWrite::StagedWrite(std::string target, Kind kind, std::string model)
    : path_(std::move(target)),
      target_(kind == Kind::AsNamed ? path_ : platform::resolveLink(path_)),
      kind_(kind),
      model_(model.empty() ? target_ : std::move(model)) {
  // A writer outside this class needs the name before anything is written.
  if (kind_ == Kind::AsNamed) part_ = platform::partFileFor(target_);
}

StagedWrite::~StagedWrite() {
  if (part_.empty() || committed_) return;
  if (begun_ && !out_) return;  // begin() failed: nothing was made
  out_.reset();                 // closes the file
  platform::removeFile(part_);
}

Status StagedWrite::failed() const {
  return kind_ == Kind::Replace ? failure(Failure::WriteFailed, Subject::Archive, path_)
                                : failure(Failure::CannotCreate, Subject::Output, path_);
}

Status StagedWrite::begin() {
  begun_ = true;
  if (kind_ != Kind::AsNamed) {
    const bool exists = platform::isRegularFile(target_);
    if (kind_ == Kind::Replace && !exists)
      return failure(Failure::CannotOpen, Subject::Archive, path_);
    if (platform::isReadOnly(target_))
      return failure(Failure::ReadOnly, kind_ == Kind::Replace ? Subject::Archive : Subject::Output,
                     path_);
    // Left-overs of writers that died go first; this process's own too, as
    // its operations never overlap.
    platform::removeStaleParts(target_, true);
    part_ = platform::partFileFor(target_);
    // The copy of an existing file stays private until it has the target's
    // permissions; a new file gets those that any program would give it.
    auto f = platform::File::createNew(part_, exists ? 0600 : 0666);
    if (!f) return failed();
    out_.emplace(std::move(*f));
    return {};
  }
  // Private until it takes the model's access.
  auto f = platform::File::createNew(part_, 0600);
  if (!f) return failed();
  out_.emplace(std::move(*f));
  return {};
}

Status StagedWrite::commit(FileSet& inputs) {
  if (committed_ || (begun_ && !out_)) return failed();
  bool ok;
  if (out_) {
    ok = out_->flush() && out_->file().takePermissionsOf(model_);
    ok = out_->finish(true) && ok;
  } else {
    // Written whole by another writer, which synced it.
    ok = platform::isRegularFile(part_);
    if (ok) {
      auto written = platform::File::openRead(part_);
      ok = written && written->takePermissionsOf(model_) && written->close();
    }
  }
  if (kind_ == Kind::AsNamed)
    inputs.close(target_);
  else
    inputs.closeAll();
  if (ok) ok = platform::replaceFile(part_, target_);
  if (!ok) return failed();  // the destructor removes the new file
  committed_ = true;
  return {};
}

Status StagedWrite::commit() {
  FileSet none;
  return commit(none);
}

namespace {

Status writeBeside(StagedWrite& staged, const VirtualFile& content, FileSet& files) {
  if (Status s = staged.begin(); !s) return s;
  writeVirtual(staged.out(), content, files);
  return staged.commit(files);
}

}  // namespace

Status replaceWith(const std::string& target, const VirtualFile& content, FileSet& files) {
  StagedWrite staged(target, StagedWrite::Kind::Replace);
  return writeBeside(staged, content, files);
}

Status writeOutput(const std::string& path, const VirtualFile& content, FileSet& files) {
  StagedWrite staged(path, StagedWrite::Kind::Output);
  return writeBeside(staged, content, files);
}

Status writeAsNamedLike(const std::string& path, const VirtualFile& content, FileSet& files,
                        const std::string& model) {
  StagedWrite staged(path, StagedWrite::Kind::AsNamed, model);
  const Status status = writeBeside(staged, content, files);
  files.close(path);  // also when the part file could not be made
  return status;
}

Status writeAsNamedLike(const std::string& path, std::string_view text, const std::string& model) {
  return writeAsNamedLike(
      path, [&](OutStream& out) { out.write(text.data(), text.size()); }, model);
}

Status writeAsNamedLike(const std::string& path, const std::function<void(OutStream&)>& write,
                        const std::string& model) {
  StagedWrite staged(path, StagedWrite::Kind::AsNamed, model);
  if (Status s = staged.begin(); !s) return s;
  write(staged.out());
  return staged.commit();
}

Status writeOutputText(const std::string& path, const std::string& text) {
  // The bytes are made once, straight from the text.
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  const std::string_view nl = platform::newline();
  if (nl == "\n") {
    bytes->assign(text.begin(), text.end());
  } else {
    bytes->reserve(text.size());
    for (char c : text) {
      if (c == '\n')
        bytes->insert(bytes->end(), nl.begin(), nl.end());
      else
        bytes->push_back(static_cast<std::uint8_t>(c));
    }
  }
  VirtualFile v;
  v.appendBytes(std::move(bytes));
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
