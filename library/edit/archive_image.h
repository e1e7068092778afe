// archive_image.h - an archive held in memory for editing, and the three
// edits on it (extract, insert, remove).
//
// An ArchiveImage is an archive's header and directory as records and the
// bytes after the directory as a VirtualFile. Each edit works on that list
// exactly as the byte-by-byte procedure would on a file, so many edits can
// be applied to one image and the result written once (staged_write.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
  // Appends fileSlice(from, to) to `out` without making it.
  void appendFileSlice(VirtualFile& out, std::uint64_t from, std::uint64_t to) const;
  // Index of the first entry of that name; nothing when none has it.
  std::optional<std::size_t> find(std::string_view name) const;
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
// Loads a gob file for insertion, judged only by what insertion reads: a
// header of one area, its directory entry, and the area's bytes from offset
// 64 (whatever dataOffset and dataEnd say). A file of several areas is no
// gob (NotAGob), one of none holds no area (AreaNotFound), one that ends
// before the area's bytes do is Damaged.
Status loadGobImage(const std::string& path, FileSet& files, GobImage& out);
// The same from a gob file in memory; `path` names it in a failure.
Status loadGobImage(const VirtualFile& file, FileSet& files, const std::string& path,
                    GobImage& out);

// The three edits, on images. Extraction and removal return false when the
// area is not there; the image is then as it was. Extraction always fits
// the format: an undamaged archive's areas end below 4 GiB and start at 64
// or later.
bool extractGob(const ArchiveImage& archive, const std::string& name, GobImage& out);
// The gob file that extraction writes: prologue and data.
VirtualFile gobFileBytes(const GobImage& gob);
// Insertion is refused, leaving the image as it was, when the archive
// holds the name anywhere in its directory, when the gob's data holds fewer
// than dataSize bytes or its dataSize2 reaches past the area's alignment
// bytes, or when the result would not fit the format's 32-bit fields.
enum class Insertion { Done, NameHeld, GobDamaged, TooLarge };
Insertion insertGob(ArchiveImage& archive, const GobImage& gob);
// The same file as inserting the gobs one after another in that order, in
// one pass over the directory; a refusal of any leaves the image as it was.
Insertion insertGobs(ArchiveImage& archive, const std::vector<GobImage>& gobs);
// Why an insertion of the gob read from gobPath into gslPath was refused.
Status insertionFailure(Insertion result, const GobImage& gob, const std::string& gobPath,
                        const std::string& gslPath);
bool removeArea(ArchiveImage& archive, const std::string& name);

// The complete file of an image.
VirtualFile archiveBytes(const ArchiveImage& archive);

}  // namespace varnel
