// container.h - the rules of the GSL container in one place: the header,
// the directory entries and their names, where each part of an archive
// lies, the order of names, and the loading of an archive's directory with
// the damage rule (inspect.h) applied. The inspection of archives is
// declared in varnel/inspect.h.
//
// An archive is a 24-byte header, a directory of 32-byte entries, eight
// zero bytes, and the areas, each starting at a multiple of 32. A gob file
// is an archive of one area whose data starts at offset 64.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "byte_order.h"
#include "varnel/status.h"

namespace varnel {

class InStream;

inline constexpr std::uint32_t kHeaderSize = 24;
inline constexpr std::uint32_t kEntrySize = 32;
inline constexpr std::uint32_t kNameSize = 20;
// The name field's place inside a directory entry.
inline constexpr std::uint32_t kNameFieldOffset = 12;
// The zero bytes between the directory and the first area.
inline constexpr std::uint32_t kGapSize = 8;
inline constexpr std::uint32_t kTemplateReserved1 = 100;
inline constexpr std::uint32_t kTemplateReserved2 = 0x0A00;
inline constexpr std::array<std::uint8_t, 8> kMagic = {'B', 'S', 'G', 'I', 'A', 'B', '3', 0};

// Every area name held in memory is at most this long (a path buffer of 256).
inline constexpr std::size_t kMaxHeldName = 255;

// align32(x): x + 31 with the low five bits cleared (32-bit arithmetic).
constexpr std::uint32_t align32(std::uint32_t x) {
  return (x + 31u) & ~31u;
}

// ------------------------------------------------------ where things lie

// The directory entry of that index.
constexpr std::uint64_t entryOffset(std::uint64_t index) {
  return kHeaderSize + std::uint64_t{kEntrySize} * index;
}
// The name field of that entry.
constexpr std::uint64_t nameOffset(std::uint64_t index) {
  return entryOffset(index) + kNameFieldOffset;
}
// The end of a directory of that many entries.
constexpr std::uint64_t directoryEnd(std::uint64_t areaCount) {
  return entryOffset(areaCount);
}
// Where the areas may start: after the directory and the gap.
constexpr std::uint64_t dataStart(std::uint64_t areaCount) {
  return directoryEnd(areaCount) + kGapSize;
}
// The area data of a gob file starts here.
inline constexpr std::uint32_t kGobDataOffset = static_cast<std::uint32_t>(dataStart(1));
// The format keeps offsets, lengths and counts in 32-bit fields: an edit
// whose result needs a larger value is refused.
constexpr bool fitsField(std::uint64_t value) {
  return value <= 0xFFFFFFFFu;
}
// The bytes an area of that length occupies with the zero bytes that align
// it (64-bit: no length wraps).
constexpr std::uint64_t alignedRoom(std::uint64_t dataSize) {
  return (dataSize + 31) & ~std::uint64_t{31};
}
// The place of an area inserted into an archive whose data ends at dataEnd:
// the directory grows by one entry, which moves the data up by kEntrySize,
// and the area starts at the next multiple of 32. 64-bit: an insertion
// checks the result with fitsField().
constexpr std::uint64_t newAreaOffset(std::uint64_t dataEnd) {
  return alignedRoom(dataEnd + kEntrySize);
}

// --------------------------------------------------------------- records

struct GslHeader {
  std::array<std::uint8_t, 8> magic = kMagic;
  std::uint32_t reserved1 = kTemplateReserved1;
  std::uint32_t areaCount = 0;
  std::uint32_t dataEnd = 0;
  std::uint32_t reserved2 = kTemplateReserved2;
};

// A 20-byte name field as text: up to the first NUL, or all 20 bytes when
// there is none.
std::string_view nameFieldText(const std::uint8_t* field);

struct DirEntry {
  std::uint32_t dataOffset = 0;
  std::uint32_t dataSize = 0;
  std::uint32_t dataSize2 = 0;
  std::array<std::uint8_t, kNameSize> name{};

  std::string_view nameView() const { return nameFieldText(name.data()); }
  std::string nameText() const { return std::string(nameView()); }
  void setName(std::string_view text);  // cut at 20 bytes, rest zero
};

// The templates that every writer of a gob file starts from.
GslHeader gobHeaderTemplate(std::uint32_t areaLength);
DirEntry gobEntryTemplate(std::uint32_t areaLength, std::string_view name);

// Byte-wise order of NUL-terminated names, as unsigned bytes; a name sorts
// before a longer one that begins with it. <0, 0, >0 like strcmp.
int compareNames(std::string_view a, std::string_view b);
// True when every name sorts after the one before it: no name repeats and
// none is out of order, as every archive the library writes keeps them.
bool namesAscend(const std::vector<DirEntry>& entries);

// The 64 bytes before the data of a gob file: header, its one entry, and
// the zero gap.
std::vector<std::uint8_t> gobPrologue(const GslHeader& h, const DirEntry& e);

void encodeHeader(const GslHeader& h, std::uint8_t* out24);
GslHeader decodeHeader(const std::uint8_t* in24);
void encodeEntry(const DirEntry& e, std::uint8_t* out32);
DirEntry decodeEntry(const std::uint8_t* in32);

// ---------------------------------------------------- an archive's directory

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

// Reads and checks an archive. It is damaged when the damage rule
// (inspect.h, the rules that effectOf() marks as damage) finds any problem
// that the edits cannot work with: its header or directory runs past the
// end of the file, or its dataEnd does (only the zero bytes that align the
// last area may be missing); or an area is not aligned, starts before the
// data region, runs past the end of the file or past dataEnd by either
// length field, has a dataSize2 reaching past its alignment bytes, or
// starts inside the bytes of another area. Only reads: the operations that
// open an archive clear what writers that died left beside it themselves.
ArchiveProblem loadArchive(const std::string& path, Archive& out);
// The same from a stream at its start (a file or a virtual file).
ArchiveProblem loadArchive(InStream& in, Archive& out);
// A problem of loadArchive as a failure of that subject and path.
Status archiveStatus(ArchiveProblem problem, Subject subject, const std::string& path);
// loadArchive with its problem as a failure of that subject.
Status loadArchive(const std::string& path, Subject subject, Archive& out);

}  // namespace varnel
