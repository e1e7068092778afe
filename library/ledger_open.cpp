// ledger_open.cpp - opening the ledger of an archive: making it by adoption
// when there is none, finishing or undoing an operation that was
// interrupted, and keeping the manifest and the store.
#include <algorithm>

#include "ledger_internal.h"
#include "platform/platform.h"
#include "sha256.h"
#include "varnel/folders.h"

namespace varnel::ledger {

namespace {

// Opening takes the lock, holds the ledger folder and then goes one of two ways. Without a
// manifest, the archive and the add-ons beside it are digested into a new state; with one, the
// manifest and its stock table are read and a leftover journal is settled. Read access runs the
// same steps but keeps the outcome in memory, while write access also saves it. The writers depend
// on order: the stock table's file name is part of the manifest, so the table is written first.
constexpr const char* kFolderSuffix = ".ledger";

// The add-ons of the archive's folder whose every area the archive holds
// byte for byte, in file-name order, recorded over the stock layers. A file
// holding all the archive's areas is a copy of it, no add-on.
void adoptFolder(Ledger::Impl& impl, detail::Workspace& ws, std::map<std::string, Layer>& stock) {
  const std::string folder = platform::folderOf(impl.archive);
  std::map<std::string, Stack>& stacks = impl.state.stacks;
  for (const std::string& name : customArchives(folder)) {
    const std::string path = folder + name;
    // The archive itself, when it is not the folder's default one, or a
    // link to it.
    if (platform::sameFile(path, impl.archive)) continue;
    // A file that does not load as an archive is passed over; it must not stop the adoption.
    Error ignored;
    const int image = ws.load(path, ignored);
    if (image < 0) continue;
    std::map<std::string, std::string> digests;
    bool all = true;
    for (const detail::AreaInfo& area : ws.areas(image)) {
      if (digests.count(area.name) != 0) continue;
      auto d = ws.digest(image, area.name);
      auto s = stock.find(area.name);
      auto t = stacks.find(area.name);
      // An area an earlier add-on claimed has moved from stock to stacks, so the stacks are asked
      // first. Adopted layers repeat the archive's own digest, so the top still tells what the
      // archive holds.
      const std::string* top = t != stacks.end()  ? &t->second.top()->digest
                               : s != stock.end() ? &s->second.digest
                                                  : nullptr;
      // One area that is absent or differs rules out the whole file. Nothing in stock or stacks
      // has been touched yet, so leaving here needs no undoing.
      if (!d || top == nullptr || *top != *d) {
        all = false;
        break;
      }
      digests[area.name] = *d;
    }
    // An area is in stock or in stacks, not in both, so the two sizes add up to the archive's
    // distinct areas. With 10 areas of which an earlier add-on took 3, that is 7 + 3 = 10, and a
    // file matching all 10 is a copy.
    if (!all || digests.empty() || digests.size() == stock.size() + stacks.size()) continue;
    impl.state.addons.push_back({name, platform::utcTimestamp(), true});
    for (const auto& [area, digest] : digests) {
      auto s = stock.find(area);
      if (s != stock.end()) {
        // What the archive holds is the add-on's; the stock content it
        // replaced, if any, is unknown.
        Stack& stack = stacks[area];
        // The size is read through s, so this has to come before the erase that ends s.
        stack.layers.push_back({name, digest, s->second.size});
        stack.stockUnknown = true;
        stock.erase(s);
      } else {
        Stack& stack = stacks[area];
        // A second add-on with the same bytes gets its own layer: digest and size are copied and
        // the owner changes. If A and then B hold the area, the layers are A, B with equal
        // digests.
        Layer layer = stack.layers.back();
        layer.owner = name;
        stack.layers.push_back(layer);
      }
    }
  }
}

// Builds the state from the archive alone, then saves it for write access. The manifest is written
// last: if an earlier step fails there is still no manifest, and the next open starts the adoption
// again.
bool makeByAdoption(Ledger::Impl& impl, Error& error) {
  detail::Workspace ws;
  const int archive = ws.load(impl.archive, error);
  if (archive < 0) return false;
  impl.state = State{};
  std::map<std::string, Layer> stock;
  for (const detail::AreaInfo& area : ws.areas(archive)) {
    if (stock.count(area.name) != 0) continue;  // a repeated name: the first counts
    auto d = ws.digest(archive, area.name);
    if (!d) {
      error.message = "cannot read '" + impl.archive + "'";
      return false;
    }
    stock[area.name] = {"", *d, area.dataSize};
  }
  adoptFolder(impl, ws, stock);
  impl.state.stock = StockTable::fromLayers(stock);
  impl.opened = Opened::Created;
  // A reader gets the adopted state in memory, and no folder or file is made for it.
  if (impl.access == Access::Read) return true;

  // The folder may be held already, when it exists but has lost its manifest.
  if (!impl.held.isOpen() && !impl.holdFolder(true, error)) return false;
  // A store that is already there is kept; otherwise a new one is written before the manifest that
  // relies on it.
  if (!platform::isRegularFile(impl.storePath())) {
    detail::Workspace store;
    if (!store.writeLike(store.create(), impl.storePath(), impl.archive, error)) return false;
  }
  if (!writeStockTable(impl, impl.state.stock, error)) return false;
  return writeManifest(impl, impl.state, error);
}

// An interrupted operation had replaced the archive when every area it
// touched is as it meant to leave it.
bool archiveAsExpected(const Ledger::Impl& impl, const Journal& journal) {
  detail::Workspace ws;
  Error error;
  const int archive = ws.load(impl.archive, error);
  // An archive that does not load counts as not replaced, which makes recover take the undoing
  // way.
  if (archive < 0) return false;
  for (const auto& [area, digest] : journal.expect) {
    if (ws.digest(archive, area) != digest) return false;
  }
  return true;
}

// Undoing means keeping the state the manifest gave and dropping the journal. A journal that does
// not parse is handled the same way. Finishing applies the journal to that state, for readers in
// memory too.
bool recover(Ledger::Impl& impl, Error& error) {
  auto text = detail::readWholeFile(impl.journalPath());
  if (!text) return true;
  auto journal = parseJournal(*text);
  const bool done = journal && archiveAsExpected(impl, *journal);
  impl.opened = done ? Opened::FinishedPrevious : Opened::UndidPrevious;
  if (done) impl.state = journal->applyTo(impl.state);
  if (impl.access == Access::Read) return true;
  // The manifest goes before the journal's removal: if the write fails, the journal is still there
  // for the next open to finish from.
  if (done && !writeManifest(impl, impl.state, error)) return false;
  // A failed removal matters only while the file is still there; one already gone is what was
  // wanted.
  if (!platform::removeFile(impl.journalPath()) && platform::isRegularFile(impl.journalPath())) {
    error.message = "cannot remove '" + impl.journalPath() + "'";
    return false;
  }
  // Runs once the state is settled, because the stacks decide which store entries stay.
  collectStore(impl);
  return true;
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

// Without create, a missing folder is a success with nothing held, so a caller that needs the
// folder must ask held.isOpen() afterwards.
bool Ledger::Impl::holdFolder(bool create, Error& error) {
  const std::string named = "the ledger folder '" + folder + "'";
  switch (held.open(folder, archive, create)) {
    case platform::HeldFolderProblem::None:
      return true;
    case platform::HeldFolderProblem::Missing:
      if (!create) return true;  // no ledger yet: nothing is held
      error.message = "cannot create " + named;
      return false;
    case platform::HeldFolderProblem::CannotCreate:
      error.message = "cannot " + std::string(create ? "create " : "open ") + named;
      return false;
    case platform::HeldFolderProblem::Link:
      error.message = named + " is a link; a ledger is never kept through a link. Move the link " +
                      "away and run the command again";
      return false;
    case platform::HeldFolderProblem::NotAFolder:
      error.message = named + " is not a folder; move it away and run the command again";
      return false;
    case platform::HeldFolderProblem::Stranger:
      error.message = named + " belongs to another user than the owner of '" + archive +
                      "', you or root; it is not used";
      return false;
  }
  return false;
}

Ledger::Ledger(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Deleting through unique_ptr needs the whole definition of Impl, so the destructor is defined
// here rather than defaulted in the class.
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

// Looks for the folder alone. A folder without a manifest gives true here, yet open would still
// adopt the archive anew.
bool Ledger::exists(const std::string& archivePath) {
  return platform::isDirectory(ledgerFolder(archivePath));
}

std::unique_ptr<Ledger> Ledger::open(const std::string& archivePath, Access access, Error& error) {
  auto impl = std::make_unique<Impl>();
  impl->archive = archivePath;
  impl->folder = ledgerFolder(archivePath);
  impl->access = access;
  // Taken before the archive or ledger is looked at, and kept in impl so that it lasts as long as
  // the Ledger.
  impl->lock = std::make_unique<detail::Lock>(archivePath, access == Access::Write);
  if (!impl->lock->ok()) {
    error.message = varnel::describe(impl->lock->status());
    return nullptr;
  }
  if (!platform::isRegularFile(archivePath)) {
    error.message = "cannot open '" + archivePath + "'";
    return nullptr;
  }
  if (!impl->holdFolder(false, error)) return nullptr;
  if (access == Access::Write && impl->held.isOpen()) platform::removeStalePartsIn(impl->folder);

  auto manifest = detail::readWholeFile(impl->manifestPath());
  if (!manifest) {
    // A manifest that exists but cannot be read must end here: adoption would write a new one over
    // it and lose the recorded layers.
    if (platform::isRegularFile(impl->manifestPath())) {
      error.message = "cannot read '" + impl->manifestPath() + "'";
      return nullptr;
    }
    // No ledger yet, or one whose manifest was taken away: a journal left
    // without its manifest describes nothing that can be finished.
    if (access == Access::Write) platform::removeFile(impl->journalPath());
    if (!makeByAdoption(*impl, error)) return nullptr;
  } else {
    auto parsed = parseManifest(*manifest);
    if (!parsed) {
      error.message = "'" + impl->manifestPath() + "' is not a ledger this program can read";
      return nullptr;
    }
    impl->state = std::move(parsed->state);
    impl->stockFile = parsed->stockFile;
    auto text = detail::readWholeFile(impl->file(impl->stockFile.c_str()));
    std::optional<StockTable> table;
    // The length recorded in the manifest catches a table cut off at a line end, which fromText
    // would accept because its lines are still whole and sorted.
    if (text && text->size() == parsed->stockBytes) table = StockTable::fromText(std::move(*text));
    if (!table) {
      error.message = "the stock table '" + impl->file(impl->stockFile.c_str()) +
                      "' of the ledger is missing or damaged";
      return nullptr;
    }
    impl->state.stock = std::move(*table);
    // stockFile is set and its table has loaded, so the others can go.
    if (access == Access::Write) removeOldStockTables(*impl);
    if (!recover(*impl, error)) return nullptr;
  }
  if (auto names = detail::directoryNames(impl->storePath()))
    impl->storeNames.insert(names->begin(), names->end());
  return std::unique_ptr<Ledger>(new Ledger(std::move(impl)));
}

// The state is passed in, so it need not be impl.state yet. The table's name comes from
// impl.stockFile, which must already be the right one. The generation rises even if the write
// fails.
bool writeManifest(Ledger::Impl& impl, const State& state, Error& error) {
  ++impl.generation;
  return detail::writeTextLike(impl.manifestPath(),
                               manifestText(state, baseName(impl.archive), impl.stockFile),
                               impl.archive, error);
}

// The name holds the first 16 hex digits of the text's SHA-256, so a changed table gets a new file
// and the one the present manifest names stays readable. stockFile changes only after the write
// has succeeded.
bool writeStockTable(Ledger::Impl& impl, const StockTable& table, Error& error) {
  const std::string& text = table.text();
  const std::string name = "stock-" + sha256Hex(text.data(), text.size()).substr(0, 16) + ".txt";
  if (!detail::writeTextLike(impl.file(name.c_str()), text, impl.archive, error)) return false;
  impl.stockFile = name;
  return true;
}

void removeOldStockTables(const Ledger::Impl& impl) {
  for (const auto& e : platform::listFolder(impl.folder)) {
    if (e.isDirectory || e.name == impl.stockFile) continue;
    if (e.name.rfind("stock-", 0) == 0 && e.name.size() > 4 &&
        e.name.compare(e.name.size() - 4, 4, ".txt") == 0)
      platform::removeFile(impl.file(e.name.c_str()));
  }
}

void collectStore(Ledger::Impl& impl) {
  auto names = detail::directoryNames(impl.storePath());
  if (!names) return;
  // Names come from digests, so content shared by several stacks is wanted once. A stack of A, B,
  // C keeps A and B; the test i + 1 < size also copes with an empty stack, where size - 1 would
  // wrap.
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
  Error error;
  const int store = ws.load(impl.storePath(), error);
  if (store < 0) return;
  for (const std::string& name : unused) ws.removeArea(store, name);
  // The result is dropped: a failed write leaves unused entries behind and does not fail the
  // recovery.
  ws.writeLike(store, impl.storePath(), impl.archive, error);
}

}  // namespace varnel::ledger
