// virtual_file.cpp - files as lists of byte ranges, and writing them out.
#include "virtual_file.h"

#include <algorithm>

namespace varnel {

// The index returned is the file's place in both vectors, which run in parallel; pieces of a
// VirtualFile refer to files by it. Opening the same path twice gives two handles with two
// indexes.
std::optional<int> FileSet::open(const std::string& path) {
  auto f = platform::File::openRead(path);
  if (!f) return std::nullopt;
  // An edit opens its archive and a source or two.
  if (files_.empty()) {
    files_.reserve(4);
    paths_.reserve(4);
  }
  files_.push_back(std::move(*f));
  paths_.push_back(path);
  return static_cast<int>(files_.size() - 1);
}

// Closes each handle opened under exactly this spelling of the path. The slot stays, holding an
// empty File, so the indexes of the other files remain valid. The window is dropped if it held
// bytes of a file closed here.
void FileSet::close(const std::string& path) {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (paths_[i] != path) continue;
    files_[i] = platform::File();
    if (window_.file == static_cast<int>(i)) window_.file = -1;
  }
}

namespace {
constexpr std::size_t kWindow = std::size_t{1} << 20;
constexpr std::uint64_t kNear = 64 * 1024;  // a skip this short still reads on
}  // namespace

bool FileSet::inWindow(int index, std::uint64_t offset, std::size_t n) const {
  const Window& w = window_;
  return w.file == index && offset >= w.start && offset + n <= w.start + w.length;
}

// Reads ahead only when a read carries on from the last one in the same file, at most kNear bytes
// further on. After a read of 100 bytes at 0, one at 100 fills the window from 100; one at 50 or
// at 70000 doesn't. Reads of 256 KiB or more gain little from the extra copy and are left to go
// straight to the file.
FileSet::Fill FileSet::fillWindow(int index, std::uint64_t offset, std::size_t n) {
  Window& w = window_;
  const bool here = w.file == index;
  const bool following = here && offset >= w.lastEnd && offset - w.lastEnd <= kNear;
  if (!following || n >= kWindow / 4) return Fill::NotARun;
  // As much of the file as is left, up to the window's size: a small file
  // costs no more than itself.
  platform::File& f = file(index);
  const std::optional<std::uint64_t> size = f.size();
  if (!size || *size <= offset) return Fill::NotARun;
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, *size - offset));
  if (w.capacity < want) {
    w.bytes.reset(new std::uint8_t[want]);  // not zero-filled: every byte used is read
    w.capacity = want;
  }
  std::size_t got = 0;
  // A read may return less than was asked for, so it is repeated until the window is full or the
  // file ends. On failure the window is disowned, since its bytes may be partly overwritten.
  while (got < want) {
    const long long r = f.readAt(offset + got, w.bytes.get() + got, want - got);
    if (r < 0) {
      w.file = -1;
      w.length = 0;
      return Fill::Failed;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  w.length = got;
  w.start = offset;
  return Fill::Filled;
}

long long FileSet::readAt(int index, std::uint64_t offset, void* data, std::size_t n) {
  Window& w = window_;
  if (inWindow(index, offset, n)) {
    std::copy_n(w.bytes.get() + (offset - w.start), n, static_cast<std::uint8_t*>(data));
    w.lastEnd = offset + n;
    return static_cast<long long>(n);
  }
  switch (fillWindow(index, offset, n)) {
    case Fill::Failed:
      return -1;
    case Fill::NotARun:
      // A read on its own: as it comes, remembered as the start of a run.
      if (w.file != index) {
        w.file = index;
        w.length = 0;
      }
      w.lastEnd = offset + n;
      return file(index).readAt(offset, data, n);
    case Fill::Filled:
      break;
  }
  // The window starts at offset here, but may hold fewer than n bytes when the file ends first;
  // the caller then gets a short count.
  const std::size_t take = std::min(n, w.length);
  std::copy_n(w.bytes.get(), take, static_cast<std::uint8_t*>(data));
  w.lastEnd = offset + take;
  return static_cast<long long>(take);
}

// Gives a pointer into the window, sparing the copy, or null when the range isn't there whole; the
// caller then has to use readAt(). A read that follows no run leaves no trace here, so it is
// readAt() that starts one. The pointer holds only until the window is refilled.
const std::uint8_t* FileSet::view(int index, std::uint64_t offset, std::size_t n) {
  if (!inWindow(index, offset, n) &&
      (fillWindow(index, offset, n) != Fill::Filled || !inWindow(index, offset, n)))
    return nullptr;
  Window& w = window_;
  w.lastEnd = offset + n;
  return w.bytes.get() + (offset - w.start);
}

// Adds a piece at the end, merging it with the last one where they adjoin: bytes 100 to 150 of a
// file followed by 150 to 180 of the same index become one piece of 80. Empty pieces are dropped,
// so that the ends strictly increase, which pieceAfter() relies on for its binary search.
void VirtualFile::push(Piece p) {
  if (p.length == 0) return;
  size_ += p.length;
  if (!pieces_.empty()) {
    Piece& last = pieces_.back();
    if (last.kind == p.kind) {
      const bool joins = p.kind == Piece::Kind::Zeros ||
                         (((p.kind == Piece::Kind::File && last.file == p.file) ||
                           (p.kind == Piece::Kind::Bytes && last.bytes == p.bytes)) &&
                          last.offset + last.length == p.offset);
      if (joins) {
        last.length += p.length;
        last.end = size_;
        return;
      }
    }
  }
  p.end = size_;
  pieces_.push_back(std::move(p));
}

// Finds the piece that holds the byte at offset. With ends at 10 and 30, offset 9 gives 0, offset
// 10 gives 1, and offset 30 gives 2, the number of pieces, meaning past the end.
std::size_t VirtualFile::pieceAfter(std::uint64_t offset) const {
  const auto it = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                   [](std::uint64_t at, const Piece& p) { return at < p.end; });
  return static_cast<std::size_t>(it - pieces_.begin());
}

void VirtualFile::appendFile(int file, std::uint64_t offset, std::uint64_t length) {
  Piece p;
  p.kind = Piece::Kind::File;
  p.file = file;
  p.offset = offset;
  p.length = length;
  push(std::move(p));
}

void VirtualFile::appendZeros(std::uint64_t length) {
  Piece p;
  p.kind = Piece::Kind::Zeros;
  p.length = length;
  push(std::move(p));
}

// The bytes are shared, not copied, so the vector must keep its size and contents while a piece
// refers to it. The pointer must not be null, and its size is taken before the move empties it.
void VirtualFile::appendBytes(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  Piece p;
  p.kind = Piece::Kind::Bytes;
  p.length = bytes->size();
  p.bytes = std::move(bytes);
  push(std::move(p));
}

void VirtualFile::makeRoom(std::size_t more) {
  // Grown once for all of them, and still by doubling over many appends.
  const std::size_t need = pieces_.size() + more;
  // Reserving just what is needed could move the whole list on each small append; at least
  // doubling prevents that.
  if (need > pieces_.capacity()) pieces_.reserve(std::max(need, 2 * pieces_.capacity()));
}

void VirtualFile::append(const VirtualFile& other) {
  makeRoom(other.pieces_.size());
  for (const Piece& p : other.pieces_) push(p);
}

VirtualFile VirtualFile::slice(std::uint64_t from, std::uint64_t to) const {
  VirtualFile out;
  out.appendSlice(*this, from, to);
  return out;
}

// Appends the bytes from `from` up to, not including, `to`. With pieces of 10 and 20 bytes, 5 to
// 15 takes the last 5 of the first and the first 5 of the second. What lies past the end of other
// becomes zeros: 25 to 40 gives 5 bytes and 10 zeros.
void VirtualFile::appendSlice(const VirtualFile& other, std::uint64_t from, std::uint64_t to) {
  if (to <= from) return;
  const std::size_t first = other.pieceAfter(from);
  // Looking up to - 1 finds the piece of the last byte wanted; the minimum covers a range that
  // runs past the end.
  const std::size_t last = std::min(other.pieces_.size(), other.pieceAfter(to - 1) + 1);
  makeRoom((last > first ? last - first : 0) + 1);  // and a run of zero bytes
  for (std::size_t i = first; i < last; ++i) {
    const Piece& p = other.pieces_[i];
    const std::uint64_t start = p.end - p.length;
    const std::uint64_t a = std::max(start, from);
    const std::uint64_t b = std::min(p.end, to);
    Piece q = p;
    q.offset = p.offset + (a - start);
    q.length = b - a;
    push(std::move(q));
  }
  if (to > std::max(from, other.size_)) appendZeros(to - std::max(from, other.size_));
}

void VirtualFile::resize(std::uint64_t length) {
  if (length >= size_) {
    appendZeros(length - size_);
    return;
  }
  // Shortening pieces of 10 and 20 bytes to 15 leaves 5 bytes in the second. Shortening to 10 also
  // finds the second, which is cut to nothing and removed, so no empty piece stays in the list.
  const std::size_t keep = pieceAfter(length);  // the piece that holds byte `length`
  pieces_.resize(keep + 1);
  Piece& last = pieces_[keep];
  last.length -= last.end - length;
  last.end = length;
  if (last.length == 0) pieces_.pop_back();
  size_ = length;
}

// Gathers the range piece by piece. Only the first piece can be entered in its middle; for later
// ones `at` is 0. Reading past the end gives a short count, but a file that yields less than its
// piece promises is a failure, since the bytes after it would be misplaced.
long long VirtualFile::readAt(FileSet& files, std::uint64_t offset, void* data,
                              std::size_t n) const {
  auto* out = static_cast<std::uint8_t*>(data);
  std::size_t done = 0;
  for (std::size_t i = pieceAfter(offset); i < pieces_.size() && done < n; ++i) {
    const Piece& p = pieces_[i];
    const std::uint64_t start = p.end - p.length;
    const std::uint64_t at = offset + done - start;  // inside this piece
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(p.length - at, n - done));
    switch (p.kind) {
      case Piece::Kind::File:
        if (files.readAt(p.file, p.offset + at, out + done, take) != static_cast<long long>(take))
          return -1;
        break;
      case Piece::Kind::Zeros:
        std::fill(out + done, out + done + take, std::uint8_t{0});
        break;
      case Piece::Kind::Bytes:
        std::copy_n(p.bytes->data() + p.offset + at, take, out + done);
        break;
    }
    done += take;
  }
  return static_cast<long long>(done);
}

// Returns nothing: a failed copy or write is remembered by out and comes to light in its finish().
// The files that the pieces name must still be open, which is why StagedWrite::commit() closes its
// inputs only after this has run.
void writeVirtual(OutStream& out, const VirtualFile& v, FileSet& files) {
  for (const Piece& p : v.pieces()) {
    switch (p.kind) {
      case Piece::Kind::File:
        out.copyFrom(files.file(p.file), p.offset, p.length);
        break;
      case Piece::Kind::Zeros:
        out.zeros(p.length);
        break;
      case Piece::Kind::Bytes:
        out.write(p.bytes->data() + p.offset, static_cast<std::size_t>(p.length));
        break;
    }
  }
}

namespace {

// Lets an InStream read a VirtualFile. It holds references only, so both the content and the file
// set must outlive the stream that readVirtual() returns.
class VirtualSource final : public ByteSource {
 public:
  VirtualSource(const VirtualFile& content, FileSet& files) : content_(content), files_(files) {}
  std::uint64_t size() const override { return content_.size(); }
  long long readAt(std::uint64_t offset, void* data, std::size_t n) override {
    return content_.readAt(files_, offset, data, n);
  }

 private:
  const VirtualFile& content_;
  FileSet& files_;
};

}  // namespace

InStream readVirtual(const VirtualFile& content, FileSet& files) {
  return InStream::over(std::make_unique<VirtualSource>(content, files));
}

}  // namespace varnel
