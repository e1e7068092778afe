// bulk.cpp - merge and split of whole archives and list-driven edits. Every
// operation applies all its single-area edits to an in-memory image of the
// archive and writes the result once, so the target either receives every
// change or stays as it was.
#include "bulk.h"

#include <vector>

#include "container.h"
#include "editing.h"
#include "platform/platform.h"
#include "status.h"

namespace varnel {

void cutLineEnd(std::string& line) {
  std::size_t cut = line.find_first_of("\r\n");
  if (cut != std::string::npos) line.resize(cut);
}

namespace {

// The area names of a list file: lines of exactly ten characters once cut
// at their line end, read in pieces of at most 254 characters. False when
// the list cannot be opened.
bool readListNames(const std::string& listPath, std::vector<std::string>& names) {
  auto in = InStream::open(listPath);
  if (!in) {
    fail(Failure::CannotOpen, listPath);
    return false;
  }
  std::string line;
  while (readTextLine(*in, line, 254)) {
    cutLineEnd(line);
    if (line.size() == 10) names.push_back(line);
  }
  return true;
}

}  // namespace

int mergeArchives(const std::string& sourcePath, const std::string& destinationPath) {
  FileSet files;
  ArchiveImage source, destination;
  if (!loadArchiveImage(sourcePath, files, source)) return 0;
  if (!loadArchiveImage(destinationPath, files, destination)) return 0;
  int inserted = 0;
  bool changed = false;
  for (const DirEntry& entry : source.entries) {
    const std::string name = entry.nameText();
    GobImage gob;
    if (!extractGob(source, name, gob)) continue;
    // A destination without such an area simply receives the new one.
    if (removeArea(destination, name)) changed = true;
    if (insertGob(destination, gob)) {
      ++inserted;
      changed = true;
    }
  }
  if (!changed) return 0;
  if (!replaceWith(destinationPath, archiveBytes(destination), files)) return 0;
  return inserted;
}

int splitArchives(const std::string& sourcePath, const std::string& destinationPath) {
  FileSet files;
  ArchiveImage source, destination;
  if (!loadArchiveImage(sourcePath, files, source)) return 0;
  if (!loadArchiveImage(destinationPath, files, destination)) return 0;
  int removed = 0;
  for (const DirEntry& entry : source.entries) {
    const std::string name = entry.nameText();
    GobImage gob;
    if (!extractGob(source, name, gob)) continue;
    if (removeArea(destination, name)) ++removed;
  }
  if (removed == 0) return 0;
  if (!replaceWith(destinationPath, archiveBytes(destination), files)) return 0;
  return removed;
}

int splitList(const std::string& listPath, const std::string& gslPath) {
  std::vector<std::string> names;
  if (!readListNames(listPath, names) || names.empty()) return 0;
  FileSet files;
  ArchiveImage archive;
  if (!loadArchiveImage(gslPath, files, archive)) return 0;
  bool changed = false;
  for (const std::string& name : names) {
    if (removeArea(archive, name)) changed = true;
  }
  if (changed) replaceWith(gslPath, archiveBytes(archive), files);
  return 0;
}

int extractList(const std::string& listPath, const std::string& sourcePath,
                const std::string& outputPath) {
  std::vector<std::string> names;
  if (!readListNames(listPath, names) || names.empty()) return 0;
  FileSet files;
  ArchiveImage source;
  const bool sourceLoaded = loadArchiveImage(sourcePath, files, source);
  const bool outputIsSource = platform::sameFile(sourcePath, outputPath);

  // The first name becomes a gob file, which is a one-area archive; every
  // later name is inserted into it.
  GobImage first;
  if (!sourceLoaded || !extractGob(source, names.front(), first)) {
    if (sourceLoaded) fail(Failure::AreaNotFound, names.front());
    if (!outputIsSource) emptyOutput(outputPath);
    return 0;
  }
  ArchiveImage output;
  output.header = gobHeaderTemplate(first.entry.dataSize2);
  output.entries.push_back(first.entry);
  output.body.appendZeros(8);
  output.body.append(first.data);
  output.checkSorted();

  int result = 1;
  for (std::size_t i = 1; i < names.size(); ++i) {
    GobImage gob;
    if (!extractGob(source, names[i], gob)) {
      fail(Failure::AreaNotFound, names[i]);
      result = 0;
      break;
    }
    if (!insertGob(output, gob)) {
      fail(Failure::AreaExists, names[i]);
      result = 0;
      break;
    }
  }
  // The areas placed before a failing name stay in the output.
  if (!writeOutput(outputPath, archiveBytes(output), files)) return 0;
  return result;
}

}  // namespace varnel
