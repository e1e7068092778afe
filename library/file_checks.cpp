// file_checks.cpp - what a file holds, file identity, and staged outputs
// for our programs (varnel/file_checks.h).
#include "varnel/file_checks.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "container.h"
#include "platform.h"
#include "staged_write.h"
#include "streams.h"

namespace varnel {

// Classifies a path by reading its bytes, compares file identity, and wraps a staged write for
// callers. fileKind settles folders and files that cannot be opened first, then the archive
// signature, then searches for a NUL to tell Binary from Text; isLayoutText builds on that answer.
// StagedOutput owns a StagedWrite and forwards to it, so path() and target() must not be called on
// a moved-from object.
FileKind fileKind(const std::string& path) {
  if (platform::isDirectory(path)) return FileKind::Folder;
  auto in = InStream::open(path);
  if (!in) return platform::isRegularFile(path) ? FileKind::Unreadable : FileKind::Missing;
  // The signature first; then every byte, for a NUL.
  const std::uint64_t size = in->size();
  std::uint8_t chunk[1 << 14];
  // A file shorter than the signature is read only as far as it goes; an empty one has no NUL and
  // counts as Text.
  const std::size_t headSize =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, kMagic.size()));
  in->read(chunk, headSize);
  if (headSize == kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), chunk))
    return FileKind::Archive;
  bool nul = std::find(chunk, chunk + headSize, 0) != chunk + headSize;
  // Continues after the head, which was searched above, and stops at the first NUL.
  for (std::uint64_t at = headSize; !nul && at < size;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size - at, sizeof chunk));
    in->read(chunk, n);
    nul = std::find(chunk, chunk + n, 0) != chunk + n;
    at += n;
  }
  if (in->failed()) return FileKind::Unreadable;
  return nul ? FileKind::Binary : FileKind::Text;
}

bool isLayoutText(const std::string& path) {
  if (fileKind(path) != FileKind::Text) return false;
  auto in = InStream::open(path);
  if (!in) return false;
  std::string first;
  readTextLine(*in, first);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  return first.rfind("V1.0,", 0) == 0;
}

bool isSameFile(const std::string& a, const std::string& b) {
  return platform::sameFile(a, b);
}

StagedOutput::StagedOutput(std::string target)
    : write_(std::make_unique<StagedWrite>(std::move(target), StagedWrite::Kind::AsNamed)) {}
StagedOutput::StagedOutput(StagedOutput&& other) noexcept = default;
StagedOutput::~StagedOutput() = default;

const std::string& StagedOutput::path() const {
  return write_->partPath();
}
const std::string& StagedOutput::target() const {
  return write_->target();
}

// The output keeps the permissions of the file it replaces.
bool StagedOutput::commit() {
  // A moved-from output has no write_ and reports false.
  return write_ && write_->commit().ok();
}

}  // namespace varnel
