// container.h - the GSL container: header, directory entry, gob prologue,
// little-endian helpers, buffered streams, name order, read primitives and
// the one structural check that every reader of an archive runs first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace varnel {

inline constexpr std::uint32_t kHeaderSize = 24;
inline constexpr std::uint32_t kEntrySize = 32;
inline constexpr std::uint32_t kNameSize = 20;
inline constexpr std::uint32_t kGobDataOffset = 64;
inline constexpr std::uint32_t kTemplateReserved1 = 100;
inline constexpr std::uint32_t kTemplateReserved2 = 0x0A00;
inline constexpr std::array<std::uint8_t, 8> kMagic = {'B', 'S', 'G', 'I', 'A', 'B', '3', 0};

// Every area name held in memory is at most this long (a path buffer of 256).
inline constexpr std::size_t kMaxHeldName = 255;

struct GslHeader {
  std::array<std::uint8_t, 8> magic = kMagic;
  std::uint32_t reserved1 = kTemplateReserved1;
  std::uint32_t areaCount = 0;
  std::uint32_t dataEnd = 0;
  std::uint32_t reserved2 = kTemplateReserved2;
};

struct DirEntry {
  std::uint32_t dataOffset = 0;
  std::uint32_t dataSize = 0;
  std::uint32_t dataSize2 = 0;
  std::array<std::uint8_t, kNameSize> name{};

  // The name as text: up to the first NUL, or all 20 bytes when there is none.
  std::string nameText() const;
  void setName(std::string_view text);  // cut at 20 bytes, rest zero
};

// The templates that every writer of a gob file starts from.
GslHeader gobHeaderTemplate(std::uint32_t areaLength);
DirEntry gobEntryTemplate(std::uint32_t areaLength, std::string_view name);

// align32(x): x + 31 with the low five bits cleared (32-bit arithmetic).
constexpr std::uint32_t align32(std::uint32_t x) {
  return (x + 31u) & ~31u;
}

// Byte-wise order of NUL-terminated names, as unsigned bytes; a name sorts
// before a longer one that begins with it. <0, 0, >0 like strcmp.
int compareNames(std::string_view a, std::string_view b);

// Little-endian values in byte buffers.
inline std::uint16_t getU16LE(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t getU32LE(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void putU16LE(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putU32LE(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void encodeHeader(const GslHeader& h, std::uint8_t* out24);
GslHeader decodeHeader(const std::uint8_t* in24);
void encodeEntry(const DirEntry& e, std::uint8_t* out32);
DirEntry decodeEntry(const std::uint8_t* in32);

// A buffered reader over a file. A byte read past the end reads as 0 and
// sets eof().
class InStream {
 public:
  static std::optional<InStream> open(const std::string& path);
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
  platform::File& file() { return file_; }

 private:
  explicit InStream(platform::File f, std::uint64_t size) : file_(std::move(f)), size_(size) {}
  bool fill();
  platform::File file_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t bufferStart_ = 0;
  std::size_t pos_ = 0;
  std::uint64_t size_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};

// A buffered writer. Errors are remembered and reported by finish().
class OutStream {
 public:
  explicit OutStream(platform::File f) : file_(std::move(f)) { buffer_.reserve(kBuffer); }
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
  // Flushes, optionally syncs, and closes; true when every write succeeded.
  bool finish(bool syncToDisk);

 private:
  static constexpr std::size_t kBuffer = 1 << 16;
  platform::File file_;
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

// Read primitives: one open, one read, one close.
std::uint32_t gslAreaCount(const std::string& path);
// The 20-byte name of entry `index`, up to its first NUL. Leaves nameOut as
// it was when the file cannot be opened.
void gslAreaName(std::uint32_t index, const std::string& path, std::string& nameOut);
void gslFirstAreaName(const std::string& path, std::string& nameOut);

// An archive's header and directory as read for one operation.
struct Archive {
  GslHeader header;
  std::vector<DirEntry> entries;
  std::uint64_t fileSize = 0;
};

enum class ArchiveProblem {
  None,
  CannotOpen,
  Damaged,
};

// Reads and checks an archive. It is damaged when its header or directory
// runs past the end of the file, when its dataEnd lies more than 31 bytes
// past the end, or when an area starts past the end or runs past it (by
// either length field) by more than the 31 alignment bytes a file may omit
// at its end, starts inside the header or directory, or runs past dataEnd.
ArchiveProblem loadArchive(const std::string& path, Archive& out);
ArchiveProblem checkArchive(const Archive& a);

}  // namespace varnel
