// streams.cpp - buffered streams over files, and text lines.
#include "streams.h"

#include <algorithm>
#include <cstring>

namespace varnel {

// ---------------------------------------------------------------- InStream

namespace {
constexpr std::size_t kReadBuffer = 1 << 16;
}

// The size is asked for once, here, and kept: it bounds the buffer that fill() makes and is what
// size() reports, so later growth of the file shows in neither. A file whose size can't be had
// counts as one that can't be opened.
std::optional<InStream> InStream::open(const std::string& path) {
  auto f = platform::File::openRead(path);
  if (!f) return std::nullopt;
  auto size = f->size();
  if (!size) return std::nullopt;
  return InStream(std::move(*f), *size);
}

InStream InStream::over(std::unique_ptr<ByteSource> source) {
  InStream in(platform::File{}, source->size());
  in.source_ = std::move(source);
  return in;
}

// Reads the next stretch, starting at the current position, and drops what the buffer held. Adding
// pos_ to bufferStart_ before zeroing it leaves position() unchanged. False means end of data or a
// failed read; failed_ tells the two apart.
bool InStream::fill() {
  bufferStart_ += pos_;
  pos_ = 0;
  if (!buffer_) {
    // A size of 100 gives a buffer of 512 bytes, 3000 gives 3000, and a megabyte gives 65536. The
    // lower bound keeps the buffer from being empty when the size is 0.
    capacity_ = static_cast<std::size_t>(std::clamp<std::uint64_t>(size_, 512, kReadBuffer));
    buffer_.reset(new std::uint8_t[capacity_]);
  }
  long long got = source_ ? source_->readAt(bufferStart_, buffer_.get(), capacity_)
                          : file_.readAt(bufferStart_, buffer_.get(), capacity_);
  if (got < 0) {
    failed_ = true;
    got = 0;
  }
  have_ = static_cast<std::size_t>(got);
  return got > 0;
}

int InStream::getByte() {
  if (pos_ >= have_ && !fill()) {
    eof_ = true;
    return -1;
  }
  return buffer_[pos_++];
}

std::size_t InStream::read(std::uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (pos_ >= have_ && !fill()) break;
    std::size_t take = std::min(n - done, have_ - pos_);
    std::memcpy(out + done, buffer_.get() + pos_, take);
    pos_ += take;
    done += take;
  }
  // getByte() stays where it is at the end, but a short read moves on by the full n: with 3 bytes
  // left, a read of 8 returns 3, zeroes 5 and advances by 8.
  if (done < n) {
    eof_ = true;
    std::memset(out + done, 0, n - done);
    // Keep the position moving as if the bytes had been read.
    bufferStart_ += pos_ + (n - done);
    pos_ = 0;
    have_ = 0;
  }
  return done;
}

bool InStream::seek(std::uint64_t offset) {
  // Moves inside the buffer when it can, its very end included, where the next read calls fill().
  // Nothing is read here, so an offset past the end is accepted and shows up as eof() on the next
  // read.
  if (offset >= bufferStart_ && offset <= bufferStart_ + have_) {
    pos_ = static_cast<std::size_t>(offset - bufferStart_);
  } else {
    bufferStart_ = offset;
    pos_ = 0;
    have_ = 0;
  }
  eof_ = false;
  return true;
}

// --------------------------------------------------------------- OutStream

std::optional<OutStream> OutStream::create(const std::string& path) {
  auto f = platform::File::createWrite(path);
  if (!f) return std::nullopt;
  return OutStream(std::move(*f));
}

void OutStream::write(const void* data, std::size_t n) {
  if (!ok_) return;
  const auto* p = static_cast<const std::uint8_t*>(data);
  // With 60000 bytes held, 10000 more would pass 65536, so the held bytes go out first and the new
  // ones start the buffer again. A block of kBuffer or more then goes straight to the file, behind
  // what was flushed.
  if (buffer_.size() + n > kBuffer) {
    if (!flush()) return;
    if (n >= kBuffer) {
      ok_ = file_.writeAll(p, n);
      if (ok_) wrote(n);
      return;
    }
  }
  if (buffer_.capacity() == 0) buffer_.reserve(std::max<std::size_t>(n, 4096));
  buffer_.insert(buffer_.end(), p, p + n);
}

void OutStream::zeros(std::uint64_t n) {
  static const std::uint8_t kZeros[4096] = {};
  while (n > 0 && ok_) {
    std::size_t take = n < sizeof kZeros ? static_cast<std::size_t>(n) : sizeof kZeros;
    write(kZeros, take);
    n -= take;
  }
}

void OutStream::copyFrom(platform::File& src, std::uint64_t srcOffset, std::uint64_t n) {
  if (!ok_ || n == 0) return;
  if (n < kBuffer) {  // small pieces go through the buffer, read straight into it
    if (buffer_.size() + n > kBuffer && !flush()) return;
    if (buffer_.capacity() == 0) buffer_.reserve(std::max<std::size_t>(n, 4096));
    const std::size_t at = buffer_.size();
    buffer_.resize(at + static_cast<std::size_t>(n));
    long long got = src.readAt(srcOffset, buffer_.data() + at, static_cast<std::size_t>(n));
    // A source that ends early is a failure: the space made for it is taken back, and ok_ stays
    // false from then on.
    if (got != static_cast<long long>(n)) {
      buffer_.resize(at);
      ok_ = false;
    }
    return;
  }
  // appendFrom() bypasses the buffer, so held bytes must reach the file first to keep their order.
  // 20 MiB then goes in steps of 8, 8 and 4, giving wrote() a chance to start writeback between
  // them.
  if (!flush()) return;
  while (ok_ && n > 0) {
    const std::uint64_t step = std::min(n, kWritebackStep);
    ok_ = file_.appendFrom(src, srcOffset, step);
    if (ok_) wrote(step);
    srcOffset += step;
    n -= step;
  }
}

// Called after each successful write to the file. Writes of 5 and 4 MiB start nothing at the first
// and a range of 9 MiB at the second.
void OutStream::wrote(std::uint64_t n) {
  written_ += n;
  if (written_ - writtenBack_ >= kWritebackStep) {
    file_.startWriteback(writtenBack_, written_ - writtenBack_);
    writtenBack_ = written_;
  }
}

bool OutStream::flush() {
  if (!ok_) return false;
  if (!buffer_.empty()) {
    ok_ = file_.writeAll(buffer_.data(), buffer_.size());
    if (ok_) wrote(buffer_.size());
    buffer_.clear();
  }
  return ok_;
}

// The file is closed even after an earlier failure, and a failing close also makes the result
// false. The sync must come before the close, as it needs the open file.
bool OutStream::finish(bool syncToDisk) {
  flush();
  if (ok_ && syncToDisk) ok_ = file_.sync();
  bool closed = file_.close();
  return ok_ && closed;
}

// ------------------------------------------------------ little-endian I/O

int readU16LE(InStream& in) {
  std::uint8_t b[2];
  in.read(b, 2);
  return getU16LE(b);
}

std::uint32_t readU32LE(InStream& in) {
  std::uint8_t b[4];
  in.read(b, 4);
  return getU32LE(b);
}

void writeU16LE(OutStream& out, std::uint32_t value) {
  std::uint8_t b[2];
  putU16LE(b, value);
  out.write(b, 2);
}

void writeU32LE(OutStream& out, std::uint32_t value) {
  std::uint8_t b[4];
  putU32LE(b, value);
  out.write(b, 4);
}

bool readTextLine(InStream& in, std::string& line, std::size_t maxChars) {
  line.clear();
  while (line.size() < maxChars) {
    int c = in.getByte();
    if (c < 0) break;
    if (c == '\r') {
      int next = in.getByte();
      if (next == '\n') {
        line.push_back('\n');
        break;
      }
      // A CR without LF after it is kept as a character, and the byte read to look ahead is given
      // back. At end of file there is nothing to give back.
      if (next >= 0) in.seek(in.position() - 1);
    }
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line.empty();
}

}  // namespace varnel
