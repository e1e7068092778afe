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

// Reads the objects of a gob file's first area. False when the file cannot
// be opened (or is a damaged archive); records the failure.
bool readAreaObjects(const std::string& gobPath, ObjectList& out);
// Writes a gob file holding one area of that name with a record per object.
// False when the name has 20 characters or more or the file cannot be written.
bool writeObjectGob(const std::string& gobPath, const std::string& areaName,
                    const ObjectList& objects);
// The operation behind GSL_Create_Empty_Gob (work files are the caller's).
int createEmptyGob(const std::string& areaName, const std::string& gobPath);

}  // namespace varnel
