// ledger_archive.h - what the install ledger needs of the archive machinery:
// archives held in memory while areas are copied between them, digests of
// areas, and atomic writing. The one place where the ledger meets the
// editing internals.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "varnel/ledger.h"
#include "varnel/status.h"

namespace varnel::ledger {

// Where a text goes as it is made, a piece at a time.
using TextSink = std::function<void(std::string_view)>;

// The ledger refuses, in a sentence of its own (Failure::LedgerUnusable).
Status unusable(Subject subject, const std::string& path, const std::string& sentence);
// A lower layer's failure as the ledger tells it: the status itself where
// its description is that sentence, else LedgerUnusable with its subject
// and path.
Status toldAs(const Status& status, const std::string& sentence);

}  // namespace varnel::ledger

namespace varnel::ledger::detail {

struct AreaInfo {
  std::string name;
  std::uint32_t dataSize = 0;
};

// How the stock archive lay in its file, so that the archive can be laid
// out again as it was: its header words, the order of its directory, and
// its areas in file order with the bytes between them (the gap after the
// directory, padding, unused bytes, and what follows the last area).
// Positions count from the end of the directory, which moves by 32 bytes
// with every area added or removed and so keeps every area's alignment.
struct StockLayout {
  // Bytes that lie between areas.
  struct Filler {
    enum class Kind { Zeros, Bytes, Align } kind = Kind::Zeros;
    std::uint64_t zeros = 0;          // Kind::Zeros: that many zero bytes
    std::vector<std::uint8_t> bytes;  // Kind::Bytes: exactly these
    // Kind::Align: zero bytes up to the next 32-byte boundary, where the
    // stock bytes were not seen (the layout was recorded with an add-on's
    // area in that place).
  };
  struct Slot {
    std::string name;
    std::uint32_t size = 0;       // the stock content's dataSize
    std::uint32_t directory = 0;  // its place in the stock directory
    Filler before;                // from the end of the area before it
  };
  std::array<std::uint8_t, 8> magic{};
  std::uint32_t reserved1 = 0, reserved2 = 0;
  // The stock header's dataEnd less the length of the stock file: 0 in
  // every well-formed archive.
  std::int64_t dataEndDelta = 0;
  bool nameOrder = true;  // the directory in name order, else as `directory` says
  Filler head;            // after the directory, up to the first area
  std::vector<Slot> slots;
  Filler tail;  // after the last area
};

// What an area of an archive is, for recording its layout: every area
// keeps the place it has in the file, with the bytes it has, unless it is
// an add-on's over a stock content of another length.
struct AreaRole {
  bool replaced = false;
  std::uint32_t stockSize = 0;  // when replaced: the stock content's dataSize
};
using AreaJudge = std::function<AreaRole(const std::string& name, std::uint32_t dataSize)>;

// An archive held in a Workspace, as load or create gave it: good for that
// workspace only.
struct Image {
  std::size_t index = 0;
  friend bool operator==(Image, Image) = default;
};

// The archives of one operation and the files they read from.
class Workspace {
 public:
  Workspace();
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // Loads and checks an archive into `image`; fails when it cannot be read
  // or is damaged.
  Status load(const std::string& path, Image& image);
  // A new archive without areas.
  Image create();
  std::vector<AreaInfo> areas(Image image) const;
  bool has(Image image, const std::string& name) const;
  // The digest of an area (see Layer::digest); nullopt when it is absent or
  // cannot be read.
  std::optional<AreaDigest> digest(Image image, const std::string& name);
  // The digest of every entry, in directory order, as digest() gives it;
  // read in the order the areas lie in the file.
  std::vector<AreaDigest> digests(Image image);
  // The digests of the named areas, in the order of `names`, as digest()
  // gives them; read in the order the areas lie in the file.
  std::vector<std::optional<AreaDigest>> digests(Image image,
                                                 const std::vector<std::string_view>& names);
  // Puts area `fromName` of `from` into `to` under `toName`, replacing an
  // area of that name.
  bool copyArea(Image to, Image from, const std::string& fromName, const std::string& toName);
  // False when there is no such area.
  bool removeArea(Image image, const std::string& name);

  struct Insertion {
    Image from;
    std::string fromName;
    std::string toName;
  };
  // As copyArea for each, in that order, with one pass over `to`'s
  // directory. False when an area is missing or `to` would not fit the
  // format; `failed` then names the first area that could not be copied.
  bool copyAreas(Image to, const std::vector<Insertion>& copies, std::string& failed);
  // The layout of an image, each area judged by `judge`: every area in
  // the place it has. A name that repeats has the place of its first
  // entry only.
  StockLayout recordLayout(Image image, const AreaJudge& judge);
  // Many edits of a large archive at once, laid out afresh: the areas named
  // in `removals`, and those of the insertions' names, leave; the
  // insertions come in. The areas of the stock layout take their stock
  // places in file order, with the stock bytes between them wherever
  // everything before lies as in the stock file; an area that does not (and
  // every new name, after them) starts at the next 32-byte boundary. With
  // every stock area holding its stock content the result is the stock
  // file. Fails, the image as it was, when the result
  // would not fit the format's 32-bit fields or would not be an archive
  // that the library reads (a layout record that was tampered with).
  // Zero bytes between two kept areas that lie as far apart in the image
  // are copied from there with them; `exact` writes every such byte anew,
  // for comparing with the file as it is.
  Status arrange(Image image, const StockLayout& layout, const std::vector<std::string>& removals,
                 const std::vector<Insertion>& insertions, bool exact = false);
  // The first offset where an image and the file at `path` differ in `at`;
  // nullopt when they are equal. Fails when the file cannot be read.
  Status firstDifference(Image image, const std::string& path, std::optional<std::uint64_t>& at);

  // Writes an image over the archive at `path`, as every edit of an archive
  // is written. Closes every file of the workspace, whatever happens.
  Status replaceArchive(Image image, const std::string& path);
  // Writes an image to a file of the ledger: atomically, with the access of
  // `model`. Closes the files of the workspace opened from `path`, whatever
  // happens; the images that read them must not be used again. The other
  // images stay as they were.
  Status writeLike(Image image, const std::string& path, const std::string& model);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes text to a file of the ledger, atomically, with the access of `model`.
Status writeTextLike(const std::string& path, const std::string& text, const std::string& model);
// The same for the text that `make` gives its sink a piece at a time, each
// written as it comes: a long text is never held whole.
Status writeTextLike(const std::string& path, const std::function<void(const TextSink&)>& make,
                     const std::string& model);
// The whole of a small file; nullopt when it cannot be read.
std::optional<std::string> readWholeFile(const std::string& path);
// The area names in an archive's directory, without keeping it open;
// nullopt when it cannot be opened or is damaged.
std::optional<std::vector<std::string>> directoryNames(const std::string& path);
// Held while a ledger is open: the library's operation lock, with the
// archive's own lock, so writers of one archive and its ledger take turns
// whatever their process, user or work folder. A writer must get the
// archive's lock; a reader takes it when it can (so it never sees a ledger
// and an archive from two different moments) and goes on without it when
// the archive or its folder is read-only to it. Another program's lock is
// waited for as `wait` says.
class Lock {
 public:
  Lock(const std::string& archive, bool write, const Wait& wait);
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  bool ok() const;
  // Why the lock was not taken: a lock another program held past the wait
  // (LockBusy) says in its reason how the wait ended.
  Status status() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace varnel::ledger::detail
