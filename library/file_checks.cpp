// file_checks.cpp - what a file holds, file identity, and staged outputs
// for our programs (varnel/file_checks.h).
#include "varnel/file_checks.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "container.h"
#include "platform/platform.h"

namespace varnel {

namespace {

// The same mark as the unfinished files that the library writes beside a
// target; see removeStaleParts in editing.cpp.
constexpr const char* kStagedMark = ".varnel-part";

}  // namespace

FileKind fileKind(const std::string& path) {
  if (platform::isDirectory(path)) return FileKind::Folder;
  auto in = InStream::open(path);
  if (!in) return platform::isRegularFile(path) ? FileKind::Unreadable : FileKind::Missing;
  std::uint8_t head[kMagic.size()];
  const std::size_t got = in->read(head, sizeof head);
  if (got == sizeof head && std::equal(kMagic.begin(), kMagic.end(), head))
    return FileKind::Archive;
  if (std::find(head, head + got, 0) != head + got) return FileKind::Binary;
  std::uint8_t chunk[1 << 14];
  while (!in->eof()) {
    const std::size_t n = in->read(chunk, sizeof chunk);
    if (std::find(chunk, chunk + n, 0) != chunk + n) return FileKind::Binary;
  }
  return in->failed() ? FileKind::Unreadable : FileKind::Text;
}

bool isLayoutText(const std::string& path) {
  if (fileKind(path) != FileKind::Text) return false;
  auto in = InStream::open(path);
  if (!in) return false;
  std::string first;
  readTextLine(*in, first);
  return first.rfind("V1.0,", 0) == 0;
}

bool isSameFile(const std::string& a, const std::string& b) {
  return platform::sameFile(a, b);
}

StagedOutput::StagedOutput(std::string target)
    : target_(std::move(target)),
      path_(target_ + "." + platform::uniqueSuffix() + ".staged" + kStagedMark) {}

StagedOutput::StagedOutput(StagedOutput&& other) noexcept
    : target_(std::move(other.target_)), path_(std::move(other.path_)), done_(other.done_) {
  other.done_ = true;
}

StagedOutput::~StagedOutput() {
  if (!done_) platform::removeFile(path_);
}

bool StagedOutput::commit() {
  if (done_ || !platform::isRegularFile(path_)) return false;
  if (!platform::replaceFile(path_, target_)) return false;
  done_ = true;
  return true;
}

}  // namespace varnel
