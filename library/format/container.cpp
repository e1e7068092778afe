// container.cpp - the header and directory records of the GSL container,
// the order of names, and the read primitives.
#include "container.h"

#include <algorithm>
#include <cstring>

#include "inspect.h"
#include "streams.h"

namespace varnel {

// Converts header and directory records between bytes and structs, builds the records of a gob
// file, orders names, and loads an archive's directory. The loadArchive overloads narrow down to
// the stream one, which decodes the records and passes them to checkArchive; archiveStatus turns
// its verdict into a Status. The returned view points into the field, so it must not outlive those
// bytes.
std::string_view nameFieldText(const std::uint8_t* field) {
  const char* p = reinterpret_cast<const char*>(field);
  std::size_t n = 0;
  while (n < kNameSize && p[n] != 0) ++n;
  return std::string_view(p, n);
}

void DirEntry::setName(std::string_view text) {
  // Clears the rest of a longer earlier name. A text of 20 bytes or more fills the field and
  // leaves no NUL, which nameFieldText allows for.
  name.fill(0);
  std::memcpy(name.data(), text.data(), std::min<std::size_t>(text.size(), kNameSize));
}

GslHeader gobHeaderTemplate(std::uint32_t areaLength) {
  GslHeader h;
  h.areaCount = 1;
  // An area of 100 bytes gives 100 + 64 = 164. The sum is 32-bit, so the length must not exceed
  // 4294967231.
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
    // Where char is signed, byte 0xE9 would compare as -23 and sort before 'A'; as unsigned it is
    // 233.
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool namesAscend(const std::vector<DirEntry>& entries) {
  // Starting at 1 makes an empty or one-entry directory ascend without a special case.
  for (std::size_t i = 1; i < entries.size(); ++i)
    if (compareNames(entries[i - 1].nameView(), entries[i].nameView()) >= 0) return false;
  return true;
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

// Three 4-byte fields and the 20-byte name at offset 12 fill the 32 bytes; decodeEntry must mirror
// any change.
void encodeEntry(const DirEntry& e, std::uint8_t* out) {
  putU32LE(out, e.dataOffset);
  putU32LE(out + 4, e.dataSize);
  putU32LE(out + 8, e.dataSize2);
  std::memcpy(out + kNameFieldOffset, e.name.data(), kNameSize);
}

DirEntry decodeEntry(const std::uint8_t* in) {
  DirEntry e;
  e.dataOffset = getU32LE(in);
  e.dataSize = getU32LE(in + 4);
  e.dataSize2 = getU32LE(in + 8);
  std::memcpy(e.name.data(), in + kNameFieldOffset, kNameSize);
  return e;
}

std::vector<std::uint8_t> gobPrologue(const GslHeader& h, const DirEntry& e) {
  std::vector<std::uint8_t> bytes(kGobDataOffset, 0);
  encodeHeader(h, bytes.data());
  encodeEntry(e, bytes.data() + entryOffset(0));
  return bytes;  // the gap after the entry stays zero
}

// --------------------------------------------------------- read primitives

// ----------------------------------------------------------- loading

ArchiveProblem loadArchive(const std::string& path, Archive& out) {
  auto in = InStream::open(path);
  if (!in) return ArchiveProblem::CannotOpen;
  return loadArchive(*in, out);
}

ArchiveProblem loadArchive(InStream& in, Archive& out) {
  // Drops whatever the caller's object held. After a failure it may be only partly filled.
  out = Archive{};
  out.fileSize = in.size();
  if (out.fileSize < kHeaderSize) return ArchiveProblem::Damaged;
  // One buffer serves both the 24-byte header and the 32-byte entries.
  std::uint8_t raw[kEntrySize];
  in.read(raw, kHeaderSize);
  // Three areas need 24 + 3 * 32 = 120 bytes. The sum is 64-bit, so a huge areaCount cannot wrap
  // to a small value and pass.
  out.header = decodeHeader(raw);
  // The directory must lie inside the file before anything is allocated for it.
  if (directoryEnd(out.header.areaCount) > out.fileSize) return ArchiveProblem::Damaged;
  out.entries.reserve(out.header.areaCount);
  for (std::uint32_t i = 0; i < out.header.areaCount; ++i) {
    in.read(raw, kEntrySize);
    out.entries.push_back(decodeEntry(raw));
  }
  // Tested before checkArchive, so entries from a failed read are not judged as damage.
  if (in.failed()) return ArchiveProblem::CannotOpen;
  return checkArchive(out);
}

Status loadArchive(const std::string& path, Subject subject, Archive& out) {
  return archiveStatus(loadArchive(path, out), subject, path);
}

Status archiveStatus(ArchiveProblem problem, Subject subject, const std::string& path) {
  // None leaves the switch and yields a default Status.
  switch (problem) {
    case ArchiveProblem::None:
      break;
    case ArchiveProblem::CannotOpen:
      return failure(Failure::CannotOpen, subject, path);
    case ArchiveProblem::Damaged:
      return failure(Failure::Damaged, subject, path);
  }
  return {};
}

}  // namespace varnel
