// records.cpp - the object records of a gob area: reading them into an
// object list, writing a list back as a gob file, and the empty gob.
#include "records.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "container.h"
#include "coordinates.h"
#include "editing.h"
#include "status.h"

namespace varnel {

const std::array<std::uint8_t, 50> kEmptyArea = {
    0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00,  //
    'b',  'r',  'i',  'd',  'g',  'e',  0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0xF1, 0xD8, 0xFF, 0xFF, 0x00, 0x00,
};

namespace {

// Bytes of a record after its name: three positions of 2 filler and 6 code
// bytes, then pitch, bank and heading.
constexpr std::uint32_t kRecordTail = 36;
constexpr std::uint32_t kRecordFixed = 2 + kRecordTail;
constexpr std::uint8_t kFiller = 0xCD;

// A name as the C strings of the format hold it: up to its first NUL.
std::string_view cString(const std::string& s) {
  return std::string_view(s.data(), std::min(s.size(), s.find('\0')));
}

// The name field holds 19 characters and its terminator.
bool fitsNameField(std::string_view areaName) {
  return areaName.size() < kNameSize;
}

std::vector<std::uint8_t> gobPrologue(std::uint32_t areaLength, std::string_view areaName) {
  std::vector<std::uint8_t> bytes(kGobDataOffset, 0);
  encodeHeader(gobHeaderTemplate(areaLength), bytes.data());
  encodeEntry(gobEntryTemplate(areaLength, areaName), bytes.data() + kHeaderSize);
  return bytes;  // the eight bytes after the entry stay zero
}

void putFiller(std::uint8_t*& p) {
  *p++ = kFiller;
  *p++ = kFiller;
}

void putCode48(std::uint8_t*& p, std::uint16_t fraction, std::int32_t integer) {
  putU16LE(p, fraction);
  putU32LE(p + 2, static_cast<std::uint32_t>(integer));
  p += 6;
}

void putU32(std::uint8_t*& p, std::uint32_t v) {
  putU32LE(p, v);
  p += 4;
}

bool writeBytes(const std::string& path, std::vector<std::uint8_t> bytes) {
  VirtualFile content;
  content.appendBytes(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
  FileSet none;
  return writeOutput(path, content, none);
}

}  // namespace

bool readAreaObjects(const std::string& gobPath, ObjectList& out) {
  out.clear();
  Archive archive;
  switch (loadArchive(gobPath, archive)) {
    case ArchiveProblem::None:
      break;
    case ArchiveProblem::CannotOpen:
      fail(Failure::CannotOpen, gobPath);
      return false;
    case ArchiveProblem::Damaged:
      fail(Failure::Damaged, gobPath);
      return false;
  }
  if (archive.entries.empty()) return true;
  auto in = InStream::open(gobPath);
  if (!in) {
    fail(Failure::CannotOpen, gobPath);
    return false;
  }

  // Only the first directory entry counts: of a GSL file with several
  // areas, the first in directory order is read.
  const DirEntry& entry = archive.entries.front();
  const std::uint64_t fileEnd = in->size();
  const std::uint64_t areaEnd = std::uint64_t{entry.dataOffset} + entry.dataSize;
  std::uint64_t pos = entry.dataOffset;
  in->seek(pos);
  while (out.size() < kObjectLimit) {
    // A record may start anywhere before the end of the area and is then
    // read whole, even past that end; but the end of the file stops
    // everything, and a record that it cuts short is dropped.
    if (pos >= areaEnd || pos + 2 > fileEnd) break;
    const auto n = static_cast<std::uint32_t>(readU16LE(*in));
    if (n == 0) break;  // a zero name length ends the area
    if (pos + kRecordFixed + n > fileEnd) break;

    LayoutObject object;
    char name[kMaxObjectName];
    const std::uint32_t kept = std::min<std::uint32_t>(n, kMaxObjectName);
    in->read(reinterpret_cast<std::uint8_t*>(name), kept);
    in->skip(n - kept);  // a longer name is cut; the record stays in its place
    object.name = cString(std::string(name, kept));
    in->skip(2);
    object.latitude = ReadLat48(*in);
    in->skip(2);
    object.longitude = ReadLon48(*in);
    in->skip(2);
    (void)ReadLon48(*in);    // altitude
    (void)ReadAngle32(*in);  // pitch
    (void)ReadAngle32(*in);  // bank
    object.heading = ReadAngle32(*in);
    out.push_back(std::move(object));
    pos += kRecordFixed + n;
  }
  if (in->failed()) {
    out.clear();
    fail(Failure::CannotOpen, gobPath);
    return false;
  }
  return true;
}

bool writeObjectGob(const std::string& gobPath, const std::string& areaName,
                    const ObjectList& objects) {
  const std::string_view area = cString(areaName);
  if (!fitsNameField(area)) {
    fail(Failure::BadArgument, gobPath);
    return false;
  }
  // A list holds at most kObjectLimit objects of names up to kMaxObjectName;
  // whatever lies beyond is not written, so every record stays readable.
  const std::size_t count = std::min(objects.size(), kObjectLimit);
  auto recordName = [](const LayoutObject& o) {
    std::string_view n = cString(o.name);
    return n.substr(0, std::min(n.size(), kMaxObjectName));
  };
  std::uint32_t areaLength = 0;
  for (std::size_t i = 0; i < count; ++i)
    areaLength += static_cast<std::uint32_t>(recordName(objects[i]).size()) + kRecordFixed;

  std::vector<std::uint8_t> bytes = gobPrologue(areaLength, area);
  bytes.resize(kGobDataOffset + std::size_t{areaLength});
  std::uint8_t* p = bytes.data() + kGobDataOffset;
  for (std::size_t i = 0; i < count; ++i) {
    const LayoutObject& o = objects[i];
    const std::string_view name = recordName(o);
    putU16LE(p, static_cast<std::uint32_t>(name.size()));
    p += 2;
    std::copy(name.begin(), name.end(), p);
    p += name.size();
    putFiller(p);
    putCode48(p, LatCodeFrac(o.latitude), LatCodeInt(o.latitude));
    putFiller(p);
    putCode48(p, LonCodeFrac(o.longitude), LonCodeInt(o.longitude));
    putFiller(p);
    putCode48(p, 0, 0);  // altitude
    putU32(p, 0);        // pitch
    putU32(p, 0);        // bank
    putU32(p, static_cast<std::uint32_t>(LonCodeInt(o.heading)));
  }
  return writeBytes(gobPath, std::move(bytes));
}

int createEmptyGob(const std::string& areaName, const std::string& gobPath) {
  const std::string_view area = cString(areaName);
  if (!fitsNameField(area)) {
    fail(Failure::BadArgument, gobPath);
    return 0;
  }
  std::vector<std::uint8_t> bytes = gobPrologue(kEmptyArea.size(), area);
  bytes.insert(bytes.end(), kEmptyArea.begin(), kEmptyArea.end());
  return writeBytes(gobPath, std::move(bytes)) ? 1 : 0;
}

}  // namespace varnel
