// records.h - the object records of a gob area, the in-memory object list,
// and the empty gob.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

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

// The 50 bytes of the empty area.
extern const std::array<std::uint8_t, 50> kEmptyArea;

// Reads the objects of a gob file's first area (at most kObjectLimit) into
// out, which is emptied first. A name ends at its first NUL byte and is cut
// to kMaxObjectName characters (the record is still read in its place).
// Reading stops at the end of the area, at a zero name length and at the
// end of the file; a record cut short by the end of the file is dropped.
// An archive without areas gives no objects. False when the file cannot be
// opened or read, or is a damaged archive (the loadArchive check); records
// the failure.
bool readAreaObjects(const std::string& gobPath, ObjectList& out);
// Writes a gob file holding one area of that name with a record per object,
// in list order: at most the first kObjectLimit objects, each name up to its
// first NUL and cut to kMaxObjectName characters (an empty name gives a
// record of name length 0, which ends the area for every reader). False,
// creating nothing, when the name has 20 characters or more
// (Failure::BadArgument) or the file cannot be written.
bool writeObjectGob(const std::string& gobPath, const std::string& areaName,
                    const ObjectList& objects);
// The operation behind GSL_Create_Empty_Gob (work files are the caller's):
// the 114-byte gob of the empty area. 1, or 0 creating nothing when the name
// has 20 characters or more (Failure::BadArgument) or the file cannot be
// written.
int createEmptyGob(const std::string& areaName, const std::string& gobPath);

}  // namespace varnel
