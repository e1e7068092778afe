// streams.h - buffered reading and writing of files, little-endian values
// on streams, and text lines read as the C library's text mode reads them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "byte_order.h"
#include "platform.h"

namespace varnel {

// Bytes that a stream reads other than from one open file (a virtual file
// in memory, for one).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Reads up to n bytes at offset, as platform::File::readAt does: the
  // number read, or -1 on failure.
  virtual long long readAt(std::uint64_t offset, void* data, std::size_t n) = 0;
};

// A buffered reader over a file, or over other bytes (a ByteSource). A
// byte read past the end reads as 0 and sets eof().
class InStream {
 public:
  static std::optional<InStream> open(const std::string& path);
  static InStream over(std::unique_ptr<ByteSource> source);
  InStream(InStream&&) = default;
  InStream& operator=(InStream&&) = default;

  int getByte();  // -1 at end of file
  // Reads n bytes into out; bytes past the end are zero. Returns the number
  // of bytes that came from the file.
  std::size_t read(std::uint8_t* out, std::size_t n);
  void skip(std::uint64_t n) { seek(position() + n); }
  bool seek(std::uint64_t offset);
  std::uint64_t position() const { return bufferStart_ + pos_; }
  std::uint64_t size() const { return size_; }
  bool eof() const { return eof_; }
  bool failed() const { return failed_; }

 private:
  InStream(platform::File f, std::uint64_t size) : file_(std::move(f)), size_(size) {}
  bool fill();
  platform::File file_;
  std::unique_ptr<ByteSource> source_;  // instead of file_
  // The buffer: made on the first fill, no larger than the file needs, and
  // never cleared (only its first `have_` bytes are the file's).
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t have_ = 0;
  std::uint64_t bufferStart_ = 0;
  std::size_t pos_ = 0;
  std::uint64_t size_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};

// A buffered writer. Errors are remembered and reported by finish().
class OutStream {
 public:
  explicit OutStream(platform::File f) : file_(std::move(f)) {}
  OutStream(OutStream&&) = default;
  OutStream& operator=(OutStream&&) = default;
  static std::optional<OutStream> create(const std::string& path);

  void write(const void* data, std::size_t n);
  void putByte(std::uint8_t b) { write(&b, 1); }
  void zeros(std::uint64_t n);
  // Copies n bytes of src from srcOffset (the fast path of the platform).
  void copyFrom(platform::File& src, std::uint64_t srcOffset, std::uint64_t n);
  bool flush();
  bool ok() const { return ok_; }
  // The file written to (for what the stream does not do itself).
  platform::File& file() { return file_; }
  // Flushes, optionally syncs, and closes; true when every write succeeded.
  bool finish(bool syncToDisk);

 private:
  static constexpr std::size_t kBuffer = 1 << 16;
  // Written bytes are handed to the disk in steps of this size while
  // writing goes on, so that the final sync of a large file does not wait
  // for all of it at once.
  static constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;
  void wrote(std::uint64_t n);
  platform::File file_;
  std::uint64_t written_ = 0;      // bytes handed to the file
  std::uint64_t writtenBack_ = 0;  // bytes whose writing out was started
  // Grows with what is written, up to kBuffer: small files never take the
  // whole of it.
  std::vector<std::uint8_t> buffer_;
  bool ok_ = true;
};

// Stream forms of the little-endian operations.
int readU16LE(InStream& in);
std::uint32_t readU32LE(InStream& in);
void writeU16LE(OutStream& out, std::uint32_t value);
void writeU32LE(OutStream& out, std::uint32_t value);

// Reads a line of text as the C library's text mode does, in pieces of at
// most maxChars characters: up to and including '\n' (a CR LF pair reads as
// '\n'). False at end of file when nothing was read.
bool readTextLine(InStream& in, std::string& line, std::size_t maxChars = 254);

}  // namespace varnel
