// ledger_archive.cpp - the ledger's adapter to the editing machinery:
// in-memory archive images, area digests, atomic writes.
#include "ledger_archive.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <set>
#include <string_view>
#include <utility>

#include "archive_image.h"
#include "byte_order.h"
#include "container.h"
#include "operation.h"
#include "platform.h"
#include "sha256.h"
#include "staged_write.h"
#include "streams.h"
#include "varnel/status.h"
#include "virtual_file.h"

namespace varnel::ledger::detail {

namespace {

// A failed operation's status as a sentence.
// The system's reason of the last failure is added where it gave one.
std::string sentence(const Status& s, const std::string& fallback) {
  const std::string reason = platform::lastErrorText();
  return (s.ok() ? fallback : varnel::describe(s)) + (reason.empty() ? "" : " (" + reason + ")");
}

void hashVirtual(Sha256& h, const VirtualFile& v, FileSet& files) {
  std::vector<std::uint8_t> buffer;
  for (const Piece& p : v.pieces()) {
    switch (p.kind) {
      case Piece::Kind::Bytes:
        h.update(p.bytes->data() + p.offset, static_cast<std::size_t>(p.length));
        break;
      case Piece::Kind::Zeros: {
        static const std::array<std::uint8_t, 4096> kZeros{};
        for (std::uint64_t left = p.length; left > 0;) {
          const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, 4096));
          h.update(kZeros.data(), n);
          left -= n;
        }
        break;
      }
      case Piece::Kind::File: {
        // As large as the piece, up to 64 KiB: most areas are a few KiB, and
        // an archive's areas are hashed one by one.
        const std::size_t bufferSize =
            static_cast<std::size_t>(std::min<std::uint64_t>(p.length, std::uint64_t{1} << 16));
        if (buffer.size() < bufferSize) buffer.resize(bufferSize);
        std::uint64_t at = p.offset;
        for (std::uint64_t left = p.length; left > 0;) {
          const std::size_t want =
              static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
          const long long got = files.file(p.file).readAt(at, buffer.data(), want);
          if (got <= 0) {
            // A file that ends early reads as zeros, as writing it would.
            std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(want), 0);
            h.update(buffer.data(), want);
          } else {
            h.update(buffer.data(), static_cast<std::size_t>(got));
          }
          const std::uint64_t step = got <= 0 ? want : static_cast<std::uint64_t>(got);
          at += step;
          left -= step;
        }
        break;
      }
    }
  }
}

// Writes content into a new file in the folder of `path`, gives it the
// access of `model` while it is open (never through its name, which
// someone who may write the folder could swap for a link), then renames it
// over `path`. The files opened from `path` are closed first (a file that
// is open cannot be replaced on Windows).
bool writeBesideLike(const std::string& path, const VirtualFile& content, FileSet& files,
                     const std::string& model, Error& error) {
  platform::forgetLastError();
  const std::string part = platform::partFileFor(path);
  auto f = platform::File::createNew(part, 0600);
  bool ok = f.has_value();
  if (ok) {
    OutStream out(std::move(*f));
    writeVirtual(out, content, files);
    ok = out.flush() && out.file().takePermissionsOf(model);
    ok = out.finish(true) && ok;
  }
  files.close(path);
  if (ok) ok = platform::replaceFile(part, path);
  if (!ok) {
    // The new copy is ours alone: the user hears of the file it was to
    // replace, and why the system refused.
    const std::string reason = platform::lastErrorText();
    if (f) platform::removeFile(part);
    error.message = "cannot write '" + path + "'" + (reason.empty() ? "" : ": " + reason) +
                    "; it was left unchanged";
  }
  return ok;
}

}  // namespace

struct Workspace::Impl {
  FileSet files;
  std::vector<ArchiveImage> images;
  ArchiveImage& at(int i) { return images[static_cast<std::size_t>(i)]; }
};

Workspace::Workspace() : impl_(std::make_unique<Impl>()) {}
Workspace::~Workspace() = default;

int Workspace::load(const std::string& path, Error& error) {
  ArchiveImage image;
  platform::forgetLastError();
  const Status status = loadArchiveImage(path, impl_->files, image);
  if (!status.ok()) {
    error.message = sentence(status, "cannot open '" + path + "'");
    return -1;
  }
  impl_->images.push_back(std::move(image));
  return static_cast<int>(impl_->images.size() - 1);
}

int Workspace::create() {
  // As an archive is left when its last area is removed: the header and
  // eight zero bytes.
  ArchiveImage image;
  image.header.areaCount = 0;
  image.header.dataEnd = kHeaderSize + 8;
  image.body.appendZeros(8);
  image.sorted = true;
  impl_->images.push_back(std::move(image));
  return static_cast<int>(impl_->images.size() - 1);
}

std::vector<AreaInfo> Workspace::areas(int image) const {
  std::vector<AreaInfo> out;
  for (const DirEntry& e : impl_->images[static_cast<std::size_t>(image)].entries)
    out.push_back({e.nameText(), e.dataSize});
  return out;
}

bool Workspace::has(int image, const std::string& name) const {
  return impl_->images[static_cast<std::size_t>(image)].find(name) >= 0;
}

std::optional<std::string> Workspace::digest(int image, const std::string& name) {
  GobImage gob;
  if (!extractGob(impl_->at(image), name, gob)) return std::nullopt;
  // Exactly the bytes that inserting the area copies.
  const VirtualFile data = gob.data.slice(0, gob.entry.dataSize);
  std::uint8_t sizes[8];
  putU32LE(sizes, gob.entry.dataSize);
  putU32LE(sizes + 4, gob.entry.dataSize2);
  Sha256 h;
  h.update(sizes, sizeof sizes);
  hashVirtual(h, data, impl_->files);
  return h.finishHex();
}

bool Workspace::copyArea(int to, int from, const std::string& fromName, const std::string& toName) {
  GobImage gob;
  if (!extractGob(impl_->at(from), fromName, gob)) return false;
  gob.entry.setName(toName);
  ArchiveImage& target = impl_->at(to);
  varnel::removeArea(target, toName);
  return insertGob(target, gob) == varnel::Insertion::Done;
}

bool Workspace::removeArea(int image, const std::string& name) {
  return varnel::removeArea(impl_->at(image), name);
}

bool Workspace::rebuild(int image, const std::vector<std::string>& removals,
                        const std::vector<Insertion>& insertions) {
  ArchiveImage& old = impl_->at(image);
  const std::vector<DirEntry>& entries = old.entries;

  // Which areas leave. In a sorted directory (every archive the library
  // writes) each leaving name is looked up; otherwise each area is.
  std::set<std::string, std::less<>> leaving(removals.begin(), removals.end());
  for (const Insertion& in : insertions) leaving.insert(in.toName);
  std::vector<char> leaves(entries.size(), 0);
  if (old.sorted) {
    for (const std::string& name : leaving) {
      const long i = old.find(name);
      if (i >= 0) leaves[static_cast<std::size_t>(i)] = 1;
    }
  } else {
    for (std::size_t i = 0; i < entries.size(); ++i)
      leaves[i] = leaving.find(entries[i].nameView()) != leaving.end();
  }
  std::vector<std::size_t> kept;
  kept.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (!leaves[i]) kept.push_back(i);

  struct Arriving {
    DirEntry entry;
    VirtualFile data;  // the area without padding
  };
  std::vector<Arriving> arriving;
  arriving.reserve(insertions.size());
  for (const Insertion& in : insertions) {
    GobImage gob;
    if (!extractGob(impl_->at(in.from), in.fromName, gob)) return false;
    gob.entry.setName(in.toName);
    arriving.push_back({gob.entry, gob.data.slice(0, gob.entry.dataSize)});
  }

  // The kept areas in the order they lie in, then the new ones, each at the
  // next 32-byte boundary. The file ends with the last area's bytes,
  // without padding; when empty areas come last, they start where the
  // file ends, on a boundary, as inserting one places it.
  std::vector<std::size_t> byOffset = kept;
  const auto offsetOrder = [&](std::size_t a, std::size_t b) {
    return entries[a].dataOffset < entries[b].dataOffset;
  };
  if (!std::is_sorted(byOffset.begin(), byOffset.end(), offsetOrder))
    std::stable_sort(byOffset.begin(), byOffset.end(), offsetOrder);
  const std::size_t count = kept.size() + arriving.size();
  const auto sizeAt = [&](std::size_t k) {
    return k < kept.size() ? entries[byOffset[k]].dataSize
                           : arriving[k - kept.size()].entry.dataSize;
  };
  // The position of the area left unpadded, if any.
  const std::size_t unpadded = count > 0 && sizeAt(count - 1) != 0 ? count - 1 : count;

  ArchiveImage out;
  out.header = old.header;
  out.header.areaCount = static_cast<std::uint32_t>(count);
  std::uint64_t at = kHeaderSize + kEntrySize * std::uint64_t{count} + 8;
  out.body.appendZeros(8);
  std::uint64_t end = at;
  // Neighbouring kept areas are taken from the old file as one range,
  // padding included.
  std::uint64_t runFrom = 0, runTo = 0;
  const auto flushRun = [&] {
    if (runTo > runFrom) out.body.append(old.fileSlice(runFrom, runTo));
    runFrom = runTo = 0;
  };
  std::vector<std::uint32_t> keptOffsets(entries.size(), 0);
  std::vector<std::uint32_t> arrivingOffsets(arriving.size(), 0);
  for (std::size_t k = 0; k < count; ++k) {
    if (at > 0xFFFFFFFFu) return false;  // offsets are 32-bit
    const bool isKept = k < kept.size();
    const std::uint32_t size = sizeAt(k);
    (isKept ? keptOffsets[byOffset[k]] : arrivingOffsets[k - kept.size()]) =
        static_cast<std::uint32_t>(at);
    end = at + size;
    if (size == 0) continue;
    const std::uint64_t length = k == unpadded ? size : align32(size);
    if (isKept) {
      const std::uint64_t from = entries[byOffset[k]].dataOffset;
      if (from != runTo || runTo == runFrom) {
        flushRun();
        runFrom = from;
      }
      runTo = from + length;
    } else {
      flushRun();
      const Arriving& a = arriving[k - kept.size()];
      out.body.append(a.data);
      out.body.appendZeros(length - size);
    }
    at += align32(size);
  }
  flushRun();
  if (end > 0xFFFFFFFFu) return false;
  out.header.dataEnd = static_cast<std::uint32_t>(end);

  // The directory in name order. The kept entries of a sorted directory
  // are in order already: only the new ones are sorted and merged in.
  const auto byName = [](const DirEntry& a, const DirEntry& b) {
    return a.nameView() < b.nameView();  // byte order, as compareNames
  };
  std::vector<DirEntry> added;
  added.reserve(arriving.size());
  for (std::size_t j = 0; j < arriving.size(); ++j) {
    added.push_back(arriving[j].entry);
    added.back().dataOffset = arrivingOffsets[j];
  }
  std::stable_sort(added.begin(), added.end(), byName);
  std::vector<DirEntry> staying;
  staying.reserve(kept.size());
  for (std::size_t i : kept) {
    staying.push_back(entries[i]);
    staying.back().dataOffset = keptOffsets[i];
  }
  if (!old.sorted) std::stable_sort(staying.begin(), staying.end(), byName);
  out.entries.reserve(count);
  std::merge(staying.begin(), staying.end(), added.begin(), added.end(),
             std::back_inserter(out.entries), byName);
  out.checkSorted();
  old = std::move(out);
  return true;
}

bool Workspace::replaceArchive(int image, const std::string& path, Error& error) {
  platform::forgetLastError();
  const Status status = replaceWith(path, archiveBytes(impl_->at(image)), impl_->files);
  impl_->files.closeAll();
  if (!status.ok()) error.message = sentence(status, "cannot write '" + path + "'");
  return status.ok();
}

bool Workspace::writeLike(int image, const std::string& path, const std::string& model,
                          Error& error) {
  return writeBesideLike(path, archiveBytes(impl_->at(image)), impl_->files, model, error);
}

bool writeTextLike(const std::string& path, const std::string& text, const std::string& model,
                   Error& error) {
  VirtualFile v;
  v.appendBytes(std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end()));
  FileSet none;
  return writeBesideLike(path, v, none, model, error);
}

std::optional<std::string> readWholeFile(const std::string& path) {
  auto in = InStream::open(path);
  if (!in) return std::nullopt;
  std::string text(static_cast<std::size_t>(in->size()), '\0');
  if (in->read(reinterpret_cast<std::uint8_t*>(text.data()), text.size()) != text.size() ||
      in->failed())
    return std::nullopt;
  return text;
}

std::optional<std::vector<std::string>> directoryNames(const std::string& path) {
  platform::removeStaleParts(path);
  Archive a;
  if (!loadArchive(path, Subject::Archive, a).ok()) return std::nullopt;
  std::vector<std::string> names;
  for (const DirEntry& e : a.entries) names.push_back(e.nameText());
  return names;
}

struct Lock::Impl {
  std::optional<OperationLock> lock;
};

Lock::Lock(const std::string& archive, bool write) : impl_(std::make_unique<Impl>()) {
  impl_->lock.emplace(archive);
  if (write || impl_->lock->ok()) return;
  const Failure f = impl_->lock->status().failure;
  if (f != Failure::ReadOnly && f != Failure::CannotLock) return;
  impl_->lock.reset();
  impl_->lock.emplace();
}
Lock::~Lock() = default;
bool Lock::ok() const {
  return impl_->lock->ok();
}
const Status& Lock::status() const {
  return impl_->lock->status();
}

}  // namespace varnel::ledger::detail
