// ledger_archive.h - what the install ledger needs of the archive machinery:
// archives held in memory while areas are copied between them, digests of
// areas, and atomic writing. The one place where the ledger meets the
// editing internals.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "varnel/ledger.h"
#include "varnel/status.h"

namespace varnel::ledger::detail {

struct AreaInfo {
  std::string name;
  std::uint32_t dataSize = 0;
};

// The archives of one operation and the files they read from. Images are
// numbered in the order they were loaded or created.
class Workspace {
 public:
  Workspace();
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // Loads and checks an archive: its number, or -1 with `error` set.
  int load(const std::string& path, Error& error);
  // A new archive without areas.
  int create();
  std::vector<AreaInfo> areas(int image) const;
  bool has(int image, const std::string& name) const;
  // The digest of an area (see Layer::digest); nullopt when it is absent or
  // cannot be read.
  std::optional<std::string> digest(int image, const std::string& name);
  // Puts area `fromName` of `from` into `to` under `toName`, replacing an
  // area of that name.
  bool copyArea(int to, int from, const std::string& fromName, const std::string& toName);
  // False when there is no such area.
  bool removeArea(int image, const std::string& name);

  struct Insertion {
    int from;
    std::string fromName;
    std::string toName;
  };
  // Many edits of a large archive at once: the areas named in `removals`,
  // and those of the insertions' names, leave; the insertions come in. The
  // image is laid out afresh: the areas kept in the order they lie in, the
  // new ones after them, each at the next 32-byte boundary.
  bool rebuild(int image, const std::vector<std::string>& removals,
               const std::vector<Insertion>& insertions);

  // Writes an image over the archive at `path`, as every edit of an archive
  // is written. Closes every file of the workspace, whatever happens.
  bool replaceArchive(int image, const std::string& path, Error& error);
  // Writes an image to a file of the ledger: atomically, with the access of
  // `model`. Closes the files of the workspace opened from `path`, whatever
  // happens; the images that read them must not be used again. The other
  // images stay as they were.
  bool writeLike(int image, const std::string& path, const std::string& model, Error& error);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes text to a file of the ledger, atomically, with the access of `model`.
bool writeTextLike(const std::string& path, const std::string& text, const std::string& model,
                   Error& error);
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
// the archive or its folder is read-only to it.
class Lock {
 public:
  Lock(const std::string& archive, bool write);
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  bool ok() const;
  const Status& status() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace varnel::ledger::detail
