// records.h - the object records of a gob area, the in-memory object list,
// and the empty gob.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "result.h"
#include "streams.h"
#include "varnel/status.h"

namespace varnel {

inline constexpr std::size_t kObjectLimit = 500;
inline constexpr std::size_t kMaxObjectName = 63;

struct LayoutObject {
  double latitude = 0;
  double longitude = 0;
  double heading = 0;
  double east = 0;
  double north = 0;
  std::string name;  // at most 63 characters
};

// A list of at most kObjectLimit objects.
using ObjectList = std::vector<LayoutObject>;

// An object record is its name and this many bytes: the name length, three
// positions of 2 filler and 6 code bytes, then pitch, bank and heading.
inline constexpr std::uint32_t kRecordFixed = 38;

// Walks the object records of an area: from `start`, a record may start
// anywhere before `areaEnd` and is then taken whole, even past that end, as
// long as it lies before `bytesEnd`, the end of the bytes there are; a zero
// name length ends the area. Bytes past the end of the file read as zeros.
class RecordCursor {
 public:
  RecordCursor(InStream& in, std::uint64_t start, std::uint64_t areaEnd, std::uint64_t bytesEnd)
      : in_(in), next_(start), areaEnd_(areaEnd), bytesEnd_(bytesEnd) {}
  // Steps to the next record; false at the end of the records. The stream
  // then stands at the record's name.
  bool next();
  std::uint32_t nameLength() const { return nameLength_; }

 private:
  InStream& in_;
  std::uint64_t next_;
  std::uint64_t areaEnd_;
  std::uint64_t bytesEnd_;
  std::uint32_t nameLength_ = 0;
};

// The 50 bytes of the empty area.
extern const std::array<std::uint8_t, 50> kEmptyArea;

// Reads the objects of a gob file's first area (at most kObjectLimit) into
// out, which is emptied first. A name ends at its first NUL byte and is cut
// to kMaxObjectName characters (the record is still read in its place).
// Reading stops at the end of the area, at a zero name length and at the
// end of the file; a record cut short by the end of the file is dropped.
// An archive without areas gives no objects. False when the file cannot be
// opened or read, or is a damaged archive (the loadArchive check).
Status readAreaObjects(const std::string& gobPath, ObjectList& out);
// The same from a gob file's bytes in a stream (a file in memory); `gobPath`
// names it in a failure.
Status readAreaObjects(InStream& in, const std::string& gobPath, ObjectList& out);
// Writes a gob file holding one area of that name with a record per object,
// in list order: at most the first kObjectLimit objects, each name up to its
// first NUL and cut to kMaxObjectName characters (an empty name gives a
// record of name length 0, which ends the area for every reader). False,
// creating nothing, when the name has 20 characters or more
// (Failure::BadArgument) or the file cannot be written.
// With `written`, the bytes of the file are also kept there.
Status writeObjectGob(const std::string& gobPath, const std::string& areaName,
                      const ObjectList& objects, std::vector<std::uint8_t>* written = nullptr);
// The operation behind GSL_Create_Empty_Gob (work files are the caller's):
// the 114-byte gob of the empty area. 1, or 0 creating nothing when the name
// has 20 characters or more (Failure::BadArgument) or the file cannot be
// written.
Result createEmptyGob(const std::string& areaName, const std::string& gobPath);

}  // namespace varnel
