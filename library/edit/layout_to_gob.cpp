// layout_to_gob.cpp - layouts back to gob areas, merges of gobs and layouts,
// and a layout put straight into an archive.
#include "layout_to_gob.h"

#include <memory>
#include <vector>

#include "archive_image.h"
#include "coordinates.h"
#include "layout.h"
#include "records.h"
#include "staged_write.h"
#include "varnel/inspect.h"
#include "virtual_file.h"

namespace varnel {

namespace {

Result writeGob(const std::string& gobPath, const std::string& areaName,
                const ObjectList& objects) {
  if (Status s = writeObjectGob(gobPath, areaName, objects); !s) return failed(s);
  return {1, {}};
}

// A layout's area is where its first object lies; without objects, where
// its reference point lies.
std::string layoutAreaName(const ReferencePoint& reference, const ObjectList& objects) {
  return objects.empty() ? AreaFileName(reference.latitude, reference.longitude)
                         : AreaFileName(objects[0].latitude, objects[0].longitude);
}

// Both layouts' objects: the second's, placed from its own reference point,
// fill the list up to the object limit. The area is named after the first
// reference point.
Status readTwoLayouts(const std::string& firstPath, const std::string& secondPath,
                      ReferencePoint& first, ObjectList& objects) {
  if (Status s = readLayoutFile(firstPath, first, &objects); !s) return s;
  ReferencePoint second;
  return readLayoutFile(secondPath, second, &objects);
}

VirtualFile inMemory(std::vector<std::uint8_t> bytes) {
  VirtualFile file;
  file.appendBytes(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
  return file;
}

}  // namespace

Result lay2Gob(const std::string& layoutPath, const std::string& gobPath) {
  ReferencePoint reference;
  ObjectList objects;
  if (Status s = readLayoutFile(layoutPath, reference, &objects); !s) return failed(s);
  return writeGob(gobPath, layoutAreaName(reference, objects), objects);
}

Result lays2Gob(const std::string& firstLayoutPath, const std::string& secondLayoutPath,
                const std::string& gobPath) {
  ReferencePoint first;
  ObjectList objects;
  if (Status s = readTwoLayouts(firstLayoutPath, secondLayoutPath, first, objects); !s)
    return failed(s);
  return writeGob(gobPath, AreaFileName(first.latitude, first.longitude), objects);
}

// Each gob's objects go through layout text (work files 0 and 1), which
// rounds them as a layout does; then both are read as two layouts.
Result mergeGobs(const std::string& outputGobPath, const std::string& firstGobPath,
                 const std::string& secondGobPath) {
  ReferencePoint first;
  ReferencePoint second;
  ObjectList objects;
  ObjectList read;
  if (Status s = readAreaObjects(firstGobPath, read); !s) return failed(s);
  if (Status s = layoutRoundTrip(read, workFilePath(kWork0), first, &objects); !s) return failed(s);
  if (Status s = readAreaObjects(secondGobPath, read); !s) return failed(s);
  if (Status s = layoutRoundTrip(read, workFilePath(kWork1), second, &objects); !s)
    return failed(s);
  return writeGob(outputGobPath, AreaFileName(first.latitude, first.longitude), objects);
}

// The layouts' objects go through a gob (work file 0), which stores them as
// position codes; what that gob holds becomes the layout.
Result mergeLayouts(const std::string& firstLayoutPath, const std::string& secondLayoutPath,
                    const std::string& outputLayoutPath) {
  ReferencePoint first;
  ObjectList objects;
  if (Status s = readTwoLayouts(firstLayoutPath, secondLayoutPath, first, objects); !s)
    return failed(s);
  const std::string& workGob = workFilePath(kWork0);
  std::vector<std::uint8_t> gob;
  if (Status s =
          writeObjectGob(workGob, AreaFileName(first.latitude, first.longitude), objects, &gob);
      !s)
    return failed(s);
  const VirtualFile gobFile = inMemory(std::move(gob));
  FileSet none;
  InStream in = readVirtual(gobFile, none);
  ObjectList stored;
  if (Status s = readAreaObjects(in, workGob, stored); !s) return failed(s);
  if (Status s = writeOutputText(outputLayoutPath, layoutText(stored)); !s) return failed(s);
  return {1, {}};
}

Result insertLayout(const std::string& gslPath, const std::string& layoutPath) {
  // The layout becomes a gob (work file 0), kept in memory for insertion.
  ReferencePoint reference;
  ObjectList objects;
  if (Status s = readLayoutFile(layoutPath, reference, &objects); !s) return failed(s);
  const std::string& workGob = workFilePath(kWork0);
  std::vector<std::uint8_t> bytes;
  if (Status s = writeObjectGob(workGob, layoutAreaName(reference, objects), objects, &bytes); !s)
    return failed(s);
  const VirtualFile gobFile = inMemory(std::move(bytes));

  // Removal and insertion are applied to an image of the archive and written
  // out once, so a failed insertion leaves the archive as it was instead of
  // without its old area.
  FileSet files;
  ArchiveImage archive;
  if (Status s = loadArchiveImage(gslPath, files, archive); !s) return failed(s);
  GobImage gob;
  if (Status s = loadGobImage(gobFile, files, workGob, gob); !s) return failed(s);
  removeArea(archive, gob.entry.nameText());  // the archive need not hold the area yet
  if (Insertion r = insertGob(archive, gob); r != Insertion::Done)
    return failed(insertionFailure(r, gob, workGob, gslPath));
  if (Status s = replaceWith(gslPath, archiveBytes(archive), files); !s) return failed(s);
  return {1, {}};
}

}  // namespace varnel
