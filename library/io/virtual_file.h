// virtual_file.h - a file held as a list of pieces: byte ranges of open
// input files, runs of zero bytes and small literal blocks. Edits cut and
// join these lists instead of bytes, so a chain of edits costs a few list
// operations each, and the result is written once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform.h"
#include "streams.h"

namespace varnel {

// The input files that the pieces of virtual files refer to, kept open
// until the result is written.
class FileSet {
 public:
  // Index of the opened file; nothing when it cannot be opened.
  std::optional<int> open(const std::string& path);
  platform::File& file(int index) { return files_[static_cast<std::size_t>(index)]; }
  // As file(index).readAt. Reads that follow one another through a file
  // (hashing an archive's areas in the order they lie) are served from a
  // window read ahead in large blocks, not one system call each.
  long long readAt(int index, std::uint64_t offset, void* data, std::size_t n);
  // The bytes [offset, offset + n) of a file where such a run of reads
  // holds them in its window, valid until the next read; null otherwise
  // (readAt then reads them).
  const std::uint8_t* view(int index, std::uint64_t offset, std::size_t n);
  // Closes every file; the indexes are then no longer valid.
  void closeAll() {
    files_.clear();
    paths_.clear();
    window_.file = -1;
  }
  // Closes the files opened from `path` (the same string), so that it can
  // be replaced; their indexes must not be read again. The others stay.
  void close(const std::string& path);

 private:
  enum class Fill { Filled, NotARun, Failed };
  bool inWindow(int index, std::uint64_t offset, std::size_t n) const;
  // Reads the window ahead from `offset` when the read of n bytes there
  // follows the last one; changes nothing when it does not.
  Fill fillWindow(int index, std::uint64_t offset, std::size_t n);
  std::vector<platform::File> files_;
  std::vector<std::string> paths_;  // what each was opened from
  struct Window {
    int file = -1;
    std::uint64_t start = 0;  // holds the file's bytes [start, start + length)
    std::size_t length = 0;
    std::uint64_t lastEnd = 0;  // where the last read of that file ended
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;
  };
  Window window_;
};

struct Piece {
  enum class Kind : std::uint8_t { File, Zeros, Bytes };
  Kind kind = Kind::Zeros;
  int file = -1;                                           // Kind::File
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // Kind::Bytes
  std::uint64_t offset = 0;                                // into the file or bytes
  std::uint64_t length = 0;
  std::uint64_t end = 0;  // where it ends in its virtual file
};

class VirtualFile {
 public:
  std::uint64_t size() const { return size_; }
  const std::vector<Piece>& pieces() const { return pieces_; }

  // Makes room for `pieces` pieces in all, so that a file put together
  // from many areas does not grow by doubling.
  void reserve(std::size_t pieces) { pieces_.reserve(pieces); }
  void appendFile(int file, std::uint64_t offset, std::uint64_t length);
  void appendZeros(std::uint64_t length);
  void appendBytes(std::shared_ptr<const std::vector<std::uint8_t>> bytes);
  void append(const VirtualFile& other);
  // Bytes [from, to); what lies past the end reads as zero bytes, and an
  // empty range gives an empty file.
  VirtualFile slice(std::uint64_t from, std::uint64_t to) const;
  // Appends what slice(from, to) of `other` holds, without making it; `other`
  // is another file than this one.
  void appendSlice(const VirtualFile& other, std::uint64_t from, std::uint64_t to);
  // Cuts the file to `length` bytes, or adds zero bytes up to it, in place.
  void resize(std::uint64_t length);
  // Reads up to n bytes at offset, as File::readAt does: the number read,
  // 0 at the end, -1 when a file piece cannot be read whole.
  long long readAt(FileSet& files, std::uint64_t offset, void* data, std::size_t n) const;

 private:
  void push(Piece p);
  // Room for `more` pieces beyond those there.
  void makeRoom(std::size_t more);
  // The first piece that ends after `offset`; pieces_.size() when none does.
  std::size_t pieceAfter(std::uint64_t offset) const;
  // Slices and reads find their first piece by a binary search on where
  // the pieces end, so an image of many areas stays cheap to edit.
  std::vector<Piece> pieces_;
  std::uint64_t size_ = 0;
};

// Writes a virtual file to an open stream.
void writeVirtual(OutStream& out, const VirtualFile& v, FileSet& files);
// A stream that reads `content`, whose pieces refer to `files`; both must
// outlive the stream.
InStream readVirtual(const VirtualFile& content, FileSet& files);

}  // namespace varnel
