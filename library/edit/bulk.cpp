// bulk.cpp - merge and split of whole archives and list-driven edits. Every
// operation applies all its single-area edits to an in-memory image of the
// archive and writes the result once, so the target either receives every
// change or stays as it was.
#include "bulk.h"

#include <vector>

#include "archive_image.h"
#include "container.h"
#include "platform.h"
#include "staged_write.h"
#include "streams.h"

namespace varnel {

void cutLineEnd(std::string& line) {
  std::size_t cut = line.find_first_of("\r\n");
  if (cut != std::string::npos) line.resize(cut);
}

namespace {

// The area names of a list file: lines of exactly ten characters once cut
// at their line end, read in pieces of at most 254 characters. Fails when
// the list cannot be opened.
Status readListNames(const std::string& listPath, std::vector<std::string>& names) {
  auto in = InStream::open(listPath);
  if (!in) return failure(Failure::CannotOpen, Subject::List, listPath);
  std::string line;
  while (readTextLine(*in, line, 254)) {
    cutLineEnd(line);
    if (line.size() == 10) names.push_back(line);
  }
  return {};
}

}  // namespace

Result mergeArchives(const std::string& sourcePath, const std::string& destinationPath) {
  FileSet files;
  ArchiveImage source, destination;
  if (Status s = loadArchiveImage(sourcePath, files, source); !s) return failed(s);
  if (Status s = loadArchiveImage(destinationPath, files, destination); !s) return failed(s);
  int inserted = 0;
  bool changed = false;
  for (const DirEntry& entry : source.entries) {
    const std::string name = entry.nameText();
    GobImage gob;
    if (!extractGob(source, name, gob)) continue;
    // A destination without such an area simply receives the new one.
    if (removeArea(destination, name)) changed = true;
    const Insertion r = insertGob(destination, gob);
    if (r == Insertion::Done) {
      ++inserted;
      changed = true;
    } else if (r != Insertion::NameHeld) {
      // The area it replaces would be lost: nothing is written.
      return failed(insertionFailure(r, gob, sourcePath, destinationPath));
    }
  }
  if (!changed) return {};
  if (Status s = replaceWith(destinationPath, archiveBytes(destination), files); !s)
    return failed(s);
  return {inserted, {}};
}

Result splitArchives(const std::string& sourcePath, const std::string& destinationPath) {
  FileSet files;
  ArchiveImage source, destination;
  if (Status s = loadArchiveImage(sourcePath, files, source); !s) return failed(s);
  if (Status s = loadArchiveImage(destinationPath, files, destination); !s) return failed(s);
  int removed = 0;
  for (const DirEntry& entry : source.entries) {
    const std::string name = entry.nameText();
    GobImage gob;
    if (!extractGob(source, name, gob)) continue;
    if (removeArea(destination, name)) ++removed;
  }
  if (removed == 0) return {};
  if (Status s = replaceWith(destinationPath, archiveBytes(destination), files); !s)
    return failed(s);
  return {removed, {}};
}

// The export returns 0 whatever happened; a failure is still reported.
Result splitList(const std::string& listPath, const std::string& gslPath) {
  std::vector<std::string> names;
  if (Status s = readListNames(listPath, names); !s) return failed(s);
  if (names.empty()) return {};
  FileSet files;
  ArchiveImage archive;
  if (Status s = loadArchiveImage(gslPath, files, archive); !s) return failed(s);
  bool changed = false;
  for (const std::string& name : names) {
    if (removeArea(archive, name)) changed = true;
  }
  if (!changed) return {};
  return failed(replaceWith(gslPath, archiveBytes(archive), files));
}

Result extractList(const std::string& listPath, const std::string& sourcePath,
                   const std::string& outputPath) {
  std::vector<std::string> names;
  if (Status s = readListNames(listPath, names); !s) return failed(s);
  if (names.empty()) return {};
  FileSet files;
  ArchiveImage source;
  const Status loaded = loadArchiveImage(sourcePath, files, source);
  const bool outputIsSource = platform::sameFile(sourcePath, outputPath);

  // The first name becomes a gob file, which is a one-area archive; every
  // later name is inserted into it.
  GobImage first;
  if (!loaded || !extractGob(source, names.front(), first)) {
    if (!outputIsSource) emptyOutput(outputPath);
    return failed(loaded ? failure(Failure::AreaNotFound, Subject::Area, names.front()) : loaded);
  }
  ArchiveImage output;
  output.header = gobHeaderTemplate(first.entry.dataSize2);
  output.entries.push_back(first.entry);
  output.body.appendZeros(kGapSize);
  output.body.append(first.data);
  output.checkSorted();

  Result result{1, {}};
  for (std::size_t i = 1; i < names.size(); ++i) {
    GobImage gob;
    if (!extractGob(source, names[i], gob)) {
      result = failed(failure(Failure::AreaNotFound, Subject::Area, names[i]));
      break;
    }
    if (Insertion r = insertGob(output, gob); r != Insertion::Done) {
      result = failed(insertionFailure(r, gob, sourcePath, outputPath));
      break;
    }
  }
  // The areas placed before a failing name stay in the output; a failure
  // to write it comes after that name's.
  if (Status s = writeOutput(outputPath, archiveBytes(output), files); !s)
    return failed(result.status.ok() ? s : result.status);
  return result;
}

}  // namespace varnel
