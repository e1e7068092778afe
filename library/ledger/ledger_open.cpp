// ledger_open.cpp - opening the ledger of an archive: making it by adoption
// when there is none, finishing or undoing an operation that was
// interrupted, and keeping the manifest and the store.
#include <algorithm>
#include <set>

#include "ledger_internal.h"
#include "platform.h"
#include "sha256.h"
#include "varnel/folders.h"
#include "varnel/inspect.h"

namespace varnel::ledger {

namespace {

constexpr const char* kFolderSuffix = ".ledger";

// An add-on file beside the archive, as adoption reads it.
struct Candidate {
  std::string name;
  detail::Image image;
  std::map<std::string, Layer> areas;  // the first area of each name
  bool installed = false;
  bool guessed = false;          // its place in the order is a guess
  std::set<std::size_t> before;  // candidates evidently installed before it
};

// Bytes that the new ledger's store must hold: a layer below a top.
struct Kept {
  detail::Image image;
  std::string area;
  AreaDigest digest;
};

// The add-ons of the archive's folder found installed, recorded over the
// stock content with their stacks, in an install order that agrees with the
// archive. An add-on counts as installed when the archive holds each of its
// areas either with its bytes, or with the bytes of another add-on found
// installed (which then evidently came after it), and at least one with its
// own. Where the archive cannot tell which of two add-ons that share areas
// came first, file-name order decides and both are marked. A copy of the
// archive is never taken for an add-on: it gives the stock content of the
// areas the add-ons hold, where it holds other bytes there (nothing below,
// where it lacks the area; unknown, where it holds an add-on's bytes).
// `archive` holds every area of the archive, and keeps the stock ones.
std::vector<Kept> adoptFolder(Ledger::Impl& impl, detail::Workspace& ws,
                              std::map<std::string, Layer>& archive) {
  const std::string folder = platform::folderOf(impl.archive);
  ArchiveContent content;
  content.areas = archive.size();
  content.has = [&](const std::string& area) { return archive.count(area) != 0; };
  content.own = [&](const std::string& area, const AreaDigest& digest) {
    auto it = archive.find(area);
    return it != archive.end() && it->second.digest == digest;
  };
  std::vector<Candidate> found;
  std::vector<detail::Image> copies;
  // Files that share at least half of the archive's names may be copies:
  // they are judged once the add-ons are read, which explain the areas where
  // such a copy holds other bytes than the archive.
  std::vector<std::pair<std::string, detail::Image>> mayBeCopies;
  std::set<std::string> heldByAddons;
  const auto read = [&](const std::string& name, detail::Image image) {
    Candidate c{name, image, {}, false, false, {}};
    for (const detail::AreaInfo& area : ws.areas(image)) {
      if (c.areas.count(area.name) != 0) continue;  // a repeated name: the first counts
      auto d = ws.digest(image, area.name);
      if (!d) return;
      c.areas[area.name] = {name, *d, area.dataSize};
      c.installed = c.installed || content.own(area.name, *d);
    }
    if (!c.installed) return;
    for (const auto& [area, layer] : c.areas)
      if (content.own(area, layer.digest)) heldByAddons.insert(area);
    found.push_back(std::move(c));
  };
  for (const std::string& name : customArchives(folder)) {
    const std::string path = folder + name;
    // The archive itself, when it is not the folder's default one, or a
    // link to it.
    if (platform::sameFile(path, impl.archive)) continue;
    detail::Image image;
    if (!ws.load(path, image)) continue;
    std::vector<std::string> names;
    for (const detail::AreaInfo& area : ws.areas(image)) names.push_back(area.name);
    if (sharesEnoughNames(names, content))
      mayBeCopies.emplace_back(name, image);
    else
      read(name, image);
  }
  content.unknown = [&](const std::string& area) { return heldByAddons.count(area) != 0; };
  content.addonArea = content.unknown;
  content.each = [&](const std::function<void(const std::string&)>& visit) {
    for (const auto& [area, layer] : archive) visit(area);
  };
  for (const auto& [name, image] : mayBeCopies) {
    if (holdsArchive(ws, image, content))
      copies.push_back(image);
    else
      read(name, image);
  }
  // In the folder's order of names again.
  std::map<std::string, std::size_t> rank;
  for (const std::string& name : customArchives(folder)) rank.emplace(name, rank.size());
  std::sort(found.begin(), found.end(),
            [&](const Candidate& a, const Candidate& b) { return rank[a.name] < rank[b.name]; });
  // Who holds each area, and whether every area of an add-on is on top or
  // under another one found installed; until nothing changes.
  std::map<std::string, std::vector<std::size_t>> holders;
  for (std::size_t i = 0; i < found.size(); ++i)
    for (const auto& [area, layer] : found[i].areas) holders[area].push_back(i);
  const auto onTop = [&](std::size_t i, const std::string& area) {
    auto it = archive.find(area);
    return it != archive.end() && it->second.digest == found[i].areas.at(area).digest;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (!found[i].installed) continue;
      for (const auto& entry : found[i].areas) {
        // Named plainly: clang 14 lets no lambda capture a structured binding.
        const std::string& area = entry.first;
        if (onTop(i, area)) continue;
        const auto& h = holders[area];
        if (std::none_of(h.begin(), h.end(),
                         [&](std::size_t j) { return found[j].installed && onTop(j, area); })) {
          found[i].installed = false;
          changed = true;
          break;
        }
      }
    }
  }
  // The order: whoever is on top of an area came after those it covers.
  for (const auto& [area, h] : holders)
    for (std::size_t i : h)
      for (std::size_t j : h)
        if (found[i].installed && found[j].installed && onTop(j, area) && !onTop(i, area))
          found[j].before.insert(i);
  const auto share = [&](std::size_t i, std::size_t j) {
    for (const auto& [area, layer] : found[i].areas)
      if (found[j].areas.count(area) != 0) return true;
    return false;
  };
  std::vector<std::size_t> order;
  std::vector<bool> placed(found.size(), false);
  std::size_t count = 0;
  for (const Candidate& c : found) count += c.installed;
  while (order.size() < count) {
    std::vector<std::size_t> ready;
    for (std::size_t i = 0; i < found.size(); ++i)
      if (found[i].installed && !placed[i] &&
          std::all_of(found[i].before.begin(), found[i].before.end(),
                      [&](std::size_t j) { return placed[j]; }))
        ready.push_back(i);
    std::size_t next = 0;
    if (ready.empty()) {
      // Each covers another: no order agrees with the archive. The first
      // of them in name order goes first.
      while (!found[next].installed || placed[next]) ++next;
      found[next].guessed = true;
      for (std::size_t other = 0; other < found.size(); ++other)
        if (other != next && found[other].installed && !placed[other] && share(next, other))
          found[other].guessed = true;
    } else {
      next = ready.front();
      for (std::size_t other : ready)
        if (other != next && share(next, other)) found[next].guessed = found[other].guessed = true;
    }
    placed[next] = true;
    order.push_back(next);
  }
  // Each installed candidate's place in the install order.
  std::vector<std::optional<std::size_t>> position(found.size());
  for (std::size_t at = 0; at < order.size(); ++at) {
    const Candidate& c = found[order[at]];
    position[order[at]] = at;
    impl.state.addons.push_back({c.name, platform::utcTimestamp(), true, c.guessed});
  }

  std::vector<Kept> kept;
  for (const auto& [area, h] : holders) {
    std::vector<std::size_t> in;
    for (std::size_t i : h)
      if (found[i].installed) in.push_back(i);
    if (in.empty()) continue;
    std::sort(in.begin(), in.end(),
              [&](std::size_t a, std::size_t b) { return position[a] < position[b]; });
    Stack stack;
    for (std::size_t i : in) stack.layers.push_back(found[i].areas.at(area));
    // The archive holds the top: where the order could not agree with it,
    // the add-on whose bytes it holds goes up.
    for (std::size_t k = stack.layers.size(); k-- > 0;) {
      if (!onTop(in[k], area)) continue;
      std::rotate(stack.layers.begin() + static_cast<long>(k),
                  stack.layers.begin() + static_cast<long>(k) + 1, stack.layers.end());
      break;
    }
    // The stock content, from a copy of the archive.
    std::optional<Layer> stock;
    std::optional<detail::Image> from;
    bool lacking = false;
    for (detail::Image copy : copies) {
      if (!ws.has(copy, area)) {
        lacking = true;
        continue;
      }
      const auto d = ws.digest(copy, area);
      if (!d || std::any_of(stack.layers.begin(), stack.layers.end(),
                            [&](const Layer& l) { return l.digest == *d; }))
        continue;
      for (const detail::AreaInfo& a : ws.areas(copy))
        if (a.name == area) {
          stock = Layer{"", *d, a.dataSize};
          break;
        }
      from = copy;
      break;
    }
    if (stock) {
      stack.layers.insert(stack.layers.begin(), *stock);
      archive[area] = *stock;
      kept.push_back({*from, area, stock->digest});
    } else {
      stack.stockUnknown = !lacking;
      archive.erase(area);
    }
    for (std::size_t k = stock ? 1 : 0; k + 1 < stack.layers.size(); ++k)
      for (std::size_t j : in)
        if (stack.layers[k].owner == found[j].name)
          kept.push_back({found[j].image, area, stack.layers[k].digest});
    impl.state.stacks[area] = std::move(stack);
  }
  return kept;
}

// Every area of the archive loaded as `archive`, as a stock layer.
void layersOf(detail::Workspace& ws, detail::Image archive, std::map<std::string, Layer>& out) {
  std::vector<detail::AreaInfo> areas = ws.areas(archive);
  const std::vector<AreaDigest> digests = ws.digests(archive);
  // A repeated name: the first counts. A sorted directory comes in order,
  // each name at the end.
  for (std::size_t i = 0; i < areas.size(); ++i)
    out.emplace_hint(out.end(), std::move(areas[i].name), Layer{"", digests[i], areas[i].dataSize});
}

Status makeByAdoption(Ledger::Impl& impl) {
  detail::Workspace ws;
  detail::Image archive;
  if (Status s = ws.load(impl.archive, archive); !s) return s;
  impl.state = State{};
  std::map<std::string, Layer> stock;
  layersOf(ws, archive, stock);
  const std::vector<Kept> kept = adoptFolder(impl, ws, stock);
  impl.state.stock = StockTable::fromLayers(stock);
  impl.opened = Opened::Created;
  if (impl.access == Access::Read) {
    // What the store would keep, for a plan shown without writing.
    for (const Kept& k : kept) impl.storeNames.insert(storeName(k.digest));
    return {};
  }

  if (!impl.held.isOpen())
    if (Status s = impl.holdFolder(true); !s) return s;
  if (!kept.empty() || !platform::isRegularFile(impl.storePath())) {
    const detail::Image store = ws.create();
    std::vector<detail::Workspace::Insertion> copies;
    std::set<std::string> names;
    for (const Kept& k : kept)
      if (names.insert(storeName(k.digest)).second)
        copies.push_back({k.image, k.area, storeName(k.digest)});
    if (std::string failed; !ws.copyAreas(store, copies, failed))
      return impl.unusable("cannot copy area '" + failed + "' into the ledger's store");
    // Two add-on files alike are recorded one over the other: the layer
    // below the top holds the top's bytes, which the archive holds.
    for (const auto& [area, stack] : impl.state.stacks) {
      if (stack.layers.empty()) continue;
      for (std::size_t i = 0; i + 1 < stack.layers.size(); ++i) {
        if (stack.layers[i].digest != stack.layers.back().digest) continue;
        const std::string name = storeName(stack.layers[i].digest);
        if (!ws.has(store, name) && impl.storeNames.count(name) == 0 &&
            ws.copyArea(store, archive, area, name))
          impl.storeNames.insert(name);
      }
    }
    if (Status s = ws.writeLike(store, impl.storePath(), impl.archive); !s) return s;
  }
  if (Status s = writeStockTable(impl, impl.state.stock); !s) return s;
  if (Status s = recordLayout(impl, ws, archive, impl.state); !s) return s;
  return writeManifest(impl, impl.state);
}

// A ledger made before layouts were recorded gets one now, of the archive
// as it stands: uninstalling everything gives back that file from now on.
Status addLayout(Ledger::Impl& impl) {
  detail::Workspace ws;
  detail::Image archive;
  if (Status s = ws.load(impl.archive, archive); !s) return s;
  if (Status s = recordLayout(impl, ws, archive, impl.state); !s) return s;
  return writeManifest(impl, impl.state);
}

bool isStockTableName(const std::string& name) {
  return name.rfind("stock-", 0) == 0 && name.size() > 10 &&
         name.compare(name.size() - 4, 4, ".txt") == 0;
}

// The files of the ledger folder that make up a ledger: the manifest, the
// journal, the stock tables and the store, in name order.
std::vector<std::string> ledgerFiles(const Ledger::Impl& impl) {
  std::vector<std::string> names;
  if (!impl.held.isOpen()) return names;
  for (const auto& e : platform::listFolder(impl.folder)) {
    if (e.name == "ledger.json" || e.name == "journal.json" || e.name == "store.gsl" ||
        isStockTableName(e.name) || isLayoutName(e.name))
      names.push_back(e.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Fails an opening on a ledger that cannot be read, naming what is kept and
// the ways on.
Status damaged(const Ledger::Impl& impl, const std::string& reason) {
  std::string kept;
  for (const std::string& name : ledgerFiles(impl)) kept += (kept.empty() ? "" : ", ") + name;
  Status s = failure(Failure::LedgerDamaged, Subject::Archive, impl.archive);
  s.reason = "the ledger of '" + impl.archive + "' cannot be read: " + reason +
             ". Nothing was changed, and its files are kept (" + kept + " in '" + impl.folder +
             "'). 'gsltool adopt' sets them aside and makes a new ledger of the archive as "
             "it stands; 'gsltool repair' sets them aside and rebuilds what it can from the "
             "store, the archive and the add-on files";
  return s;
}

// An interrupted operation had replaced the archive when every area it
// touched is as it meant to leave it.
bool archiveAsExpected(const Ledger::Impl& impl, const Journal& journal) {
  detail::Workspace ws;
  detail::Image archive;
  if (!ws.load(impl.archive, archive)) return false;
  for (const auto& [area, digest] : journal.expect) {
    if (ws.digest(archive, area) != digest) return false;
  }
  return true;
}

Status recover(Ledger::Impl& impl, bool journalPresent) {
  if (!journalPresent) return {};
  auto text = detail::readWholeFile(impl.journalPath());
  auto journal = text ? parseJournal(*text) : std::nullopt;
  const bool done = journal && archiveAsExpected(impl, *journal);
  std::optional<State> finished;
  if (done) finished = journal->applyTo(impl.state);
  // A journal whose finished state would not hold together as a ledger
  // read from its files does (a layer of an add-on it does not list, or an
  // add-on twice in one stack) was not written for this ledger.
  if (!journal || (finished && !layersFit(*finished))) {
    // What the interrupted operation did cannot be known: no write goes on
    // from a guess. Reading shows the ledger as it was recorded.
    if (impl.access == Access::Read) return {};
    return damaged(impl, "the journal '" + impl.journalPath() + "' of an interrupted operation " +
                             (journal ? "does not fit the ledger" : "cannot be read"));
  }
  impl.opened = done ? Opened::FinishedPrevious : Opened::UndidPrevious;
  if (finished) impl.state = std::move(*finished);
  if (impl.access == Access::Read) return {};
  if (done)
    if (Status s = writeManifest(impl, impl.state); !s) return s;
  if (!platform::removeFile(impl.journalPath()) && platform::isRegularFile(impl.journalPath()))
    return impl.unusable("cannot remove '" + impl.journalPath() + "'");
  collectStore(impl);
  return {};
}

}  // namespace

std::string ledgerFolder(const std::string& archivePath) {
  // One ledger per archive: an archive reached through a link keeps its
  // ledger beside the file the link names, as its lock file is.
  return platform::resolveLink(archivePath) + kFolderSuffix;
}

std::string Ledger::Impl::file(const char* name) const {
  return folder + platform::pathDelimiter() + name;
}

Status Ledger::Impl::holdFolder(bool create) {
  const std::string named = "the ledger folder '" + folder + "'";
  switch (held.open(folder, archive, create)) {
    case platform::HeldFolderProblem::None:
      return {};
    case platform::HeldFolderProblem::Missing:
      if (!create) return {};  // no ledger yet: nothing is held
      return unusable("cannot create " + named);
    case platform::HeldFolderProblem::CannotCreate:
      return unusable("cannot " + std::string(create ? "create " : "open ") + named);
    case platform::HeldFolderProblem::Link:
      return unusable(named + " is a link; a ledger is never kept through a link. Move the link " +
                      "away and run the command again");
    case platform::HeldFolderProblem::NotAFolder:
      return unusable(named + " is not a folder; move it away and run the command again");
    case platform::HeldFolderProblem::Stranger:
      return unusable(named + " belongs to another user than the owner of '" + archive +
                      "', you or root; it is not used");
  }
  return unusable("cannot open " + named);
}

Ledger::Ledger(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Ledger::~Ledger() = default;

const std::string& Ledger::archivePath() const {
  return impl_->archive;
}
const State& Ledger::state() const {
  return impl_->state;
}
Opened Ledger::opened() const {
  return impl_->opened;
}

bool Ledger::exists(const std::string& archivePath) {
  return platform::isDirectory(ledgerFolder(archivePath));
}

Status Ledger::open(const std::string& archivePath, Access access, std::unique_ptr<Ledger>& out,
                    const Wait& wait) {
  out.reset();
  auto impl = std::make_unique<Impl>();
  impl->archive = archivePath;
  impl->folder = ledgerFolder(archivePath);
  impl->access = access;
  impl->lock = std::make_unique<detail::Lock>(archivePath, access == Access::Write, wait);
  if (!impl->lock->ok()) return impl->lock->status();
  if (!platform::isRegularFile(archivePath))
    return failure(Failure::CannotOpen, Subject::Archive, archivePath);
  // Judged as the system judges a write in place: the rename that replaces
  // the archive needs only the folder, and would get past its bits.
  if (access == Access::Write && !platform::mayWriteInPlace(archivePath))
    return impl->unusable(
        "'" + archivePath +
        "' may not be written by this user (permission denied); it was left unchanged");
  if (Status s = impl->holdFolder(false); !s) return s;
  if (access == Access::Write && impl->held.isOpen()) platform::removeStalePartsIn(impl->folder);

  const auto refuse = [&](const std::string& reason) { return damaged(*impl, reason); };
  // A file the system would not let us read is not damaged: the user hears
  // the system's reason, and nothing is set aside.
  std::optional<Status> refused;
  const auto unreadable = [&](const std::string& path) {
    const std::string reason = platform::lastErrorText();
    if (reason.empty() || !platform::isRegularFile(path)) return false;  // missing: damage
    refused = impl->unusable("cannot read '" + path + "': " + reason + "; nothing was changed");
    return true;
  };
  platform::forgetLastError();
  const std::vector<std::string> files = ledgerFiles(*impl);
  const auto present = [&](const char* name) {
    return std::find(files.begin(), files.end(), name) != files.end();
  };
  if (!present("ledger.json")) {
    // No ledger yet, or one whose manifest was lost. The manifest is written
    // before anything goes into the store, and a journal only beside it: a
    // store that holds areas or a journal means a ledger that was lost, and
    // making one over them would drop what they keep.
    if (present("journal.json"))
      return refuse("'ledger.json' is missing beside the journal of an operation");
    if (present("store.gsl")) {
      auto names = detail::directoryNames(impl->storePath());
      if (!names && unreadable(impl->storePath())) return *refused;
      if (!names) return refuse("'ledger.json' is missing and the store is damaged");
      if (!names->empty())
        return refuse("'ledger.json' is missing beside a store that holds " +
                      std::to_string(names->size()) + (names->size() == 1 ? " area" : " areas"));
    }
    // A stock table is written only after the store: one that names other
    // contents than the archive holds is the record of add-ons installed
    // since, and a ledger made over it would take them for stock content.
    // One that names what the archive holds (a first opening cut short)
    // loses nothing. The archive's areas are read once, at the first stock
    // table that can be read.
    std::optional<std::map<std::string, Layer>> archiveAreas;
    for (const std::string& name : files) {
      if (!isStockTableName(name)) continue;
      auto text = detail::readWholeFile(impl->file(name.c_str()));
      if (!text && unreadable(impl->file(name.c_str()))) return *refused;
      auto table = text ? StockTable::fromText(std::move(*text)) : std::nullopt;
      if (!table)
        return refuse("'ledger.json' is missing and the stock table '" + name + "' is damaged");
      if (!archiveAreas) {
        detail::Workspace ws;
        detail::Image archive;
        std::map<std::string, Layer> layers;
        if (Status s = ws.load(impl->archive, archive); !s) return s;
        layersOf(ws, archive, layers);
        archiveAreas = std::move(layers);
      }
      const std::map<std::string, Layer>& now = *archiveAreas;
      std::size_t differ = 0;
      for (const auto& [area, layer] : table->all()) {
        auto it = now.find(area);
        differ += it == now.end() || it->second.digest != layer.digest;
      }
      for (const auto& [area, layer] : now) differ += !table->find(area).has_value();
      if (differ > 0)
        return refuse(
            "'ledger.json' is missing beside a stock table that differs from the "
            "archive in " +
            std::to_string(differ) + (differ == 1 ? " area" : " areas"));
    }
    if (Status s = makeByAdoption(*impl); !s) return s;
  } else {
    auto manifest = detail::readWholeFile(impl->manifestPath());
    if (!manifest && unreadable(impl->manifestPath())) return *refused;
    if (!manifest) return refuse("'ledger.json' cannot be read");
    auto parsed = parseManifest(*manifest);
    if (!parsed) return refuse("'ledger.json' is not a ledger this program can read");
    impl->state = std::move(parsed->state);
    impl->stockFile = parsed->stockFile;
    auto text = detail::readWholeFile(impl->file(impl->stockFile.c_str()));
    std::optional<StockTable> table;
    if (text && text->size() == parsed->stockBytes) table = StockTable::fromText(std::move(*text));
    if (!table && unreadable(impl->file(impl->stockFile.c_str()))) return *refused;
    if (!table) return refuse("its stock table '" + impl->stockFile + "' is missing or damaged");
    impl->state.stock = std::move(*table);
    impl->layoutFile = parsed->layoutFile;
    impl->layoutBytes = parsed->layoutBytes;
    const bool storeRead = present("store.gsl") && detail::directoryNames(impl->storePath());
    if (present("store.gsl") && !storeRead && unreadable(impl->storePath())) return *refused;
    if (present("store.gsl")
            ? !storeRead
            : std::any_of(impl->state.stacks.begin(), impl->state.stacks.end(),
                          [](const auto& s) { return s.second.layers.size() > 1; }))
      return refuse(present("store.gsl") ? "its store 'store.gsl' is damaged"
                                         : "its store 'store.gsl' is missing");
    if (access == Access::Write) removeOldStockTables(*impl);
    if (Status s = recover(*impl, present("journal.json")); !s) return s;
    if (access == Access::Write && impl->layoutFile.empty())
      if (Status s = addLayout(*impl); !s) return s;
  }
  platform::forgetLastError();
  if (auto names = detail::directoryNames(impl->storePath()))
    impl->storeNames.insert(names->begin(), names->end());
  else if (unreadable(impl->storePath()))
    return *refused;
  out.reset(new Ledger(std::move(impl)));
  return {};
}

Status writeManifest(Ledger::Impl& impl, const State& state) {
  ++impl.generation;
  return detail::writeTextLike(
      impl.manifestPath(),
      [&](const TextSink& sink) {
        writeManifestText(sink, state, baseName(impl.archive), impl.stockFile, impl.layoutFile,
                          impl.layoutBytes);
      },
      impl.archive);
}

Status writeStockTable(Ledger::Impl& impl, const StockTable& table) {
  const std::string& text = table.text();
  const std::string name = "stock-" + sha256Hex(text.data(), text.size()).substr(0, 16) + ".txt";
  if (Status s = detail::writeTextLike(impl.file(name.c_str()), text, impl.archive); !s) return s;
  impl.stockFile = name;
  return {};
}

void removeOldStockTables(const Ledger::Impl& impl) {
  for (const auto& e : platform::listFolder(impl.folder)) {
    if (e.isDirectory || e.name == impl.stockFile || e.name == impl.layoutFile) continue;
    if (isStockTableName(e.name) || isLayoutName(e.name))
      platform::removeFile(impl.file(e.name.c_str()));
  }
}

bool isLayoutName(const std::string& name) {
  return name.rfind("layout-", 0) == 0 && name.size() > 11 &&
         name.compare(name.size() - 4, 4, ".txt") == 0 &&
         name.find_first_of("/\\:") == std::string::npos;
}

void collectStore(Ledger::Impl& impl) {
  auto names = detail::directoryNames(impl.storePath());
  if (!names) return;
  std::set<std::string> wanted;
  // The store holds what the archive does not: every layer below a top.
  for (const auto& [area, stack] : impl.state.stacks)
    for (std::size_t i = 0; i + 1 < stack.layers.size(); ++i)
      wanted.insert(storeName(stack.layers[i].digest));
  std::vector<std::string> unused;
  for (const std::string& name : *names)
    if (wanted.count(name) == 0) unused.push_back(name);
  if (unused.empty()) return;
  detail::Workspace ws;
  detail::Image store;
  if (!ws.load(impl.storePath(), store)) return;
  // A new store of the areas still wanted, in one pass: removing the others
  // one by one would move every area after each of them.
  const detail::Image kept = ws.create();
  std::vector<detail::Workspace::Insertion> copies;
  for (const detail::AreaInfo& area : ws.areas(store))
    if (wanted.count(area.name) != 0) copies.push_back({store, area.name, area.name});
  // Failure is harmless: unreferenced areas only take room.
  if (std::string failed; !ws.copyAreas(kept, copies, failed)) return;
  (void)ws.writeLike(kept, impl.storePath(), impl.archive);
}

}  // namespace varnel::ledger

namespace varnel::ledger {

namespace {

// The time in a file name: digits only.
std::string stampOf(const std::string& utc) {
  std::string out;
  for (char c : utc)
    if ((c >= '0' && c <= '9') || c == 'T' || c == 'Z') out.push_back(c);
  return out;
}

// Holds the ledger folder of an archive for writing, outside an opening.
Status holdForWriting(Ledger::Impl& impl, const std::string& archivePath, const Wait& wait) {
  impl.archive = archivePath;
  impl.folder = ledgerFolder(archivePath);
  impl.access = Access::Write;
  impl.lock = std::make_unique<detail::Lock>(archivePath, true, wait);
  if (!impl.lock->ok()) return impl.lock->status();
  return impl.holdFolder(false);
}

}  // namespace

Status setAsideDamaged(const std::string& archivePath, std::vector<std::string>& out,
                       const Wait& wait) {
  out.clear();
  Ledger::Impl impl;
  if (Status s = holdForWriting(impl, archivePath, wait); !s || !impl.held.isOpen()) return s;
  const std::string prefix = "damaged-" + stampOf(platform::utcTimestamp());
  std::set<std::string> taken;
  for (const auto& e : platform::listFolder(impl.folder)) taken.insert(e.name);
  for (const std::string& name : ledgerFiles(impl)) {
    std::string aside = prefix + "-" + name;
    for (int n = 2; taken.count(aside) != 0; ++n)
      aside = prefix + "-" + std::to_string(n) + "-" + name;
    if (!platform::replaceFile(impl.file(name.c_str()), impl.file(aside.c_str()))) {
      out.clear();
      return impl.unusable("cannot set aside '" + impl.file(name.c_str()) + "'");
    }
    taken.insert(aside);
    out.push_back(aside);
  }
  return {};
}

Status repair(const std::string& archivePath, RepairReport& report, const Wait& wait) {
  report = {};
  std::unique_ptr<Ledger> ledger;
  {
    const Status s = Ledger::open(archivePath, Access::Write, ledger, wait);
    // One that can be read has nothing to repair.
    if (s.failure != Failure::LedgerDamaged) return s;
  }
  if (Status s = setAsideDamaged(archivePath, report.setAside, wait); !s) return s;
  if (Status s = Ledger::open(archivePath, Access::Write, ledger, wait); !s) return s;
  Ledger::Impl& impl = LedgerAccess::of(*ledger);
  for (const Addon& a : impl.state.addons) report.addons.push_back(a.name);

  // What is left of the old ledger: its stock table and its store.
  std::optional<StockTable> oldStock;
  std::string oldStore;
  for (const std::string& name : report.setAside) {
    // "damaged-<time>-[<n>-]<name>"
    std::size_t at = name.find('-', 8) + 1;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9') {
      const std::size_t dash = name.find('-', at);
      if (dash == std::string::npos || name.find_first_not_of("0123456789", at) != dash) break;
      at = dash + 1;
    }
    const std::string original = name.substr(at);
    if (original == "store.gsl") oldStore = name;
    if (!oldStock && isStockTableName(original))
      if (auto text = detail::readWholeFile(impl.file(name.c_str())))
        oldStock = StockTable::fromText(std::move(*text));
  }
  detail::Workspace ws;
  // The files that can be read; what cannot is reported, or left as it is.
  const auto readable = [&ws](const std::string& path) -> std::optional<detail::Image> {
    detail::Image image;
    if (ws.load(path, image)) return image;
    return std::nullopt;
  };
  const std::optional<detail::Image> store =
      oldStore.empty() ? std::nullopt : readable(impl.file(oldStore.c_str()));
  if (!oldStock)
    report.notRebuilt.push_back(
        "no stock table could be read: the stock content under the "
        "add-ons' areas stays unknown");
  if (!store)
    report.notRebuilt.push_back(oldStore.empty() ? "there was no store"
                                                 : "the store '" + oldStore + "' cannot be read");

  std::map<std::string, Layer> stock = impl.state.stock.all();
  // The store the new ledger was made with: the layers its adoption found
  // under other add-ons.
  const std::optional<detail::Image> lastStore = readable(impl.storePath());
  const detail::Image newStore = lastStore ? *lastStore : ws.create();
  std::size_t unknown = 0;
  bool partial = false;  // an add-on recorded with some of its areas
  std::set<std::string> used;
  const auto archive = readable(impl.archive);
  for (auto& [area, stack] : impl.state.stacks) {
    if (!stack.stockUnknown) continue;
    const auto old = oldStock ? oldStock->find(area) : std::nullopt;
    if (oldStock && !old) {
      // The old stock table knew no such area: nothing lies below.
      stack.stockUnknown = false;
      ++report.stockRestored;
      continue;
    }
    // The old store keeps the stock content; or the archive holds it still,
    // where an add-on found installed has the stock's own bytes there.
    const std::string name = old ? storeName(old->digest) : std::string();
    const bool inStore = old && store && ws.digest(*store, name) == old->digest;
    const bool inArchive = old && !inStore && archive && ws.digest(*archive, area) == old->digest;
    if (!(inStore ? ws.copyArea(newStore, *store, name, name)
                  : inArchive && ws.copyArea(newStore, *archive, area, name))) {
      ++unknown;
      continue;
    }
    used.insert(name);
    stack.layers.insert(stack.layers.begin(), *old);
    stack.stockUnknown = false;
    stock[area] = *old;
    ++report.stockRestored;
  }
  // Add-on files the archive holds in part: some areas byte for byte, the
  // others covered by another add-on or changed or gone since. Each is
  // recorded with the areas the archive holds and those the old store
  // keeps under an add-on recorded there; the rest is named.
  // An area holding the old stock content is the stock's, whatever file
  // holds it too; and a file holding every area of the archive is a copy of
  // it, no add-on.
  const std::string here = platform::folderOf(impl.archive);
  std::set<std::string> archiveNames;
  if (archive)
    for (const detail::AreaInfo& a : ws.areas(*archive)) archiveNames.insert(a.name);
  for (const std::string& name : customArchives(here)) {
    if (impl.state.findAddon(name) != nullptr || platform::sameFile(here + name, impl.archive))
      continue;
    const std::optional<detail::Image> addon = archive ? readable(here + name) : std::nullopt;
    if (!addon) continue;
    std::map<std::string, std::pair<AreaDigest, std::uint32_t>> areas;  // digest, size
    for (const detail::AreaInfo& a : ws.areas(*addon)) {
      if (areas.count(a.name) != 0) continue;  // a repeated name: the first counts
      if (auto d = ws.digest(*addon, a.name)) areas[a.name] = {*d, a.dataSize};
    }
    std::vector<std::string> held;
    std::size_t named = 0;
    for (const auto& [area, content] : areas) {
      named += archiveNames.count(area);
      const auto old = oldStock ? oldStock->find(area) : std::nullopt;
      if (ws.digest(*archive, area) == content.first && !(old && old->digest == content.first))
        held.push_back(area);
    }
    if (held.empty() || named == archiveNames.size()) continue;
    if (!oldStock) {
      // Without the stock table its areas cannot be told from the stock.
      report.notRebuilt.push_back(name + ": " + std::to_string(held.size()) + " of " +
                                  std::to_string(areas.size()) +
                                  " areas are in the archive; not recorded as installed (no stock "
                                  "table tells them from the stock content)");
      continue;
    }
    std::size_t under = 0;
    std::vector<std::string> other, gone;
    for (const auto& [area, content] : areas) {
      const auto old = oldStock->find(area);
      if (old && old->digest == content.first) continue;  // the stock's own content
      const Layer layer{name, content.first, content.second};
      auto s = impl.state.stacks.find(area);
      if (std::find(held.begin(), held.end(), area) != held.end()) {
        if (s != impl.state.stacks.end()) {
          // Over another add-on of the same bytes, whose layer goes below
          // the top: the new store keeps it, taken from the archive.
          const Layer below = *s->second.top();
          const std::string kept = storeName(below.digest);
          if (below.digest == content.first &&
              (used.count(kept) != 0 || ws.copyArea(newStore, *archive, area, kept))) {
            used.insert(kept);
            s->second.layers.push_back(layer);
          } else {
            other.push_back(area);
          }
          continue;
        }
        // Over the stock content the old stock table names, where the old
        // store keeps it; over nothing for an area the stock never had.
        Stack& stack = impl.state.stacks[area];
        const std::string kept = old ? storeName(old->digest) : std::string();
        if (!old) {
          stock.erase(area);
        } else if (old && store && ws.digest(*store, kept) == old->digest &&
                   (used.count(kept) != 0 || ws.copyArea(newStore, *store, kept, kept))) {
          used.insert(kept);
          stack.layers.push_back(*old);
          stock[area] = *old;
          ++report.stockRestored;
        } else {
          stack.stockUnknown = true;
          stock.erase(area);
          ++unknown;
        }
        stack.layers.push_back(layer);
        continue;
      }
      // Covered by an add-on recorded there: its layer goes back under the
      // top when the old store kept it.
      const std::string kept = storeName(content.first);
      if (s != impl.state.stacks.end() && !s->second.top()->isStock() && store &&
          ws.digest(*store, kept) == content.first &&
          (used.count(kept) != 0 || ws.copyArea(newStore, *store, kept, kept))) {
        used.insert(kept);
        s->second.layers.insert(s->second.layers.end() - 1, layer);
        ++under;
        continue;
      }
      (ws.digest(*archive, area).has_value() ? other : gone).push_back(area);
    }
    impl.state.addons.push_back({name, platform::utcTimestamp(), true});
    report.addons.push_back(name);
    std::string line = name + ": " + std::to_string(held.size()) + " of " +
                       std::to_string(areas.size()) + " areas are in the archive";
    if (under > 0)
      line += ", " + std::to_string(under) + " more under another add-on (from the old store)";
    report.partly.push_back(line + "; recorded as installed with those");
    auto names = [](const std::vector<std::string>& list) {
      std::string text;
      for (const std::string& a : list) text += (text.empty() ? "" : ", ") + printableName(a);
      return text;
    };
    if (!other.empty())
      report.notRebuilt.push_back(name + ": the archive holds other bytes in " + names(other) +
                                  "; not recorded as its (installing it again puts them back)");
    if (!gone.empty())
      report.notRebuilt.push_back(name + ": " + names(gone) + (gone.size() == 1 ? " is" : " are") +
                                  " gone from the archive; not recorded as its (installing it "
                                  "again puts them back)");
    partial = true;
  }
  if (oldStock) {
    std::size_t differ = 0;
    for (const auto& [area, layer] : oldStock->all()) {
      auto now = stock.find(area);
      if (impl.state.stacks.count(area) == 0 &&
          (now == stock.end() || now->second.digest != layer.digest))
        ++differ;
    }
    if (differ > 0)
      report.notRebuilt.push_back(
          std::to_string(differ) + (differ == 1 ? " area differs" : " areas differ") +
          " from the old stock table and no add-on file beside the archive holds what the "
          "archive has there: taken as stock as it stands");
  }
  if (unknown > 0)
    report.notRebuilt.push_back(
        std::to_string(unknown) + (unknown == 1 ? " area keeps" : " areas keep") +
        " an unknown stock content under an add-on (not in the old stock table or store)");
  if (store) {
    std::size_t left = 0;
    for (const detail::AreaInfo& a : ws.areas(*store))
      left += used.count(a.name) == 0 && impl.storeNames.count(a.name) == 0;
    if (left > 0)
      report.notRebuilt.push_back(std::to_string(left) + (left == 1 ? " area" : " areas") +
                                  " of the old store " + (left == 1 ? "belongs" : "belong") +
                                  " to no layer found again; kept in '" + oldStore + "'");
  }
  if (report.stockRestored == 0 && !partial) return {};
  if (Status s = ws.writeLike(newStore, impl.storePath(), impl.archive); !s) return s;
  for (const std::string& name : used) impl.storeNames.insert(name);
  impl.state.stock = StockTable::fromLayers(stock);
  if (Status s = writeStockTable(impl, impl.state.stock); !s) return s;
  if (Status s = writeManifest(impl, impl.state); !s) return s;
  removeOldStockTables(impl);
  return {};
}

}  // namespace varnel::ledger
