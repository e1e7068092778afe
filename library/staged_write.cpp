// staged_write.cpp - writing results beside their targets and swapping them
// in.
#include "staged_write.h"

#include <memory>
#include <vector>

#include "platform/platform.h"

namespace varnel {

namespace {

constexpr const char* kPartMark = ".varnel-part";

std::string baseName(const std::string& path) {
  return path.substr(platform::folderOf(path).size());
}

// A process that died while writing beside the target left its new file
// behind; it is never the archive, and the next operation clears it away.
void removeStaleParts(const std::string& target) {
  const std::string folder = platform::folderOf(target);
  const std::string prefix = baseName(target) + ".";
  const std::string mark = kPartMark;
  for (const auto& e : platform::listFolder(folder)) {
    if (e.isDirectory || e.name.size() <= prefix.size() + mark.size()) continue;
    if (e.name.compare(0, prefix.size(), prefix) != 0) continue;
    if (e.name.compare(e.name.size() - mark.size(), mark.size(), mark) != 0) continue;
    std::string middle = e.name.substr(prefix.size(), e.name.size() - prefix.size() - mark.size());
    long pid = 0;
    std::size_t i = 0;
    while (i < middle.size() && middle[i] >= '0' && middle[i] <= '9')
      pid = pid * 10 + (middle[i++] - '0');
    if (i == 0 || i >= middle.size() || middle[i] != '-') continue;
    if (pid == platform::processId() || !platform::processAlive(pid))
      platform::removeFile(folder + e.name);
  }
}

}  // namespace

StagedWrite::StagedWrite(std::string target, Kind kind) : target_(std::move(target)), kind_(kind) {}

StagedWrite::~StagedWrite() {
  if (part_.empty() || committed_) return;
  out_.reset();  // closes the file
  platform::removeFile(part_);
}

Status StagedWrite::failed() const {
  return kind_ == Kind::Replace ? failure(Failure::WriteFailed, Subject::Archive, target_)
                                : failure(Failure::CannotCreate, Subject::Output, target_);
}

Status StagedWrite::begin() {
  const bool exists = platform::isRegularFile(target_);
  if (kind_ == Kind::Replace && !exists)
    return failure(Failure::CannotOpen, Subject::Archive, target_);
  removeStaleParts(target_);
  const std::string part = target_ + "." + platform::uniqueSuffix() + kPartMark;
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
  auto f = platform::File::createWrite(path);
  if (!f || !f->close()) return failure(Failure::CannotCreate, Subject::Output, path);
  return {};
}

}  // namespace varnel
