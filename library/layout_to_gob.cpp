// layout_to_gob.cpp - layouts back to gob areas, merges of gobs and layouts,
// and a layout put straight into an archive.
#include "layout_to_gob.h"

#include "archive_image.h"
#include "coordinates.h"
#include "layout.h"
#include "records.h"
#include "staged_write.h"

namespace varnel {

namespace {

Result writeGob(const std::string& gobPath, const std::string& areaName,
                const ObjectList& objects) {
  if (Status s = writeObjectGob(gobPath, areaName, objects); !s) return failed(s);
  return {1, {}};
}

}  // namespace

Result lay2Gob(const std::string& layoutPath, const std::string& gobPath) {
  ReferencePoint reference;
  ObjectList objects;
  if (Status s = readLayoutFile(layoutPath, reference, &objects); !s) return failed(s);
  // The area is where its first object lies; without objects, where the
  // reference point lies.
  const std::string areaName = objects.empty()
                                   ? AreaFileName(reference.latitude, reference.longitude)
                                   : AreaFileName(objects[0].latitude, objects[0].longitude);
  return writeGob(gobPath, areaName, objects);
}

Result lays2Gob(const std::string& firstLayoutPath, const std::string& secondLayoutPath,
                const std::string& gobPath) {
  ReferencePoint first;
  ObjectList objects;
  if (Status s = readLayoutFile(firstLayoutPath, first, &objects); !s) return failed(s);
  // The second layout's objects are placed from its own reference point and
  // fill the list up to the object limit.
  ReferencePoint second;
  if (Status s = readLayoutFile(secondLayoutPath, second, &objects); !s) return failed(s);
  return writeGob(gobPath, AreaFileName(first.latitude, first.longitude), objects);
}

Result mergeGobs(const std::string& outputGobPath, const std::string& firstGobPath,
                 const std::string& secondGobPath) {
  const std::string& firstLayout = workFilePath(kWork0);
  const std::string& secondLayout = workFilePath(kWork1);
  if (Result r = gob2Lay(firstGobPath, firstLayout); r.value == 0) return r;
  if (Result r = gob2Lay(secondGobPath, secondLayout); r.value == 0) return r;
  return lays2Gob(firstLayout, secondLayout, outputGobPath);
}

Result mergeLayouts(const std::string& firstLayoutPath, const std::string& secondLayoutPath,
                    const std::string& outputLayoutPath) {
  const std::string& gob = workFilePath(kWork0);
  if (Result r = lays2Gob(firstLayoutPath, secondLayoutPath, gob); r.value == 0) return r;
  return gob2Lay(gob, outputLayoutPath);
}

Result insertLayout(const std::string& gslPath, const std::string& layoutPath) {
  const std::string& gobPath = workFilePath(kWork0);
  if (Result r = lay2Gob(layoutPath, gobPath); r.value == 0) return r;
  std::string areaName;
  gslFirstAreaName(gobPath, areaName);

  // Removal and insertion are applied to an image of the archive and written
  // out once, so a failed insertion leaves the archive as it was instead of
  // without its old area.
  FileSet files;
  ArchiveImage archive;
  if (Status s = loadArchiveImage(gslPath, files, archive); !s) return failed(s);
  GobImage gob;
  if (Status s = loadGobImage(gobPath, files, gob); !s) return failed(s);
  removeArea(archive, areaName);  // the archive need not hold the area yet
  if (!insertGob(archive, gob)) return {};
  if (Status s = replaceWith(gslPath, archiveBytes(archive), files); !s) return failed(s);
  return {1, {}};
}

}  // namespace varnel
