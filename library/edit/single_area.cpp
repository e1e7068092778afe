// single_area.cpp - extraction, insertion and removal of one area.
#include "single_area.h"

#include "archive_image.h"
#include "platform.h"
#include "staged_write.h"

namespace varnel {

Result getGob(const std::string& areaName, const std::string& gslPath, const std::string& gobPath) {
  return getGob(areaName, gslPath, gobPath, {});
}

Result getGob(const std::string& areaName, const std::string& gslPath, const std::string& gobPath,
              const std::function<void(InStream&)>& read) {
  FileSet files;
  ArchiveImage archive;
  // The output exists and is empty whenever extraction fails, unless it is
  // the archive itself, which is never emptied.
  const bool sameAsInput = platform::sameFile(gslPath, gobPath);
  auto failWithEmptyOutput = [&](Status why) {
    if (!sameAsInput) emptyOutput(gobPath);
    return failed(std::move(why));
  };
  if (Status s = loadArchiveImage(gslPath, files, archive); !s) return failWithEmptyOutput(s);
  GobImage gob;
  if (!extractGob(archive, areaName, gob))
    return failWithEmptyOutput(failure(Failure::AreaNotFound, Subject::Area, areaName));
  const VirtualFile bytes = gobFileBytes(gob);
  if (read) {
    InStream in = readVirtual(bytes, files);
    read(in);
  }
  if (Status s = writeOutput(gobPath, bytes, files); !s) return failWithEmptyOutput(s);
  return {1, {}};
}

Result addGob(const std::string& gobPath, const std::string& gslPath) {
  FileSet files;
  ArchiveImage archive;
  GobImage gob;
  if (Status s = loadArchiveImage(gslPath, files, archive); !s) return failed(s);
  if (Status s = loadGobImage(gobPath, files, gob); !s) return failed(s);
  if (Insertion r = insertGob(archive, gob); r != Insertion::Done)
    return failed(insertionFailure(r, gob, gobPath, gslPath));
  if (Status s = replaceWith(gslPath, archiveBytes(archive), files); !s) return failed(s);
  return {1, {}};
}

Result remGob(const std::string& areaName, const std::string& gslPath) {
  FileSet files;
  ArchiveImage archive;
  if (Status s = loadArchiveImage(gslPath, files, archive); !s) return failed(s);
  if (!removeArea(archive, areaName))
    return failed(failure(Failure::AreaNotFound, Subject::Area, areaName));
  if (Status s = replaceWith(gslPath, archiveBytes(archive), files); !s) return failed(s);
  return {1, {}};
}

}  // namespace varnel
