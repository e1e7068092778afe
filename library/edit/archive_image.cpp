// archive_image.cpp - archives in memory and the edits on them.
#include "archive_image.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "platform.h"

namespace varnel {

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

void ArchiveImage::appendFileSlice(VirtualFile& out, std::uint64_t from, std::uint64_t to) const {
  const std::uint64_t dirEnd = directoryEnd();
  if (from >= dirEnd && to > from)
    out.appendSlice(body, from - dirEnd, to - dirEnd);
  else
    out.append(fileSlice(from, to));
}

namespace {

// The first entry that does not sort before `name`, in a sorted directory.
std::size_t lowerBound(const std::vector<DirEntry>& entries, std::string_view name) {
  auto it = std::lower_bound(
      entries.begin(), entries.end(), name,
      [](const DirEntry& e, std::string_view n) { return compareNames(e.nameView(), n) < 0; });
  return static_cast<std::size_t>(it - entries.begin());
}

}  // namespace

std::optional<std::size_t> ArchiveImage::find(std::string_view name) const {
  if (sorted) {
    std::size_t i = lowerBound(entries, name);
    if (i < entries.size() && entries[i].nameView() == name) return i;
    return std::nullopt;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].nameView() == name) return i;
  }
  return std::nullopt;
}

void ArchiveImage::checkSorted() {
  sorted = namesAscend(entries);
}

Status loadArchiveImage(const std::string& path, FileSet& files, ArchiveImage& out) {
  // Whatever opens an archive clears what writers that died left beside it.
  platform::removeStaleParts(path);
  // The directory is read through the handle whose bytes the image refers
  // to, so both are of one file even if a writer replaces the archive.
  const std::optional<int> opened = files.open(path);
  if (!opened) return failure(Failure::CannotOpen, Subject::Archive, path);
  const int index = *opened;
  const auto size = files.file(index).size();
  if (!size) return failure(Failure::CannotOpen, Subject::Archive, path);
  VirtualFile whole;
  whole.appendFile(index, 0, *size);
  Archive a;
  {
    InStream in = readVirtual(whole, files);
    if (Status s = archiveStatus(loadArchive(in, a), Subject::Archive, path); !s) return s;
    if (in.failed()) return failure(Failure::CannotOpen, Subject::Archive, path);
  }
  out.header = a.header;
  out.entries = std::move(a.entries);
  out.body = VirtualFile{};
  std::uint64_t dirEnd = out.directoryEnd();
  out.body.appendFile(index, dirEnd, a.fileSize - dirEnd);
  out.checkSorted();
  return {};
}

Status loadGobImage(const std::string& path, FileSet& files, GobImage& out) {
  const std::optional<int> index = files.open(path);
  if (!index) return failure(Failure::CannotOpen, Subject::Gob, path);
  const auto size = files.file(*index).size();
  if (!size) return failure(Failure::CannotOpen, Subject::Gob, path);
  VirtualFile whole;
  whole.appendFile(*index, 0, *size);
  return loadGobImage(whole, files, path, out);
}

Status loadGobImage(const VirtualFile& file, FileSet& files, const std::string& path,
                    GobImage& out) {
  std::uint8_t prologue[kGobDataOffset] = {};
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), kGobDataOffset));
  if (file.readAt(files, 0, prologue, want) != static_cast<long long>(want))
    return failure(Failure::CannotOpen, Subject::Gob, path);
  if (file.size() < kHeaderSize) return failure(Failure::Damaged, Subject::Gob, path);
  const GslHeader header = decodeHeader(prologue);
  if (header.areaCount == 0)  // nothing to insert
    return failure(Failure::AreaNotFound, Subject::Gob, path);
  if (header.areaCount > 1) return failure(Failure::NotAGob, Subject::Gob, path);
  out.entry = decodeEntry(prologue + kHeaderSize);
  if (file.size() < kGobDataOffset + std::uint64_t{out.entry.dataSize})
    return failure(Failure::Damaged, Subject::Gob, path);
  out.data = file.slice(kGobDataOffset, file.size());
  return {};
}

// ------------------------------------------------------------ the edits

bool extractGob(const ArchiveImage& archive, const std::string& name, GobImage& out) {
  const std::optional<std::size_t> k = archive.find(name);
  if (!k) return false;
  const DirEntry& e = archive.entries[*k];
  out.entry = e;
  out.entry.dataOffset = kGobDataOffset;
  out.data = archive.fileSlice(e.dataOffset, std::uint64_t{e.dataOffset} + e.dataSize2);
  return true;
}

VirtualFile gobFileBytes(const GobImage& gob) {
  // The header template with dataEnd from the second length; the archive's
  // own reserved words are not copied.
  VirtualFile v;
  v.appendBytes(std::make_shared<const std::vector<std::uint8_t>>(
      gobPrologue(gobHeaderTemplate(gob.entry.dataSize2), gob.entry)));
  v.append(gob.data);
  return v;
}

namespace {

// The body after inserting one area at `offset` (a place in the file after
// the directory has grown by the area's entry) into an archive whose
// directory ended at oldDirEnd: everything up to the area's place, cut or
// padded with zero bytes, then the area's bytes from the gob.
void appendArea(VirtualFile& body, std::uint64_t oldDirEnd, std::uint64_t offset,
                const GobImage& gob, const DirEntry& n) {
  const std::uint64_t areaStart = offset - kEntrySize;
  body.resize(areaStart > oldDirEnd ? areaStart - oldDirEnd : 0);
  body.appendSlice(gob.data, 0, n.dataSize);
  if (n.dataSize2 > n.dataSize) body.appendZeros(n.dataSize2 - n.dataSize);
}

}  // namespace

Insertion insertGob(ArchiveImage& archive, const GobImage& gob) {
  DirEntry n = gob.entry;
  const std::string name = n.nameText();
  GslHeader& h = archive.header;
  const std::uint64_t oldDirEnd = archive.directoryEnd();

  // Every byte of the area comes from the gob; its second length may reach
  // into the zero bytes that align it, and no further.
  if (gob.data.size() < n.dataSize || n.dataSize2 > alignedRoom(n.dataSize))
    return Insertion::GobDamaged;

  // The new entry goes before the first entry that sorts after it; the name
  // must be nowhere in the directory, sorted or not.
  std::size_t slot = archive.entries.size();
  if (archive.sorted) {
    slot = lowerBound(archive.entries, name);
    if (slot < archive.entries.size() && archive.entries[slot].nameView() == name)
      return Insertion::NameHeld;
  } else {
    if (archive.find(name)) return Insertion::NameHeld;
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
      if (compareNames(name, archive.entries[i].nameView()) < 0) {
        slot = i;
        break;
      }
    }
  }

  // When dataSize2 is the longer length, the area's alignment bytes up to
  // it are written too, so that both lengths lie inside the file.
  const std::uint64_t offset = newAreaOffset(h.dataEnd);
  const std::uint64_t end = offset + std::max(n.dataSize, n.dataSize2);
  if (!fitsField(end) || !fitsField(std::uint64_t{h.areaCount} + 1)) return Insertion::TooLarge;
  n.dataOffset = static_cast<std::uint32_t>(offset);

  for (DirEntry& e : archive.entries) e.dataOffset += kEntrySize;  // the directory grows
  archive.entries.insert(archive.entries.begin() + static_cast<std::ptrdiff_t>(slot), n);
  appendArea(archive.body, oldDirEnd, offset, gob, n);
  h.dataEnd = static_cast<std::uint32_t>(end);
  h.areaCount += 1;
  return Insertion::Done;
}

Insertion insertGobs(ArchiveImage& archive, const std::vector<GobImage>& gobs) {
  if (!archive.sorted) {
    // Each area goes before the first entry that sorts after it, among
    // those inserted before it too: one by one, on a copy.
    ArchiveImage edited = archive;
    for (const GobImage& gob : gobs)
      if (const Insertion r = insertGob(edited, gob); r != Insertion::Done) return r;
    archive = std::move(edited);
    return Insertion::Done;
  }
  // Everything is checked before anything changes.
  std::vector<std::string> names;
  names.reserve(gobs.size());
  for (const GobImage& gob : gobs) {
    const DirEntry& n = gob.entry;
    if (gob.data.size() < n.dataSize || n.dataSize2 > alignedRoom(n.dataSize))
      return Insertion::GobDamaged;
    names.push_back(n.nameText());
    const std::size_t slot = lowerBound(archive.entries, names.back());
    if (slot < archive.entries.size() && archive.entries[slot].nameView() == names.back())
      return Insertion::NameHeld;
  }
  std::vector<std::string_view> held(names.begin(), names.end());
  std::sort(held.begin(), held.end());
  if (std::adjacent_find(held.begin(), held.end()) != held.end()) return Insertion::NameHeld;
  // Where each area lands when inserted in turn; every later insertion
  // moves it up by one entry.
  std::vector<std::uint64_t> offsets(gobs.size());
  std::uint64_t dataEnd = archive.header.dataEnd;
  for (std::size_t i = 0; i < gobs.size(); ++i) {
    const DirEntry& n = gobs[i].entry;
    offsets[i] = newAreaOffset(dataEnd);
    dataEnd = offsets[i] + std::max(n.dataSize, n.dataSize2);
    if (!fitsField(dataEnd) || !fitsField(std::uint64_t{archive.header.areaCount} + i + 1))
      return Insertion::TooLarge;
  }

  const std::uint64_t count = gobs.size();
  for (std::size_t i = 0; i < gobs.size(); ++i)
    appendArea(archive.body, directoryEnd(archive.entries.size() + i), offsets[i], gobs[i],
               gobs[i].entry);
  // An insertion goes before the entries whose names sort the same as its
  // own, those inserted before it included.
  std::vector<std::size_t> order(gobs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int c = compareNames(names[a], names[b]);
    return c < 0 || (c == 0 && a > b);
  });
  std::vector<DirEntry> added;
  added.reserve(gobs.size());
  for (std::size_t i : order) {
    DirEntry e = gobs[i].entry;
    e.dataOffset = static_cast<std::uint32_t>(offsets[i] + kEntrySize * (count - 1 - i));
    added.push_back(e);
  }
  for (DirEntry& e : archive.entries)
    e.dataOffset += static_cast<std::uint32_t>(kEntrySize * count);
  std::vector<DirEntry> merged;
  merged.reserve(archive.entries.size() + added.size());
  std::merge(added.begin(), added.end(), archive.entries.begin(), archive.entries.end(),
             std::back_inserter(merged), [](const DirEntry& a, const DirEntry& b) {
               return compareNames(a.nameView(), b.nameView()) < 0;
             });
  archive.entries = std::move(merged);
  archive.header.dataEnd = static_cast<std::uint32_t>(dataEnd);
  archive.header.areaCount += static_cast<std::uint32_t>(count);
  return Insertion::Done;
}

Status insertionFailure(Insertion result, const GobImage& gob, const std::string& gobPath,
                        const std::string& gslPath) {
  switch (result) {
    case Insertion::Done:
      break;
    case Insertion::NameHeld:
      return failure(Failure::AreaExists, Subject::Area, gob.entry.nameText());
    case Insertion::GobDamaged:
      return failure(Failure::Damaged, Subject::Gob, gobPath);
    case Insertion::TooLarge:
      return failure(Failure::TooLarge, Subject::Archive, gslPath);
  }
  return {};
}

bool removeArea(ArchiveImage& archive, const std::string& name) {
  const std::optional<std::size_t> found = archive.find(name);
  if (!found) return false;
  const std::size_t k = *found;
  GslHeader& h = archive.header;
  const std::uint64_t oldDirEnd = archive.directoryEnd();
  const DirEntry removed = archive.entries[k];
  const std::uint32_t r = removed.dataOffset;
  const std::uint32_t a = align32(removed.dataSize);

  // The bytes before the area and after its aligned room, up to dataEnd;
  // ranges are taken from the file as it was, directory included, before
  // anything changes.
  VirtualFile body;
  body.reserve(archive.body.pieces().size() + 4);  // both parts, and a run of zeros each
  archive.appendFileSlice(body, oldDirEnd, r);
  archive.appendFileSlice(body, std::uint64_t{r} + a, h.dataEnd);

  archive.entries.erase(archive.entries.begin() + static_cast<std::ptrdiff_t>(k));
  for (DirEntry& e : archive.entries) {
    if (r < e.dataOffset) e.dataOffset -= a;
    e.dataOffset -= kEntrySize;  // the directory shrinks
  }
  h.areaCount -= 1;
  archive.body = std::move(body);
  // dataEnd is the length of what is kept. (Lowering it by the area's
  // length, or by its aligned length when the area does not end the file,
  // gives the same wherever the file ends at the area's end or at its
  // aligned end; after a last area followed by only part of its alignment
  // bytes that arithmetic would end dataEnd before the data kept.)
  h.dataEnd = static_cast<std::uint32_t>(archive.length());
  return true;
}

}  // namespace varnel
