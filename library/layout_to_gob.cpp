// layout_to_gob.cpp - layouts back to gob areas, merges of gobs and layouts,
// and a layout put straight into an archive.
#include "layout_to_gob.h"

#include "coordinates.h"
#include "editing.h"
#include "layout.h"
#include "records.h"
#include "status.h"

namespace varnel {

namespace {

int writeGob(const std::string& gobPath, const std::string& areaName, const ObjectList& objects) {
  if (!writeObjectGob(gobPath, areaName, objects)) {
    fail(Failure::CannotCreate, gobPath);
    return 0;
  }
  return 1;
}

}  // namespace

int lay2Gob(const std::string& layoutPath, const std::string& gobPath) {
  ReferencePoint reference;
  ObjectList objects;
  if (!readLayoutFile(layoutPath, reference, &objects)) return 0;
  // The area is where its first object lies; without objects, where the
  // reference point lies.
  const std::string areaName = objects.empty()
                                   ? AreaFileName(reference.latitude, reference.longitude)
                                   : AreaFileName(objects[0].latitude, objects[0].longitude);
  return writeGob(gobPath, areaName, objects);
}

int lays2Gob(const std::string& firstLayoutPath, const std::string& secondLayoutPath,
             const std::string& gobPath) {
  ReferencePoint first;
  ObjectList objects;
  if (!readLayoutFile(firstLayoutPath, first, &objects)) return 0;
  // The second layout's objects are placed from its own reference point and
  // fill the list up to the object limit.
  ReferencePoint second;
  if (!readLayoutFile(secondLayoutPath, second, &objects)) return 0;
  return writeGob(gobPath, AreaFileName(first.latitude, first.longitude), objects);
}

int mergeGobs(const std::string& outputGobPath, const std::string& firstGobPath,
              const std::string& secondGobPath) {
  const std::string& firstLayout = workFilePath(kWork0);
  const std::string& secondLayout = workFilePath(kWork1);
  if (gob2Lay(firstGobPath, firstLayout) == 0) return 0;
  if (gob2Lay(secondGobPath, secondLayout) == 0) return 0;
  return lays2Gob(firstLayout, secondLayout, outputGobPath);
}

int mergeLayouts(const std::string& firstLayoutPath, const std::string& secondLayoutPath,
                 const std::string& outputLayoutPath) {
  const std::string& gob = workFilePath(kWork0);
  if (lays2Gob(firstLayoutPath, secondLayoutPath, gob) == 0) return 0;
  return gob2Lay(gob, outputLayoutPath);
}

int insertLayout(const std::string& gslPath, const std::string& layoutPath) {
  const std::string& gobPath = workFilePath(kWork0);
  if (lay2Gob(layoutPath, gobPath) == 0) return 0;
  std::string areaName;
  gslFirstAreaName(gobPath, areaName);

  // Removal and insertion are applied to an image of the archive and written
  // out once, so a failed insertion leaves the archive as it was instead of
  // without its old area.
  FileSet files;
  ArchiveImage archive;
  if (!loadArchiveImage(gslPath, files, archive)) return 0;
  GobImage gob;
  if (!loadGobImage(gobPath, files, gob)) return 0;
  removeArea(archive, areaName);  // the archive need not hold the area yet
  if (!insertGob(archive, gob)) return 0;
  return replaceWith(gslPath, archiveBytes(archive), files) ? 1 : 0;
}

}  // namespace varnel
