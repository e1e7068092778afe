// area_objects.h - the objects of one area of an archive, read through the
// gob file that extraction writes, and the operation behind
// GSL_Extract_Layout.
#pragma once

#include <string>

#include "records.h"
#include "result.h"

namespace varnel {

// The objects of an archive's area, as the gob file that extraction writes
// to `workGob` holds them (the file is written too).
Status extractedObjects(const std::string& areaName, const std::string& gslPath,
                        const std::string& workGob, ObjectList& objects);

// The operation behind GSL_Extract_Layout (lock and work files are the
// caller's).
Result extractLayout(const std::string& areaName, const std::string& gslPath,
                     const std::string& layoutPath);

}  // namespace varnel
