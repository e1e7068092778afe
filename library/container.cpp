// container.cpp - byte layout of the GSL container, buffered streams and the
// read primitives.
#include "container.h"

#include <algorithm>
#include <cstring>

namespace varnel {

std::string DirEntry::nameText() const {
  std::size_t n = 0;
  while (n < kNameSize && name[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(name.data()), n);
}

void DirEntry::setName(std::string_view text) {
  name.fill(0);
  std::memcpy(name.data(), text.data(), std::min<std::size_t>(text.size(), kNameSize));
}

GslHeader gobHeaderTemplate(std::uint32_t areaLength) {
  GslHeader h;
  h.areaCount = 1;
  h.dataEnd = areaLength + kGobDataOffset;
  return h;
}

DirEntry gobEntryTemplate(std::uint32_t areaLength, std::string_view name) {
  DirEntry e;
  e.dataOffset = kGobDataOffset;
  e.dataSize = areaLength;
  e.dataSize2 = areaLength;
  e.setName(name);
  return e;
}

int compareNames(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

void encodeHeader(const GslHeader& h, std::uint8_t* out) {
  std::memcpy(out, h.magic.data(), 8);
  putU32LE(out + 8, h.reserved1);
  putU32LE(out + 12, h.areaCount);
  putU32LE(out + 16, h.dataEnd);
  putU32LE(out + 20, h.reserved2);
}

GslHeader decodeHeader(const std::uint8_t* in) {
  GslHeader h;
  std::memcpy(h.magic.data(), in, 8);
  h.reserved1 = getU32LE(in + 8);
  h.areaCount = getU32LE(in + 12);
  h.dataEnd = getU32LE(in + 16);
  h.reserved2 = getU32LE(in + 20);
  return h;
}

void encodeEntry(const DirEntry& e, std::uint8_t* out) {
  putU32LE(out, e.dataOffset);
  putU32LE(out + 4, e.dataSize);
  putU32LE(out + 8, e.dataSize2);
  std::memcpy(out + 12, e.name.data(), kNameSize);
}

DirEntry decodeEntry(const std::uint8_t* in) {
  DirEntry e;
  e.dataOffset = getU32LE(in);
  e.dataSize = getU32LE(in + 4);
  e.dataSize2 = getU32LE(in + 8);
  std::memcpy(e.name.data(), in + 12, kNameSize);
  return e;
}

// ---------------------------------------------------------------- InStream

namespace {
constexpr std::size_t kReadBuffer = 1 << 16;
}

std::optional<InStream> InStream::open(const std::string& path) {
  auto f = platform::File::openRead(path);
  if (!f) return std::nullopt;
  auto size = f->size();
  if (!size) return std::nullopt;
  return InStream(std::move(*f), *size);
}

bool InStream::fill() {
  bufferStart_ += pos_;
  pos_ = 0;
  buffer_.resize(kReadBuffer);
  long long got = file_.readAt(bufferStart_, buffer_.data(), buffer_.size());
  if (got < 0) {
    failed_ = true;
    got = 0;
  }
  buffer_.resize(static_cast<std::size_t>(got));
  return got > 0;
}

int InStream::getByte() {
  if (pos_ >= buffer_.size() && !fill()) {
    eof_ = true;
    return -1;
  }
  return buffer_[pos_++];
}

std::size_t InStream::read(std::uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (pos_ >= buffer_.size() && !fill()) break;
    std::size_t take = std::min(n - done, buffer_.size() - pos_);
    std::memcpy(out + done, buffer_.data() + pos_, take);
    pos_ += take;
    done += take;
  }
  if (done < n) {
    eof_ = true;
    std::memset(out + done, 0, n - done);
    // Keep the position moving as if the bytes had been read.
    bufferStart_ += pos_ + (n - done);
    pos_ = 0;
    buffer_.clear();
  }
  return done;
}

bool InStream::seek(std::uint64_t offset) {
  if (offset >= bufferStart_ && offset <= bufferStart_ + buffer_.size()) {
    pos_ = static_cast<std::size_t>(offset - bufferStart_);
  } else {
    bufferStart_ = offset;
    pos_ = 0;
    buffer_.clear();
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
  if (buffer_.size() + n > kBuffer) {
    if (!flush()) return;
    if (n >= kBuffer) {
      ok_ = file_.writeAll(p, n);
      return;
    }
  }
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
  if (n < kBuffer) {  // small pieces go through the buffer
    std::uint8_t tmp[kBuffer];
    long long got = src.readAt(srcOffset, tmp, static_cast<std::size_t>(n));
    if (got != static_cast<long long>(n)) {
      ok_ = false;
      return;
    }
    write(tmp, static_cast<std::size_t>(n));
    return;
  }
  if (!flush()) return;
  ok_ = file_.appendFrom(src, srcOffset, n);
}

bool OutStream::flush() {
  if (!ok_) return false;
  if (!buffer_.empty()) {
    ok_ = file_.writeAll(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  return ok_;
}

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
      if (next >= 0) in.seek(in.position() - 1);
    }
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line.empty();
}

// --------------------------------------------------------- read primitives

std::uint32_t gslAreaCount(const std::string& path) {
  auto in = InStream::open(path);
  if (!in) return 0;
  in->seek(12);
  return readU32LE(*in);
}

void gslAreaName(std::uint32_t index, const std::string& path, std::string& nameOut) {
  auto in = InStream::open(path);
  if (!in) return;
  in->seek(36 + 32ull * index);
  std::uint8_t raw[kNameSize];
  in->read(raw, kNameSize);
  std::size_t n = 0;
  while (n < kNameSize && raw[n] != 0) ++n;
  nameOut.assign(reinterpret_cast<const char*>(raw), n);
}

void gslFirstAreaName(const std::string& path, std::string& nameOut) {
  gslAreaName(0, path, nameOut);
}

// ----------------------------------------------------------- the check

ArchiveProblem checkArchive(const Archive& a) {
  const std::uint64_t len = a.fileSize;
  if (len < kHeaderSize) return ArchiveProblem::Damaged;
  if (kHeaderSize + kEntrySize * static_cast<std::uint64_t>(a.header.areaCount) > len)
    return ArchiveProblem::Damaged;
  if (a.header.dataEnd > len + 31) return ArchiveProblem::Damaged;
  const std::uint64_t directoryEnd = kHeaderSize + kEntrySize * std::uint64_t{a.header.areaCount};
  for (const DirEntry& e : a.entries) {
    if (e.dataOffset > len) return ArchiveProblem::Damaged;
    std::uint64_t longest = std::max(e.dataSize, e.dataSize2);
    if (e.dataOffset + longest > len + 31) return ArchiveProblem::Damaged;
    // Edits keep only the bytes before dataEnd and place new areas after
    // it: an area beyond it would be dropped or overwritten.
    if (std::uint64_t{e.dataOffset} + e.dataSize > a.header.dataEnd) return ArchiveProblem::Damaged;
    // An area inside the header or directory moves below the start of the
    // file when the directory shrinks.
    if (e.dataOffset < directoryEnd) return ArchiveProblem::Damaged;
  }
  return ArchiveProblem::None;
}

ArchiveProblem loadArchive(const std::string& path, Archive& out) {
  auto in = InStream::open(path);
  if (!in) return ArchiveProblem::CannotOpen;
  out = Archive{};
  out.fileSize = in->size();
  if (out.fileSize < kHeaderSize) return ArchiveProblem::Damaged;
  std::uint8_t raw[kEntrySize];
  in->read(raw, kHeaderSize);
  out.header = decodeHeader(raw);
  // The directory must lie inside the file before anything is allocated for it.
  if (kHeaderSize + kEntrySize * static_cast<std::uint64_t>(out.header.areaCount) > out.fileSize)
    return ArchiveProblem::Damaged;
  out.entries.reserve(out.header.areaCount);
  for (std::uint32_t i = 0; i < out.header.areaCount; ++i) {
    in->read(raw, kEntrySize);
    out.entries.push_back(decodeEntry(raw));
  }
  if (in->failed()) return ArchiveProblem::CannotOpen;
  return checkArchive(out);
}

}  // namespace varnel
