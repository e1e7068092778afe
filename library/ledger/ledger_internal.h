// ledger_internal.h - what the files of the ledger module share: the open
// ledger, the data behind a plan, the manifest and journal texts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ledger_archive.h"
#include "platform.h"
#include "varnel/ledger.h"

namespace varnel::ledger {

// The store names an area after the first 19 hex digits of its digest: an
// area name holds at most 19 characters.
std::string storeName(const AreaDigest& digest);

struct Ledger::Impl {
  std::string archive;
  std::string folder;
  Access access = Access::Read;
  Opened opened = Opened::AsItWas;
  State state;
  std::set<std::string> storeNames;  // the areas of store.gsl
  std::string stockFile;             // the stock table that the manifest names
  // The layout record that the manifest names, and its length; none in a
  // ledger made before layouts were recorded, until it is first opened for
  // writing. Read when first needed.
  std::string layoutFile;
  std::size_t layoutBytes = 0;
  std::shared_ptr<const detail::StockLayout> layout;
  std::unique_ptr<detail::Lock> lock;
  // The ledger folder, open while the ledger is: every file of the ledger
  // is reached through it.
  platform::HeldFolder held;
  std::uint64_t generation = 0;  // changes whenever the state is written

  std::string file(const char* name) const;
  std::string manifestPath() const { return file("ledger.json"); }
  std::string storePath() const { return file("store.gsl"); }
  std::string journalPath() const { return file("journal.json"); }
  // Opens the ledger folder, making it with `create`; without, a missing
  // folder leaves nothing held. Fails, naming the folder, when it may not be
  // used.
  Status holdFolder(bool create);
  // The ledger refuses, in a sentence of its own that names the archive.
  Status unusable(const std::string& sentence) const {
    return ledger::unusable(Subject::Archive, archive, sentence);
  }
};

// How the library's own functions reach an open ledger's state.
struct LedgerAccess {
  static Ledger::Impl& of(Ledger& ledger) { return *ledger.impl_; }
};

// An area's content as the archive should hold it afterwards.
struct Put {
  enum class Source { Remove, Addon, Store } source = Source::Remove;
  std::string area;
  std::string addon;  // Source::Addon
  AreaDigest digest;  // of the bytes put
  // The archive's area as the plan saw it (nullopt: absent); applying
  // checks it is still so.
  std::optional<AreaDigest> before;
};

// Bytes that go into the store before the archive changes.
struct Keep {
  enum class Source { Archive, Addon } source = Source::Archive;
  std::string area;
  std::string addon;  // Source::Addon
  AreaDigest digest;
};

// What an operation under way will leave: the add-ons, and every stack it
// changes (nullopt: the area leaves `stacks`), with the archive's areas as
// they will be (nullopt: absent).
struct Journal {
  std::vector<Addon> addons;
  std::map<std::string, std::optional<Stack>> stacks;
  std::map<std::string, std::optional<AreaDigest>> expect;
  State applyTo(const State& before) const;
  // Puts the stacks into `into` (nullopt: the area leaves it), moved out of
  // the journal, which holds none afterwards.
  void moveStacksInto(std::map<std::string, Stack>& into);
};
struct PlanData {
  const Ledger::Impl* ledger = nullptr;
  std::uint64_t generation = 0;
  // Handed over to the ledger when the plan is carried out, which happens
  // once (`used`).
  mutable State after;
  // While planning: the archive and the add-ons. Released once the plan is
  // made, so that a plan kept aside holds no file open (Windows replaces no
  // file that is open); applying reads the files again and checks them
  // against what the puts saw and put.
  std::shared_ptr<detail::Workspace> workspace;
  std::optional<detail::Image> archiveImage;
  std::map<std::string, std::string> addonPaths;
  // The puts and the keeps: an application reads each once, the keeps as
  // it fills the store and the puts before the archive is laid out, and
  // lets them go then (`released`), so that they are never held beside
  // the layout.
  mutable std::vector<Put> puts;
  mutable std::vector<Keep> keeps;
  mutable bool released = false;
  void releaseKeeps() const { std::vector<Keep>().swap(keeps); }
  void release() const {
    released = released || !puts.empty();
    std::vector<Put>().swap(puts);
    releaseKeeps();
  }
  // The addons and stacks; apply adds what it expects. With
  // `stacksFromJournal`, `after` lacks its stacks until the archive is
  // written: they are the ledger's with the journal's moved in, so that the
  // stacks that change are held once while the archive is laid out.
  mutable Journal journal;
  bool stacksFromJournal = false;
  // The stock content changes: the archive as it is written is the stock
  // file from then on, and its layout is recorded (as adoption records it).
  bool recordsLayout = false;
  mutable bool used = false;
};

// Case-insensitive equality of file names, as the add-on list compares them.
bool sameName(const std::string& a, const std::string& b);
std::string baseName(const std::string& path);
// The position of an owner in the install order: an add-on's place (the
// end for one not installed); nullopt for the stock content, which lies
// below every add-on.
std::optional<std::size_t> orderOf(const State& state, const std::string& owner);

// A name as JSON text: each byte becomes the character of the same number,
// so that any name round-trips exactly and names keep their order.
std::string nameAsText(const std::string& bytes);

// The manifest and the journal as JSON text.
// The manifest names the file of the stock table ("stock-<digest>.txt"),
// written only when the ledger is made or adopts the archive.
std::string manifestText(const State& state, const std::string& archiveName,
                         const std::string& stockFile, const std::string& layoutFile = {},
                         std::size_t layoutBytes = 0);
// The same text handed to `sink` a piece at a time, as it is made.
void writeManifestText(const TextSink& sink, const State& state, const std::string& archiveName,
                       const std::string& stockFile, const std::string& layoutFile,
                       std::size_t layoutBytes);
// Whether a state holds together as every ledger read from its files does:
// each layer is the stock content's or that of an add-on of the list, and
// no add-on holds two layers of one area (uninstalling it takes one out and
// would leave the other as a layer of nobody). Owners are compared as the
// add-ons' own names.
bool ownersOnce(const Stack& stack);
bool layersFit(const State& state);
struct Manifest {
  State state;  // without its stock table
  std::string stockFile;
  std::size_t stockBytes = 0;
  std::string layoutFile;  // empty when there is none
  std::size_t layoutBytes = 0;
};
std::optional<Manifest> parseManifest(const std::string& text);
// The same, through a whole JSON document: slower, and more lenient with
// what no writer of ours makes (numbers with fractions, repeated members).
// Whatever parseManifest reads, this reads alike; tests and fuzzing check
// the one against the other.
std::optional<Manifest> parseManifestDocument(const std::string& text);
// Writes the stock table to a file of its own and names it in `impl`.
Status writeStockTable(Ledger::Impl& impl, const StockTable& table);
// The value of a lower-case hex digit, as the ledger's files write them.
std::optional<unsigned> hexDigit(char c);
// The stock table's escaping of area names.
std::string escapeName(const std::string& name);
std::optional<std::string> unescapeName(std::string_view text);

// The layout record ("layout-<digest>.txt"), written with the stock table:
// when the ledger is made, adopts the archive, or is first opened for
// writing by a program that keeps layouts.
std::string layoutText(const detail::StockLayout& layout);
std::optional<detail::StockLayout> parseLayout(const std::string& text);
// How the areas of an archive stand to the stock content that `state` has.
detail::AreaJudge judgeBy(const State& state);
// Records the layout of an archive loaded in `ws` and writes it to a file
// of its own, named in `impl` (the manifest is written after).
Status recordLayout(Ledger::Impl& impl, detail::Workspace& ws, detail::Image archive,
                    const State& state);
Status writeLayout(Ledger::Impl& impl, detail::StockLayout layout);
// The layout that the manifest names; fails when it cannot be read.
Status readLayout(Ledger::Impl& impl, std::shared_ptr<const detail::StockLayout>& layout);
bool isLayoutName(const std::string& name);
// Removes the stock tables and layout records that the manifest does not
// name.
void removeOldStockTables(const Ledger::Impl& impl);
std::string journalText(const Journal& journal, const std::string& operation);
// The same with `expect` in place of the journal's own.
std::string journalText(const Journal& journal, const std::string& operation,
                        const std::map<std::string, std::optional<AreaDigest>>& expect);
// The same text handed to `sink` a piece at a time, as it is made, with
// what `puts` leave in the archive as what it expects.
void writeJournalText(const TextSink& sink, const Journal& journal, const std::string& operation,
                      const std::vector<Put>& puts);
std::optional<Journal> parseJournal(const std::string& text);

// Carries out a plan's data: the store and journal first, then the
// archive, then the record (`operation` names it in the journal).
Status carryOut(Ledger::Impl& impl, const PlanData& data, const char* operation);

// What tells a copy of the archive from an add-on (see isArchiveCopy): how
// many area names the archive has, whether it has a name, and whether
// bytes of that digest are its own there.
struct ArchiveContent {
  std::size_t areas = 0;
  std::function<bool(const std::string& area)> has;
  std::function<bool(const std::string& area, const AreaDigest& digest)> own;
  // Optional: the area is an add-on's over a stock content that is unknown,
  // which a copy may hold; such areas do not count against it.
  std::function<bool(const std::string& area)> unknown;
  // Every area name of the archive, and whether an add-on holds that area:
  // the names a copy lacks must nearly all be add-ons' (merged in after the
  // copy was taken), or the file is an add-on that outgrew the archive.
  std::function<void(const std::function<void(const std::string&)>&)> each;
  std::function<bool(const std::string& area)> addonArea;
};
// True when the names alone leave room for a copy: at least one shared,
// and at least half of the archive's.
bool sharesEnoughNames(const std::vector<std::string>& names, const ArchiveContent& archive);
// True when the file loaded as `image` is a copy of the archive.
bool holdsArchive(detail::Workspace& ws, detail::Image image, const ArchiveContent& archive);

// Rewrites the store without the areas that no layer refers to. Failure is
// harmless: unreferenced areas only take room.
void collectStore(Ledger::Impl& ledger);
// Writes the state as the ledger's manifest.
Status writeManifest(Ledger::Impl& ledger, const State& state);

}  // namespace varnel::ledger
