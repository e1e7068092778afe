// ledger_archive.cpp - the ledger's adapter to the editing machinery:
// in-memory archive images, area digests, atomic writes.
#include "ledger_archive.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "archive_image.h"
#include "byte_order.h"
#include "container.h"
#include "inspect.h"
#include "operation.h"
#include "platform.h"
#include "sha256.h"
#include "staged_write.h"
#include "streams.h"
#include "varnel/status.h"
#include "virtual_file.h"

namespace varnel::ledger {

Status unusable(Subject subject, const std::string& path, const std::string& sentence) {
  Status s = failure(Failure::LedgerUnusable, subject, path);
  s.reason = sentence;
  return s;
}

Status toldAs(const Status& status, const std::string& sentence) {
  if (!status.ok() && varnel::describe(status) == sentence) return status;
  return unusable(status.subject, status.path, sentence);
}

std::string AreaDigest::hex() const {
  return hexOf(bytes.data(), bytes.size());
}

std::optional<AreaDigest> AreaDigest::fromHex(std::string_view hex) {
  AreaDigest d;
  if (hex.size() != 2 * d.bytes.size()) return std::nullopt;
  const auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  for (std::size_t i = 0; i < d.bytes.size(); ++i) {
    const int high = digit(hex[2 * i]), low = digit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    d.bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return d;
}

}  // namespace varnel::ledger

namespace varnel::ledger::detail {

namespace {

// A failed operation's status, with the system's reason of the last failure
// where it gave one.
Status withSystemReason(const Status& s) {
  const std::string reason = platform::lastErrorText();
  return toldAs(s, varnel::describe(s) + (reason.empty() ? "" : " (" + reason + ")"));
}

void hashVirtual(Sha256& h, const VirtualFile& v, FileSet& files,
                 std::vector<std::uint8_t>& buffer) {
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
          // Hashed where the read-ahead window holds it, without a copy.
          if (const std::uint8_t* bytes = files.view(p.file, at, want)) {
            h.update(bytes, want);
            at += want;
            left -= want;
            continue;
          }
          const long long got = files.readAt(p.file, at, buffer.data(), want);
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

// The digest of an entry's area: its two lengths, then exactly the bytes
// that inserting the area copies.
AreaDigest areaDigest(const ArchiveImage& archive, const DirEntry& e, FileSet& files,
                      std::vector<std::uint8_t>& buffer) {
  std::uint8_t sizes[8];
  putU32LE(sizes, e.dataSize);
  putU32LE(sizes + 4, e.dataSize2);
  Sha256 h;
  h.update(sizes, sizeof sizes);
  hashVirtual(h, archive.fileSlice(e.dataOffset, std::uint64_t{e.dataOffset} + e.dataSize), files,
              buffer);
  return {h.finish()};
}

// Writes content beside `path` and renames it over `path`, with the access
// of `model` set on the open file (never through its name, which someone
// who may write the folder could swap for a link). On failure the user
// hears of the file it was to replace, and why the system refused.
// `written` is what the write gave, the system's last error forgotten
// before it began.
Status wroteOrFailed(const std::string& path, const Status& written) {
  if (written.ok()) return {};
  Status s = failure(Failure::WriteFailed, Subject::Output, path);
  s.reason = platform::lastErrorText();
  return s;
}

Status writeBesideLike(const std::string& path, const VirtualFile& content, FileSet& files,
                       const std::string& model) {
  platform::forgetLastError();
  const Status written = writeAsNamedLike(path, content, files, model);
  return wroteOrFailed(path, written);
}

}  // namespace

struct Workspace::Impl {
  FileSet files;
  std::vector<ArchiveImage> images;
  std::vector<std::uint8_t> buffer;  // for reading areas as they are hashed
  ArchiveImage& at(Image i) { return images[i.index]; }
  const ArchiveImage& at(Image i) const { return images[i.index]; }
};

Workspace::Workspace() : impl_(std::make_unique<Impl>()) {}
Workspace::~Workspace() = default;

Status Workspace::load(const std::string& path, Image& out) {
  ArchiveImage image;
  platform::forgetLastError();
  const Status status = loadArchiveImage(path, impl_->files, image);
  if (!status.ok()) return withSystemReason(status);
  impl_->images.push_back(std::move(image));
  out = Image{impl_->images.size() - 1};
  return {};
}

Image Workspace::create() {
  // As an archive is left when its last area is removed: the header and
  // eight zero bytes.
  ArchiveImage image;
  image.header.areaCount = 0;
  image.header.dataEnd = kHeaderSize + 8;
  image.body.appendZeros(8);
  image.sorted = true;
  impl_->images.push_back(std::move(image));
  return Image{impl_->images.size() - 1};
}

std::vector<AreaInfo> Workspace::areas(Image image) const {
  std::vector<AreaInfo> out;
  for (const DirEntry& e : impl_->at(image).entries) out.push_back({e.nameText(), e.dataSize});
  return out;
}

bool Workspace::has(Image image, const std::string& name) const {
  return impl_->at(image).find(name).has_value();
}

std::optional<AreaDigest> Workspace::digest(Image image, const std::string& name) {
  const ArchiveImage& archive = impl_->at(image);
  const std::optional<std::size_t> k = archive.find(name);
  if (!k) return std::nullopt;
  return areaDigest(archive, archive.entries[*k], impl_->files, impl_->buffer);
}

bool Workspace::copyArea(Image to, Image from, const std::string& fromName,
                         const std::string& toName) {
  GobImage gob;
  if (!extractGob(impl_->at(from), fromName, gob)) return false;
  gob.entry.setName(toName);
  ArchiveImage& target = impl_->at(to);
  varnel::removeArea(target, toName);
  return insertGob(target, gob) == varnel::Insertion::Done;
}

bool Workspace::copyAreas(Image to, const std::vector<Insertion>& copies, std::string& failed) {
  const auto oneByOne = [&] {
    for (const Insertion& c : copies) {
      if (!copyArea(to, c.from, c.fromName, c.toName)) {
        failed = c.fromName;
        return false;
      }
    }
    return true;
  };
  // A later copy of a name replaces the earlier one.
  std::vector<std::string_view> names;
  for (const Insertion& c : copies) names.push_back(c.toName);
  std::sort(names.begin(), names.end());
  if (std::adjacent_find(names.begin(), names.end()) != names.end()) return oneByOne();

  std::vector<GobImage> gobs(copies.size());
  for (std::size_t i = 0; i < copies.size(); ++i) {
    if (!extractGob(impl_->at(copies[i].from), copies[i].fromName, gobs[i])) {
      failed = copies[i].fromName;
      return false;
    }
    gobs[i].entry.setName(copies[i].toName);
  }
  ArchiveImage& target = impl_->at(to);
  for (const Insertion& c : copies) varnel::removeArea(target, c.toName);
  // A refusal leaves the image as it was: one by one then finds the area.
  return insertGobs(target, gobs) == varnel::Insertion::Done || oneByOne();
}

bool Workspace::removeArea(Image image, const std::string& name) {
  return varnel::removeArea(impl_->at(image), name);
}

namespace {

using Filler = StockLayout::Filler;

// Positions count from the end of the directory, which lies kHeaderSize
// bytes past a 32-byte boundary whatever the number of entries. An area
// placed anew starts at the next boundary at or after `at`, never inside
// the gap after the directory.
std::uint64_t placeFrom(std::uint64_t at) {
  return alignedRoom(std::max<std::uint64_t>(at, kGapSize) + kHeaderSize) - kHeaderSize;
}

std::uint64_t fillerLength(const Filler& f, std::uint64_t at) {
  switch (f.kind) {
    case Filler::Kind::Zeros:
      return f.zeros;
    case Filler::Kind::Bytes:
      return f.bytes.size();
    case Filler::Kind::Align:
      return placeFrom(at) - at;
  }
  return 0;
}

void appendFiller(VirtualFile& out, const Filler& f, std::uint64_t at) {
  if (f.kind == Filler::Kind::Bytes) {
    if (!f.bytes.empty())
      out.appendBytes(std::make_shared<const std::vector<std::uint8_t>>(f.bytes));
  } else {
    out.appendZeros(fillerLength(f, at));
  }
}

// The bytes [from, to) of an image as a filler: zeros when they all are.
Filler fillerOf(const ArchiveImage& image, FileSet& files, std::uint64_t from, std::uint64_t to) {
  Filler f;
  if (to <= from) return f;
  const VirtualFile v = image.fileSlice(from, to);
  const auto n = static_cast<std::size_t>(to - from);
  // Most gaps are an area's padding: read on the stack.
  std::array<std::uint8_t, 64> small;
  std::vector<std::uint8_t> large(n > small.size() ? n : 0);
  std::uint8_t* bytes = n > small.size() ? large.data() : small.data();
  if (v.readAt(files, 0, bytes, n) != static_cast<long long>(n))
    std::fill(bytes, bytes + n, 0);  // unreadable: as a copy would write it
  if (std::all_of(bytes, bytes + n, [](std::uint8_t b) { return b == 0; })) {
    f.zeros = n;
  } else {
    f.kind = Filler::Kind::Bytes;
    f.bytes.assign(bytes, bytes + n);
  }
  return f;
}

// The entries of a directory in file order: by offset, an empty area before
// one that starts where it lies, then by directory order.
std::vector<std::size_t> fileOrder(const std::vector<DirEntry>& entries) {
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const DirEntry &x = entries[a], &y = entries[b];
    if (x.dataOffset != y.dataOffset) return x.dataOffset < y.dataOffset;
    return (x.dataSize != 0) < (y.dataSize != 0);
  });
  return order;
}

}  // namespace

std::vector<AreaDigest> Workspace::digests(Image image) {
  const ArchiveImage& archive = impl_->at(image);
  std::vector<AreaDigest> out(archive.entries.size());
  for (std::size_t i : fileOrder(archive.entries)) {
    out[i] = areaDigest(archive, archive.entries[i], impl_->files, impl_->buffer);
  }
  return out;
}

std::vector<std::optional<AreaDigest>> Workspace::digests(
    Image image, const std::vector<std::string_view>& names) {
  const ArchiveImage& archive = impl_->at(image);
  // The entry of each name (the first of a repeated one), found without a
  // search of the whole directory per name where it is not sorted.
  std::vector<std::pair<std::size_t, std::size_t>> wanted;  // entry, name
  wanted.reserve(names.size());
  if (archive.sorted) {
    for (std::size_t n = 0; n < names.size(); ++n)
      if (const auto k = archive.find(names[n])) wanted.emplace_back(*k, n);
  } else {
    std::unordered_map<std::string_view, std::size_t> first;
    first.reserve(archive.entries.size());
    for (std::size_t i = 0; i < archive.entries.size(); ++i)
      first.emplace(archive.entries[i].nameView(), i);
    for (std::size_t n = 0; n < names.size(); ++n)
      if (auto it = first.find(names[n]); it != first.end()) wanted.emplace_back(it->second, n);
  }
  // Read in the order the areas lie in the file.
  const std::vector<DirEntry>& entries = archive.entries;
  std::sort(wanted.begin(), wanted.end(), [&](const auto& a, const auto& b) {
    const DirEntry &x = entries[a.first], &y = entries[b.first];
    if (x.dataOffset != y.dataOffset) return x.dataOffset < y.dataOffset;
    return a < b;
  });
  std::vector<std::optional<AreaDigest>> out(names.size());
  for (const auto& [entry, n] : wanted)
    out[n] = areaDigest(archive, entries[entry], impl_->files, impl_->buffer);
  return out;
}

StockLayout Workspace::recordLayout(Image image, const AreaJudge& judge) {
  const ArchiveImage& a = impl_->at(image);
  FileSet& files = impl_->files;
  StockLayout layout;
  layout.magic = a.header.magic;
  layout.reserved1 = a.header.reserved1;
  layout.reserved2 = a.header.reserved2;
  layout.nameOrder = a.sorted;
  const std::uint64_t dirEnd = a.directoryEnd(), length = a.length();
  const std::vector<std::size_t> order = fileOrder(a.entries);
  const std::uint64_t firstArea =
      order.empty() ? length : std::min<std::uint64_t>(a.entries[order[0]].dataOffset, length);
  layout.head = fillerOf(a, files, dirEnd, firstArea);

  std::set<std::string, std::less<>> seen;
  // Whether the area before lay as a stock area does, and where it ended.
  bool previousAsStock = true;
  std::uint64_t previousEnd = firstArea;
  for (std::size_t i : order) {
    const DirEntry& e = a.entries[i];
    const std::uint64_t start = e.dataOffset, end = start + e.dataSize;
    // A sorted directory holds each name once.
    if (a.sorted || seen.insert(std::string(e.nameView())).second) {
      const AreaRole role = judge(e.nameText(), e.dataSize);
      StockLayout::Slot slot;
      slot.name = e.nameText();
      slot.directory = static_cast<std::uint32_t>(i);
      const bool asStock = !role.replaced;
      slot.size = asStock ? e.dataSize : role.stockSize;
      if (asStock && previousAsStock)
        slot.before = fillerOf(a, files, previousEnd, start);
      else
        slot.before.kind = Filler::Kind::Align;
      layout.slots.push_back(std::move(slot));
      previousAsStock = asStock;
    } else {
      previousAsStock = false;
    }
    previousEnd = end;
  }
  // Directory places counted among the areas that have a place.
  {
    std::vector<std::size_t> byDirectory(layout.slots.size());
    for (std::size_t k = 0; k < byDirectory.size(); ++k) byDirectory[k] = k;
    std::sort(byDirectory.begin(), byDirectory.end(), [&](std::size_t x, std::size_t y) {
      return layout.slots[x].directory < layout.slots[y].directory;
    });
    for (std::size_t k = 0; k < byDirectory.size(); ++k)
      layout.slots[byDirectory[k]].directory = static_cast<std::uint32_t>(k);
  }
  if (!order.empty() && previousAsStock && !layout.slots.empty()) {
    layout.tail = fillerOf(a, files, std::min(previousEnd, length), length);
    layout.dataEndDelta =
        static_cast<std::int64_t>(a.header.dataEnd) - static_cast<std::int64_t>(length);
  } else if (order.empty()) {
    layout.dataEndDelta =
        static_cast<std::int64_t>(a.header.dataEnd) - static_cast<std::int64_t>(length);
  }
  return layout;
}

Status Workspace::arrange(Image image, const StockLayout& layout,
                          const std::vector<std::string>& removals,
                          const std::vector<Insertion>& insertions, bool exact) {
  ArchiveImage& old = impl_->at(image);
  const std::vector<DirEntry>& entries = old.entries;

  // Which areas leave. In a sorted directory (every archive the library
  // writes) each leaving name is looked up; otherwise each area is.
  std::vector<std::string_view> leaving(removals.begin(), removals.end());
  leaving.reserve(removals.size() + insertions.size());
  for (const Insertion& in : insertions) leaving.push_back(in.toName);
  std::vector<char> leaves(entries.size(), 0);
  if (old.sorted) {
    for (std::string_view name : leaving) {
      if (const auto i = old.find(name)) leaves[*i] = 1;
    }
  } else {
    std::sort(leaving.begin(), leaving.end());
    for (std::size_t i = 0; i < entries.size(); ++i)
      leaves[i] = std::binary_search(leaving.begin(), leaving.end(), entries[i].nameView());
  }

  // The areas afterwards: those kept in the order they lie in, then the new
  // ones in the order given.
  struct Item {
    DirEntry entry;
    bool kept = false;
    // Where its bytes lie: in the image for a kept area, in the archive of
    // `from` for an arriving one.
    std::uint32_t offset = 0;
    Image from;
    bool placed = false;
    // Its place in the old directory (new areas after every old one), which
    // keeps the order of areas that share a name.
    std::size_t directoryIndex = 0;
  };
  std::vector<Item> items;
  items.reserve(entries.size() + insertions.size());
  for (std::size_t i : fileOrder(entries)) {
    if (leaves[i]) continue;
    items.push_back({entries[i], true, entries[i].dataOffset, image, false, i});
  }
  for (const Insertion& in : insertions) {
    const ArchiveImage& from = impl_->at(in.from);
    const std::optional<std::size_t> k = from.find(in.fromName);
    if (!k) return unusable(Subject::Area, in.fromName, "cannot read area '" + in.fromName + "'");
    DirEntry entry = from.entries[*k];
    const std::uint32_t offset = entry.dataOffset;
    entry.setName(in.toName);
    items.push_back({entry, false, offset, in.from, false, entries.size() + items.size()});
  }
  // Each name's item, the first of a repeated name. In an archive of unique
  // names laid out by this ledger the kept areas lie in the slots' order,
  // so the next kept item is tried first, then the arriving ones; every
  // item is indexed only when neither has the name.
  const std::size_t keptCount = items.size() - insertions.size();
  std::unordered_map<std::string_view, std::size_t> byName, arrivingByName;
  bool indexed = !old.sorted;
  arrivingByName.reserve(insertions.size());
  for (std::size_t k = keptCount; k < items.size() && !indexed; ++k)
    indexed = !arrivingByName.emplace(items[k].entry.nameView(), k).second;
  std::size_t nextKept = 0;
  const auto itemNamed = [&](std::string_view name) -> std::optional<std::size_t> {
    if (!indexed) {
      if (nextKept < keptCount && items[nextKept].entry.nameView() == name) return nextKept++;
      if (auto it = arrivingByName.find(name); it != arrivingByName.end()) return it->second;
      indexed = true;
    }
    if (byName.empty()) {
      byName.reserve(items.size());
      for (std::size_t k = 0; k < items.size(); ++k) byName.emplace(items[k].entry.nameView(), k);
    }
    const auto it = byName.find(name);
    return it == byName.end() ? std::nullopt : std::optional<std::size_t>(it->second);
  };

  const std::size_t count = items.size();
  const auto tooLarge = [&] {
    return unusable(Subject::Archive, "", "the archive would grow past 4 GiB; nothing was changed");
  };
  if (!fitsField(count)) return tooLarge();
  const std::uint64_t dirEnd = directoryEnd(count);
  VirtualFile body;
  // About two pieces per arriving area (zero bytes before it, its bytes),
  // fewer for kept ones, which mostly join their neighbours; room the
  // estimate leaves unused is never touched.
  body.reserve(2 * insertions.size() + keptCount + layout.slots.size() / 4 + 16);
  std::uint64_t at = 0;    // where the next byte goes, from the end of the directory
  std::uint64_t need = 0;  // the file reaches at least here: every area's both lengths
  bool overflow = false;
  // Where the area placed last ended in the image, when it was a kept one
  // and nothing came after it yet.
  std::optional<std::uint64_t> keptEnd;
  const auto place = [&](Item& item) {
    DirEntry& e = item.entry;
    overflow = overflow || !fitsField(dirEnd + at + std::max(e.dataSize, e.dataSize2));
    e.dataOffset = static_cast<std::uint32_t>(dirEnd + at);
    if (item.kept) {
      old.appendFileSlice(body, item.offset, std::uint64_t{item.offset} + e.dataSize);
    } else {
      // An area as its gob file holds it: the bytes of its second length,
      // then zero bytes up to its first.
      const std::uint32_t held = std::min(e.dataSize, e.dataSize2);
      impl_->at(item.from).appendFileSlice(body, item.offset, std::uint64_t{item.offset} + held);
      body.appendZeros(e.dataSize - held);
    }
    need = std::max(need, at + std::max(e.dataSize, e.dataSize2));
    at += e.dataSize;
    item.placed = true;
    keptEnd = item.kept ? std::optional<std::uint64_t>(std::uint64_t{item.offset} + e.dataSize)
                        : std::nullopt;
  };
  // Zero bytes before an area. Between two kept areas that lie as far apart
  // in the image, they are taken from there (zero bytes too, in an archive
  // this ledger wrote), so that neighbouring areas are copied as one range.
  // Not where the stock file had other bytes before the area: the image may
  // hold them there.
  const auto zerosBefore = [&](const Item& item, std::uint64_t length, bool mayCopy) {
    if (!exact && mayCopy && item.kept && keptEnd && item.offset >= *keptEnd &&
        item.offset - *keptEnd == length)
      old.appendFileSlice(body, *keptEnd, item.offset);
    else
      body.appendZeros(length);
    at += length;
  };
  const auto placeAnew = [&](Item& item, bool mayCopy) {
    zerosBefore(item, placeFrom(at) - at, mayCopy);
    place(item);
  };

  appendFiller(body, layout.head, 0);
  at = fillerLength(layout.head, 0);
  // Where the stock file had the end of the area before.
  std::uint64_t stockAt = at;
  // Every stock area lies where it did in the stock file.
  bool asStock = true;
  std::vector<std::size_t> inDirectoryOrder(layout.slots.size(), count);
  for (std::size_t s = 0; s < layout.slots.size(); ++s) {
    const StockLayout::Slot& slot = layout.slots[s];
    const std::uint64_t gapFrom = stockAt;
    stockAt += fillerLength(slot.before, gapFrom) + slot.size;
    const auto found = itemNamed(slot.name);
    if (!found || items[*found].placed) {
      asStock = false;
      continue;
    }
    Item& item = items[*found];
    if (slot.directory < inDirectoryOrder.size()) inDirectoryOrder[slot.directory] = *found;
    if (at == gapFrom && slot.before.kind == StockLayout::Filler::Kind::Bytes) {
      appendFiller(body, slot.before, at);
      at += fillerLength(slot.before, at);
      place(item);
    } else if (at == gapFrom) {
      zerosBefore(item, fillerLength(slot.before, at), true);
      place(item);
    } else {
      asStock = false;
      placeAnew(item, slot.before.kind != StockLayout::Filler::Kind::Bytes);
    }
  }
  bool extras = false;
  for (Item& item : items) {
    if (item.placed) continue;
    placeAnew(item, true);
    extras = true;
  }
  // The stock file's last bytes where everything lies as there.
  const std::uint64_t tailLength = fillerLength(layout.tail, at);
  const std::int64_t stockEnd =
      static_cast<std::int64_t>(dirEnd + at + tailLength) + layout.dataEndDelta;
  std::uint64_t dataEnd = 0;
  asStock = asStock && !extras && at == stockAt;
  if (asStock && at + tailLength >= need && stockEnd >= static_cast<std::int64_t>(dirEnd + need)) {
    appendFiller(body, layout.tail, at);
    at += tailLength;
    dataEnd = static_cast<std::uint64_t>(stockEnd);
  } else {
    body.appendZeros(std::max(need, at) - at);
    at = std::max(need, at);
    dataEnd = dirEnd + at;
  }
  if (overflow || !fitsField(dataEnd) || !fitsField(dirEnd + at)) return tooLarge();

  ArchiveImage out;
  out.header.magic = layout.magic;
  out.header.reserved1 = layout.reserved1;
  out.header.reserved2 = layout.reserved2;
  out.header.areaCount = static_cast<std::uint32_t>(count);
  out.header.dataEnd = static_cast<std::uint32_t>(dataEnd);
  out.body = std::move(body);
  // Every area has its place: the name indexes go before the directory is
  // made.
  decltype(byName)().swap(byName);
  decltype(arrivingByName)().swap(arrivingByName);
  // The directory in name order, as the library keeps it, except in the
  // stock file itself, which keeps the order it came with.
  out.entries.reserve(count);
  if (asStock && !layout.nameOrder) {
    for (std::size_t k : inDirectoryOrder)
      if (k < count) out.entries.push_back(items[k].entry);
  }
  if (out.entries.size() != count) {
    out.entries.clear();
    // Areas that share a name (archives of other tools) keep their order,
    // so that every reader still finds the same one first.
    const auto before = [](const Item* a, const Item* b) {
      const int byName = a->entry.nameView().compare(b->entry.nameView());  // byte order
      return byName != 0 ? byName < 0 : a->directoryIndex < b->directoryIndex;
    };
    // The kept areas in their old directory's order, and the arriving ones.
    std::vector<const Item*> kept(entries.size(), nullptr), arriving;
    for (const Item& item : items) {
      if (item.kept)
        kept[item.directoryIndex] = &item;
      else
        arriving.push_back(&item);
    }
    kept.erase(std::remove(kept.begin(), kept.end(), nullptr), kept.end());
    // A sorted directory stays sorted: only the arriving areas need sorting.
    if (!old.sorted) std::sort(kept.begin(), kept.end(), before);
    std::sort(arriving.begin(), arriving.end(), before);
    std::vector<const Item*> sorted;
    sorted.reserve(items.size());
    std::merge(kept.begin(), kept.end(), arriving.begin(), arriving.end(),
               std::back_inserter(sorted), before);
    for (const Item* item : sorted) out.entries.push_back(item->entry);
  }
  std::vector<Item>().swap(items);
  out.checkSorted();
  // Whatever the layout record says, what is written is an archive the
  // library reads. (The directory is lent to the check, not copied.)
  const std::uint64_t length = out.length();
  Archive written{out.header, std::move(out.entries), length};
  const ArchiveProblem problem = checkArchive(written);
  out.entries = std::move(written.entries);
  if (problem != ArchiveProblem::None)
    return unusable(Subject::Archive, "",
                    "the ledger's layout record does not fit the archive; nothing was changed. "
                    "'gsltool adopt' records the layout again from the archive as it stands");
  old = std::move(out);
  return {};
}

Status Workspace::firstDifference(Image image, const std::string& path,
                                  std::optional<std::uint64_t>& difference) {
  difference.reset();
  const Status unread = unusable(Subject::Archive, path, "cannot read '" + path + "'");
  FileSet& files = impl_->files;
  const std::optional<int> file = files.open(path);
  const auto size = file ? files.file(*file).size() : std::nullopt;
  if (!size) return unread;
  const VirtualFile expected = archiveBytes(impl_->at(image));
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  std::vector<std::uint8_t> want(kBlock), got(kBlock);
  const std::uint64_t common = std::min(expected.size(), *size);
  for (std::uint64_t at = 0; at < common; at += kBlock) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, common - at));
    if (expected.readAt(files, at, want.data(), n) != static_cast<long long>(n) ||
        files.file(*file).readAt(at, got.data(), n) != static_cast<long long>(n))
      return unread;
    const auto m =
        std::mismatch(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(n), got.begin());
    if (m.first != want.begin() + static_cast<std::ptrdiff_t>(n)) {
      difference = at + static_cast<std::uint64_t>(m.first - want.begin());
      return {};
    }
  }
  if (expected.size() != *size) difference = common;
  return {};
}

Status Workspace::replaceArchive(Image image, const std::string& path) {
  platform::forgetLastError();
  const Status status = replaceWith(path, archiveBytes(impl_->at(image)), impl_->files);
  impl_->files.closeAll();
  return status.ok() ? status : withSystemReason(status);
}

Status Workspace::writeLike(Image image, const std::string& path, const std::string& model) {
  return writeBesideLike(path, archiveBytes(impl_->at(image)), impl_->files, model);
}

Status writeTextLike(const std::string& path, const std::string& text, const std::string& model) {
  return writeTextLike(
      path, [&](const TextSink& sink) { sink(text); }, model);
}

Status writeTextLike(const std::string& path, const std::function<void(const TextSink&)>& make,
                     const std::string& model) {
  platform::forgetLastError();
  const Status written = writeAsNamedLike(
      path,
      [&](OutStream& out) {
        make([&](std::string_view piece) { out.write(piece.data(), piece.size()); });
      },
      model);
  return wroteOrFailed(path, written);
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
  LockWaiting waiting;
  unsigned seconds = 0;
};

Lock::Lock(const std::string& archive, bool write, const Wait& wait)
    : impl_(std::make_unique<Impl>()) {
  impl_->seconds = wait.seconds;
  if (wait.seconds > 0)
    impl_->waiting.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait.seconds);
  impl_->waiting.waiting = wait.waiting;
  impl_->lock.emplace(archive, &impl_->waiting);
  if (write || impl_->lock->ok()) return;
  const Failure f = impl_->lock->status().failure;
  if (f != Failure::ReadOnly && f != Failure::CannotLock) return;
  impl_->lock.reset();
  impl_->lock.emplace(std::string(), &impl_->waiting);
}
Lock::~Lock() = default;
bool Lock::ok() const {
  return impl_->lock->ok();
}
Status Lock::status() const {
  Status status = impl_->lock->status();
  if (status.failure != Failure::LockBusy) return status;
  const unsigned n = impl_->seconds;
  status.reason = impl_->lock->cancelled()
                      ? "stopped waiting"
                      : "gave up after " + std::to_string(n) + (n == 1 ? " second" : " seconds");
  return status;
}

}  // namespace varnel::ledger::detail
