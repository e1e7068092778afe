// editing.cpp - work files, the operation lock, virtual files and the
// single-area edits.
#include "editing.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "status.h"

namespace varnel {

// ------------------------------------------------------------ work files

namespace {

std::array<std::string, 5> gWorkFiles;
std::string gWorkFolder;

constexpr std::array<const char*, 5> kWorkNames = {"tarnix0.tmp", "tarnix1.tmp", "tarnix2.tmp",
                                                   "tarnix0.gsl", "tarnix0.hed"};

std::recursive_mutex gOperationMutex;
int gOperationDepth = 0;
platform::InterProcessLock gProcessLock;

}  // namespace

bool setupWorkFiles() {
  std::string folder = platform::workFolder();
  if (folder.empty()) {
    fail(Failure::WorkFolderUnsafe, "varnel work folder");
    return false;
  }
  gWorkFolder = folder;
  for (std::size_t i = 0; i < gWorkFiles.size(); ++i) gWorkFiles[i] = folder + kWorkNames[i];
  return true;
}

void removeWorkFiles() {
  for (const auto& path : gWorkFiles) {
    if (!path.empty()) platform::removeFile(path);
  }
}

const std::string& workFilePath(WorkFile which) {
  return gWorkFiles[which];
}

OperationLock::OperationLock() {
  gOperationMutex.lock();
  if (gOperationDepth == 0) {
    if (!setupWorkFiles() || !gProcessLock.lock(gWorkFolder + "varnel.lock")) {
      if (lastStatus().failure == Failure::None)
        fail(Failure::WorkFolderUnsafe, gWorkFolder + "varnel.lock");
      gOperationMutex.unlock();
      return;
    }
  }
  ++gOperationDepth;
  ok_ = true;
}

OperationLock::~OperationLock() {
  if (!ok_) return;
  if (--gOperationDepth == 0) gProcessLock.unlock();
  gOperationMutex.unlock();
}

// ---------------------------------------------------------- virtual files

int FileSet::open(const std::string& path) {
  auto f = platform::File::openRead(path);
  if (!f) return -1;
  files_.push_back(std::move(*f));
  return static_cast<int>(files_.size() - 1);
}

void VirtualFile::push(Piece p) {
  if (p.length == 0) return;
  size_ += p.length;
  if (!pieces_.empty()) {
    Piece& last = pieces_.back();
    if (last.kind == p.kind) {
      if (p.kind == Piece::Kind::Zeros) {
        last.length += p.length;
        return;
      }
      if ((p.kind == Piece::Kind::File && last.file == p.file) ||
          (p.kind == Piece::Kind::Bytes && last.bytes == p.bytes)) {
        if (last.offset + last.length == p.offset) {
          last.length += p.length;
          return;
        }
      }
    }
  }
  pieces_.push_back(std::move(p));
}

void VirtualFile::appendFile(int file, std::uint64_t offset, std::uint64_t length) {
  Piece p;
  p.kind = Piece::Kind::File;
  p.file = file;
  p.offset = offset;
  p.length = length;
  push(std::move(p));
}

void VirtualFile::appendZeros(std::uint64_t length) {
  Piece p;
  p.kind = Piece::Kind::Zeros;
  p.length = length;
  push(std::move(p));
}

void VirtualFile::appendBytes(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  Piece p;
  p.kind = Piece::Kind::Bytes;
  p.length = bytes->size();
  p.bytes = std::move(bytes);
  push(std::move(p));
}

void VirtualFile::append(const VirtualFile& other) {
  for (const Piece& p : other.pieces_) push(p);
}

VirtualFile VirtualFile::slice(std::uint64_t from, std::uint64_t to) const {
  VirtualFile out;
  if (to <= from) return out;
  std::uint64_t start = 0;
  for (const Piece& p : pieces_) {
    std::uint64_t end = start + p.length;
    if (end > from && start < to) {
      std::uint64_t a = std::max(start, from);
      std::uint64_t b = std::min(end, to);
      Piece q = p;
      q.offset = p.offset + (a - start);
      q.length = b - a;
      out.push(std::move(q));
    }
    start = end;
    if (start >= to) break;
  }
  if (to > std::max(from, size_)) out.appendZeros(to - std::max(from, size_));
  return out;
}

void writeVirtual(OutStream& out, const VirtualFile& v, FileSet& files) {
  for (const Piece& p : v.pieces()) {
    switch (p.kind) {
      case Piece::Kind::File:
        out.copyFrom(files.file(p.file), p.offset, p.length);
        break;
      case Piece::Kind::Zeros:
        out.zeros(p.length);
        break;
      case Piece::Kind::Bytes:
        out.write(p.bytes->data() + p.offset, static_cast<std::size_t>(p.length));
        break;
    }
  }
}

namespace {

std::shared_ptr<const std::vector<std::uint8_t>> encodeFront(const GslHeader& h,
                                                             const std::vector<DirEntry>& entries) {
  auto bytes =
      std::make_shared<std::vector<std::uint8_t>>(kHeaderSize + kEntrySize * entries.size());
  encodeHeader(h, bytes->data());
  for (std::size_t i = 0; i < entries.size(); ++i)
    encodeEntry(entries[i], bytes->data() + kHeaderSize + kEntrySize * i);
  return bytes;
}

}  // namespace

VirtualFile archiveBytes(const ArchiveImage& a) {
  VirtualFile v;
  v.appendBytes(encodeFront(a.header, a.entries));
  v.append(a.body);
  return v;
}

VirtualFile ArchiveImage::fileSlice(std::uint64_t from, std::uint64_t to) const {
  if (to <= from) return {};
  const std::uint64_t dirEnd = directoryEnd();
  if (from >= dirEnd) return body.slice(from - dirEnd, to - dirEnd);
  // Rare: a range that reaches into the header or directory (an area that
  // claims an offset inside them).
  VirtualFile whole = archiveBytes(*this);
  return whole.slice(from, to);
}

namespace {

// The name field as a view: up to its first NUL, or all 20 bytes.
std::string_view nameView(const DirEntry& e) {
  const char* p = reinterpret_cast<const char*>(e.name.data());
  std::size_t n = 0;
  while (n < kNameSize && p[n] != 0) ++n;
  return std::string_view(p, n);
}

}  // namespace

// The first entry that does not sort before `name`, in a sorted directory.
std::size_t lowerBound(const std::vector<DirEntry>& entries, std::string_view name) {
  auto it = std::lower_bound(
      entries.begin(), entries.end(), name,
      [](const DirEntry& e, std::string_view n) { return compareNames(nameView(e), n) < 0; });
  return static_cast<std::size_t>(it - entries.begin());
}

long ArchiveImage::find(const std::string& name) const {
  if (sorted) {
    std::size_t i = lowerBound(entries, name);
    return i < entries.size() && nameView(entries[i]) == name ? static_cast<long>(i) : -1;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (nameView(entries[i]) == name) return static_cast<long>(i);
  }
  return -1;
}

void ArchiveImage::checkSorted() {
  sorted = true;
  for (std::size_t i = 1; i < entries.size() && sorted; ++i)
    sorted = compareNames(nameView(entries[i - 1]), nameView(entries[i])) < 0;
}

bool loadArchiveImage(const std::string& path, FileSet& files, ArchiveImage& out) {
  Archive a;
  switch (loadArchive(path, a)) {
    case ArchiveProblem::CannotOpen:
      fail(Failure::CannotOpen, path);
      return false;
    case ArchiveProblem::Damaged:
      fail(Failure::Damaged, path);
      return false;
    case ArchiveProblem::None:
      break;
  }
  int index = files.open(path);
  if (index < 0) {
    fail(Failure::CannotOpen, path);
    return false;
  }
  auto size = files.file(index).size();
  if (!size || *size != a.fileSize) {  // changed under us
    fail(Failure::CannotOpen, path);
    return false;
  }
  out.header = a.header;
  out.entries = std::move(a.entries);
  out.body = VirtualFile{};
  std::uint64_t dirEnd = out.directoryEnd();
  out.body.appendFile(index, dirEnd, a.fileSize - dirEnd);
  out.checkSorted();
  return true;
}

bool loadGobImage(const std::string& path, FileSet& files, GobImage& out) {
  ArchiveImage img;
  if (!loadArchiveImage(path, files, img)) return false;
  if (img.entries.empty()) {  // nothing to insert
    fail(Failure::AreaNotFound, path);
    return false;
  }
  out.entry = img.entries.front();
  out.data = img.fileSlice(kGobDataOffset, std::max<std::uint64_t>(img.length(), kGobDataOffset));
  return true;
}

// ------------------------------------------------------------ the edits

bool extractGob(const ArchiveImage& archive, const std::string& name, GobImage& out) {
  long k = archive.find(name);
  if (k < 0) return false;
  const DirEntry& e = archive.entries[static_cast<std::size_t>(k)];
  out.entry = e;
  out.entry.dataOffset = kGobDataOffset;
  out.data = archive.fileSlice(e.dataOffset, std::uint64_t{e.dataOffset} + e.dataSize2);
  return true;
}

VirtualFile gobFileBytes(const GobImage& gob) {
  // The header template with dataEnd from the second length; the archive's
  // own reserved words are not copied.
  GslHeader h = gobHeaderTemplate(gob.entry.dataSize2);
  auto prologue = std::make_shared<std::vector<std::uint8_t>>(kGobDataOffset, 0);
  encodeHeader(h, prologue->data());
  encodeEntry(gob.entry, prologue->data() + kHeaderSize);
  VirtualFile v;
  v.appendBytes(prologue);
  v.append(gob.data);
  return v;
}

bool insertGob(ArchiveImage& archive, const GobImage& gob) {
  DirEntry n = gob.entry;
  const std::string name = n.nameText();
  GslHeader& h = archive.header;
  const std::uint64_t oldDirEnd = archive.directoryEnd();
  n.dataOffset = (h.dataEnd + 63u) & ~31u;

  // The new entry goes before the first entry that sorts after it; an
  // equal name before that point refuses the insertion.
  std::size_t slot = archive.entries.size();
  if (archive.sorted) {
    slot = lowerBound(archive.entries, name);
    if (slot < archive.entries.size() && nameView(archive.entries[slot]) == name) return false;
  } else {
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
      int cmp = compareNames(name, nameView(archive.entries[i]));
      if (cmp == 0) return false;  // the name exists already
      if (cmp < 0) {
        slot = i;
        break;
      }
    }
  }
  for (DirEntry& e : archive.entries) e.dataOffset += 32;
  archive.entries.insert(archive.entries.begin() + static_cast<std::ptrdiff_t>(slot), n);

  // Everything after the old directory up to the new area's place, then
  // the area from the gob.
  const std::uint64_t areaStart = n.dataOffset >= 32 ? n.dataOffset - 32u : 0;
  VirtualFile body = archive.body.slice(0, areaStart > oldDirEnd ? areaStart - oldDirEnd : 0);
  body.append(gob.data.slice(0, n.dataSize));
  h.dataEnd = n.dataOffset + n.dataSize;
  h.areaCount += 1;
  archive.body = std::move(body);
  return true;
}

bool removeArea(ArchiveImage& archive, const std::string& name) {
  const long k = archive.find(name);
  if (k < 0) return false;
  GslHeader& h = archive.header;
  const std::uint64_t length = archive.length();
  const std::uint64_t oldDirEnd = archive.directoryEnd();
  const DirEntry removed = archive.entries[static_cast<std::size_t>(k)];
  const std::uint32_t r = removed.dataOffset;
  const std::uint32_t s = removed.dataSize;
  const std::uint32_t a = align32(s);
  const bool reachesEnd = std::uint64_t{r} + s >= length;

  // The bytes before the area and after it; ranges are taken from the file
  // as it was, directory included, before anything changes.
  VirtualFile body = archive.fileSlice(oldDirEnd, r);
  body.append(archive.fileSlice(std::uint64_t{r} + a, h.dataEnd));

  archive.entries.erase(archive.entries.begin() + k);
  for (DirEntry& e : archive.entries) {
    if (r < e.dataOffset) e.dataOffset -= a;
    e.dataOffset -= 32;
  }
  h.dataEnd -= reachesEnd ? s + 32u : a + 32u;
  h.areaCount -= 1;
  archive.body = std::move(body);
  return true;
}

// ------------------------------------------------------- writing results

namespace {

constexpr const char* kPartMark = ".varnel-part";

std::string baseName(const std::string& path) {
  return path.substr(platform::folderOf(path).size());
}

// A process that died while writing beside the target left its new file
// behind; it is never the archive, and the next operation clears it away.
void removeStaleParts(const std::string& target) {
  const std::string folder = platform::folderOf(target);
  const std::string prefix = baseName(target) + ".";
  const std::string mark = kPartMark;
  for (const auto& e : platform::listFolder(folder)) {
    if (e.isDirectory || e.name.size() <= prefix.size() + mark.size()) continue;
    if (e.name.compare(0, prefix.size(), prefix) != 0) continue;
    if (e.name.compare(e.name.size() - mark.size(), mark.size(), mark) != 0) continue;
    std::string middle = e.name.substr(prefix.size(), e.name.size() - prefix.size() - mark.size());
    long pid = 0;
    std::size_t i = 0;
    while (i < middle.size() && middle[i] >= '0' && middle[i] <= '9')
      pid = pid * 10 + (middle[i++] - '0');
    if (i == 0 || i >= middle.size() || middle[i] != '-') continue;
    if (pid == platform::processId() || !platform::processAlive(pid))
      platform::removeFile(folder + e.name);
  }
}

bool writeBeside(const std::string& target, const VirtualFile& content, FileSet& files,
                 bool mustExist) {
  if (mustExist && !platform::isRegularFile(target)) {
    fail(Failure::CannotOpen, target);
    return false;
  }
  removeStaleParts(target);
  const std::string part = target + "." + platform::uniqueSuffix() + kPartMark;
  auto f = platform::File::createNew(part, 0600);
  if (!f) {
    fail(mustExist ? Failure::WriteFailed : Failure::CannotCreate, target);
    return false;
  }
  OutStream out(std::move(*f));
  writeVirtual(out, content, files);
  bool ok = out.finish(true);
  // Every input has been read, and Windows renames nothing over a file
  // that is still open (the target is usually one of the inputs).
  files.closeAll();
  if (ok) ok = platform::replaceFile(part, target);
  if (!ok) {
    platform::removeFile(part);
    fail(mustExist ? Failure::WriteFailed : Failure::CannotCreate, target);
  }
  return ok;
}

}  // namespace

bool replaceWith(const std::string& target, const VirtualFile& content, FileSet& files) {
  return writeBeside(target, content, files, true);
}

bool writeOutput(const std::string& path, const VirtualFile& content, FileSet& files) {
  return writeBeside(path, content, files, false);
}

bool writeOutputText(const std::string& path, const std::string& text) {
  std::string converted;
  const std::string nl = platform::newline();
  if (nl == "\n") {
    converted = text;
  } else {
    for (char c : text) {
      if (c == '\n')
        converted += nl;
      else
        converted.push_back(c);
    }
  }
  VirtualFile v;
  v.appendBytes(
      std::make_shared<const std::vector<std::uint8_t>>(converted.begin(), converted.end()));
  FileSet none;
  return writeOutput(path, v, none);
}

bool emptyOutput(const std::string& path) {
  auto f = platform::File::createWrite(path);
  if (!f) {
    fail(Failure::CannotCreate, path);
    return false;
  }
  return f->close();
}

// ------------------------------------------------------- the operations

int getGob(const std::string& areaName, const std::string& gslPath, const std::string& gobPath) {
  FileSet files;
  ArchiveImage archive;
  // The output exists and is empty whenever extraction fails, unless it is
  // the archive itself, which is never emptied.
  const bool sameAsInput = platform::sameFile(gslPath, gobPath);
  auto failWithEmptyOutput = [&] {
    if (!sameAsInput) emptyOutput(gobPath);
    return 0;
  };
  if (!loadArchiveImage(gslPath, files, archive)) return failWithEmptyOutput();
  GobImage gob;
  if (!extractGob(archive, areaName, gob)) {
    fail(Failure::AreaNotFound, areaName);
    return failWithEmptyOutput();
  }
  if (!writeOutput(gobPath, gobFileBytes(gob), files)) return failWithEmptyOutput();
  return 1;
}

int addGob(const std::string& gobPath, const std::string& gslPath) {
  FileSet files;
  ArchiveImage archive;
  GobImage gob;
  if (!loadArchiveImage(gslPath, files, archive)) return 0;
  if (!loadGobImage(gobPath, files, gob)) return 0;
  if (!insertGob(archive, gob)) {
    fail(Failure::AreaExists, gob.entry.nameText());
    return 0;
  }
  return replaceWith(gslPath, archiveBytes(archive), files) ? 1 : 0;
}

int remGob(const std::string& areaName, const std::string& gslPath) {
  FileSet files;
  ArchiveImage archive;
  if (!loadArchiveImage(gslPath, files, archive)) return 0;
  if (!removeArea(archive, areaName)) {
    fail(Failure::AreaNotFound, areaName);
    return 0;
  }
  return replaceWith(gslPath, archiveBytes(archive), files) ? 1 : 0;
}

}  // namespace varnel
