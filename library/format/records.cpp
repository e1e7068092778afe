// records.cpp - the object records of a gob area: reading them into an
// object list, writing a list back as a gob file, and the empty gob.
#include "records.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "container.h"
#include "coordinates.h"
#include "staged_write.h"
#include "virtual_file.h"

namespace varnel {

const std::array<std::uint8_t, 50> kEmptyArea = {
    0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00,  //
    'b',  'r',  'i',  'd',  'g',  'e',  0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0xF1, 0xD8, 0xFF, 0xFF, 0x00, 0x00,
};

namespace {

constexpr std::uint8_t kFiller = 0xCD;

// A name as the C strings of the format hold it: up to its first NUL.
std::string_view cString(const std::string& s) {
  return std::string_view(s.data(), std::min(s.size(), s.find('\0')));
}

// The name field holds 19 characters and its terminator.
bool fitsNameField(std::string_view areaName) {
  return areaName.size() < kNameSize;
}

std::vector<std::uint8_t> newGobPrologue(std::uint32_t areaLength, std::string_view areaName) {
  return gobPrologue(gobHeaderTemplate(areaLength), gobEntryTemplate(areaLength, areaName));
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

Status writeBytes(const std::string& path, std::vector<std::uint8_t> bytes) {
  VirtualFile content;
  content.appendBytes(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
  FileSet none;
  return writeOutput(path, content, none);
}

}  // namespace

bool RecordCursor::next() {
  if (nameLength_ != 0) next_ += kRecordFixed + nameLength_;
  nameLength_ = 0;
  if (next_ >= areaEnd_ || next_ + 2 > bytesEnd_) return false;
  in_.seek(next_);
  const auto n = static_cast<std::uint32_t>(readU16LE(in_));
  if (n == 0 || next_ + kRecordFixed + n > bytesEnd_) return false;
  nameLength_ = n;
  return true;
}

Status readAreaObjects(const std::string& gobPath, ObjectList& out) {
  out.clear();
  auto in = InStream::open(gobPath);
  if (!in) return failure(Failure::CannotOpen, Subject::Gob, gobPath);
  return readAreaObjects(*in, gobPath, out);
}

Status readAreaObjects(InStream& in, const std::string& gobPath, ObjectList& out) {
  out.clear();
  Archive archive;
  if (Status s = archiveStatus(loadArchive(in, archive), Subject::Gob, gobPath); !s) return s;
  if (archive.entries.empty()) return {};

  // Only the first directory entry counts: of a GSL file with several
  // areas, the first in directory order is read. The end of the file stops
  // everything, and a record that it cuts short is dropped.
  const DirEntry& entry = archive.entries.front();
  const std::uint64_t start = entry.dataOffset;
  RecordCursor records(in, start, start + entry.dataSize, in.size());
  while (out.size() < kObjectLimit && records.next()) {
    const std::uint32_t n = records.nameLength();
    LayoutObject object;
    char name[kMaxObjectName];
    const std::uint32_t kept = std::min<std::uint32_t>(n, kMaxObjectName);
    in.read(reinterpret_cast<std::uint8_t*>(name), kept);
    in.skip(n - kept);  // a longer name is cut; the record stays in its place
    object.name = cString(std::string(name, kept));
    in.skip(2);
    object.latitude = ReadLat48(in);
    in.skip(2);
    object.longitude = ReadLon48(in);
    in.skip(2);
    (void)ReadLon48(in);    // altitude
    (void)ReadAngle32(in);  // pitch
    (void)ReadAngle32(in);  // bank
    object.heading = ReadAngle32(in);
    out.push_back(std::move(object));
  }
  if (in.failed()) {
    out.clear();
    return failure(Failure::CannotOpen, Subject::Gob, gobPath);
  }
  return {};
}

namespace {

std::vector<std::uint8_t> objectGobBytes(std::string_view area, const ObjectList& objects) {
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

  std::vector<std::uint8_t> bytes = newGobPrologue(areaLength, area);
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
  return bytes;
}

}  // namespace

Status writeObjectGob(const std::string& gobPath, const std::string& areaName,
                      const ObjectList& objects, std::vector<std::uint8_t>* written) {
  const std::string_view area = cString(areaName);
  if (!fitsNameField(area)) return failure(Failure::BadArgument, Subject::Output, gobPath);
  std::vector<std::uint8_t> bytes = objectGobBytes(area, objects);
  if (written != nullptr) *written = bytes;
  return writeBytes(gobPath, std::move(bytes));
}

Result createEmptyGob(const std::string& areaName, const std::string& gobPath) {
  const std::string_view area = cString(areaName);
  if (!fitsNameField(area)) return failed(failure(Failure::BadArgument, Subject::Output, gobPath));
  std::vector<std::uint8_t> bytes = newGobPrologue(kEmptyArea.size(), area);
  bytes.insert(bytes.end(), kEmptyArea.begin(), kEmptyArea.end());
  if (Status s = writeBytes(gobPath, std::move(bytes)); !s) return failed(s);
  return {1, {}};
}

}  // namespace varnel
