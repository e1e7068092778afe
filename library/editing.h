// editing.h - work files, the operation lock, and the single-area edits
// (extract, insert, remove) together with the in-memory machinery that lets
// many edits be applied to an archive and written out once.
//
// An archive being edited is held as an ArchiveImage: its header and
// directory as records, and the bytes after the directory as a VirtualFile,
// a list of byte ranges of open input files, runs of zero bytes and small
// literal blocks. Each edit works on that list exactly as the byte-by-byte
// procedure would on a file, so a chain of edits costs a few list
// operations each, and the result is written once and swapped in
// atomically.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container.h"
#include "platform/platform.h"

namespace varnel {

// ------------------------------------------------------------ work files

enum WorkFile { kWork0 = 0, kWork1 = 1, kWork2 = 2, kStagingGsl = 3, kStagingBody = 4 };

// Builds the five work-file paths in the work folder. False when the work
// folder cannot be made safe.
bool setupWorkFiles();
// Deletes the five work files, ignoring failures.
void removeWorkFiles();
const std::string& workFilePath(WorkFile which);

// Held by every exported operation for its whole run: a per-process
// recursive mutex and an advisory lock on a file in the work folder, so no
// two operations of one user overlap, in one process or in several. Also
// builds the work-file paths.
class OperationLock {
 public:
  OperationLock();
  ~OperationLock();
  OperationLock(const OperationLock&) = delete;
  OperationLock& operator=(const OperationLock&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// ---------------------------------------------------------- virtual files

// The input files that the pieces of virtual files refer to, kept open
// until the result is written.
class FileSet {
 public:
  // Index of the opened file, or -1.
  int open(const std::string& path);
  platform::File& file(int index) { return files_[static_cast<std::size_t>(index)]; }
  // Closes every file; the indexes are then no longer valid.
  void closeAll() { files_.clear(); }

 private:
  std::vector<platform::File> files_;
};

struct Piece {
  enum class Kind : std::uint8_t { File, Zeros, Bytes };
  Kind kind = Kind::Zeros;
  int file = -1;                                           // Kind::File
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // Kind::Bytes
  std::uint64_t offset = 0;                                // into the file or bytes
  std::uint64_t length = 0;
};

class VirtualFile {
 public:
  std::uint64_t size() const { return size_; }
  const std::vector<Piece>& pieces() const { return pieces_; }

  void appendFile(int file, std::uint64_t offset, std::uint64_t length);
  void appendZeros(std::uint64_t length);
  void appendBytes(std::shared_ptr<const std::vector<std::uint8_t>> bytes);
  void append(const VirtualFile& other);
  // Bytes [from, to); what lies past the end reads as zero bytes, and an
  // empty range gives an empty file.
  VirtualFile slice(std::uint64_t from, std::uint64_t to) const;

 private:
  void push(Piece p);
  std::vector<Piece> pieces_;
  std::uint64_t size_ = 0;
};

// Writes a virtual file to an open stream.
void writeVirtual(OutStream& out, const VirtualFile& v, FileSet& files);

// An archive: header and directory as records, the rest as a virtual file.
struct ArchiveImage {
  GslHeader header;
  std::vector<DirEntry> entries;
  VirtualFile body;  // every byte after the directory
  // True while the names are strictly ascending, as every archive the
  // library writes keeps them; searches are then binary.
  bool sorted = false;

  std::uint64_t directoryEnd() const {
    return kHeaderSize + kEntrySize * std::uint64_t{entries.size()};
  }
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

// Loads and checks an archive from disk. Records a failure and returns
// false when it cannot be opened or is damaged.
bool loadArchiveImage(const std::string& path, FileSet& files, ArchiveImage& out);
// Loads a gob file for insertion (checked like any archive; it must hold an
// area).
bool loadGobImage(const std::string& path, FileSet& files, GobImage& out);

// The three edits, on images. They return what the exports return.
bool extractGob(const ArchiveImage& archive, const std::string& name, GobImage& out);
// The gob file that extraction writes: prologue and data.
VirtualFile gobFileBytes(const GobImage& gob);
bool insertGob(ArchiveImage& archive, const GobImage& gob);
bool removeArea(ArchiveImage& archive, const std::string& name);

// The complete file of an image.
VirtualFile archiveBytes(const ArchiveImage& archive);

// Writes `content` as the new `target`: into a new file beside it, synced,
// then renamed over it with the target's permission bits. On any failure
// the target is left as it was, the new file is removed, and false is
// returned. Stale new files that a dead process left beside the target are
// removed first.
bool replaceWith(const std::string& target, const VirtualFile& content, FileSet& files);
// Writes an output file that is not edited in place (gob, layout, list
// output): same safety, and the file need not exist before.
bool writeOutput(const std::string& path, const VirtualFile& content, FileSet& files);
bool writeOutputText(const std::string& path, const std::string& text);
// Creates path as an empty file (or empties it). False when it cannot.
bool emptyOutput(const std::string& path);

// The single-area operations behind the exports (the lock is the caller's).
int getGob(const std::string& areaName, const std::string& gslPath, const std::string& gobPath);
int addGob(const std::string& gobPath, const std::string& gslPath);
int remGob(const std::string& areaName, const std::string& gslPath);

}  // namespace varnel
