// archive_image.h - an archive held in memory for editing, and the three
// edits on it (extract, insert, remove).
//
// An ArchiveImage is an archive's header and directory as records and the
// bytes after the directory as a VirtualFile. Each edit works on that list
// exactly as the byte-by-byte procedure would on a file, so many edits can
// be applied to one image and the result written once (staged_write.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "container.h"
#include "varnel/status.h"
#include "virtual_file.h"

namespace varnel {

// An archive: header and directory as records, the rest as a virtual file.
struct ArchiveImage {
  GslHeader header;
  std::vector<DirEntry> entries;
  VirtualFile body;  // every byte after the directory
  // True while the names are strictly ascending, as every archive the
  // library writes keeps them; searches are then binary.
  bool sorted = false;

  std::uint64_t directoryEnd() const { return varnel::directoryEnd(entries.size()); }
  std::uint64_t length() const { return directoryEnd() + body.size(); }
  // Bytes [from, to) of the whole file, header and directory included.
  VirtualFile fileSlice(std::uint64_t from, std::uint64_t to) const;
  // Index of the first entry of that name, or -1.
  long find(const std::string& name) const;
  // Sets `sorted` from the entries.
  void checkSorted();
};

// A gob file as insertion reads it: its first directory entry and the bytes
// from offset 64 on.
struct GobImage {
  DirEntry entry;
  VirtualFile data;
};

// Loads and checks an archive from disk; fails when it cannot be opened or
// is damaged.
Status loadArchiveImage(const std::string& path, FileSet& files, ArchiveImage& out);
// Loads a gob file for insertion (checked like any archive; it must hold an
// area).
Status loadGobImage(const std::string& path, FileSet& files, GobImage& out);
// The same from a gob file in memory; `path` names it in a failure.
Status loadGobImage(const VirtualFile& file, FileSet& files, const std::string& path,
                    GobImage& out);

// The three edits, on images. False when the area is not there (extract,
// remove) or its name is there already (insert); the image is then as it
// was.
bool extractGob(const ArchiveImage& archive, const std::string& name, GobImage& out);
// The gob file that extraction writes: prologue and data.
VirtualFile gobFileBytes(const GobImage& gob);
bool insertGob(ArchiveImage& archive, const GobImage& gob);
bool removeArea(ArchiveImage& archive, const std::string& name);

// The complete file of an image.
VirtualFile archiveBytes(const ArchiveImage& archive);

}  // namespace varnel
