// area_objects.cpp - an area's objects through extraction, and its layout
// text.
#include "area_objects.h"

#include "layout.h"
#include "operation.h"
#include "single_area.h"
#include "staged_write.h"

namespace varnel {

Status extractedObjects(const std::string& areaName, const std::string& gslPath,
                        const std::string& workGob, ObjectList& objects) {
  Status read;
  const Result extracted = getGob(areaName, gslPath, workGob, [&](InStream& gob) {
    read = readAreaObjects(gob, workGob, objects);
  });
  // Extraction's own failure goes first: `read` starts out as success and only the callback sets
  // it, so returning it alone could hide a failed extraction.
  if (extracted.value == 0) return extracted.status;
  return read;
}

Result extractLayout(const std::string& areaName, const std::string& gslPath,
                     const std::string& layoutPath) {
  ObjectList objects;
  // A failed extraction or a failed read of the objects both return here, before layoutPath is
  // opened for writing, so neither touches an existing layout.
  if (Status s = extractedObjects(areaName, gslPath, workFilePath(kWork0), objects); !s)
    return failed(s);
  if (Status s = writeOutputText(layoutPath, layoutText(objects)); !s) return failed(s);
  return {1, {}};
}

}  // namespace varnel
