// varnel/ledger.h - installs that can be undone exactly.
//
// Add-ons for the same place share area names with the default archive and
// with each other. The ledger of an archive remembers, for every area name,
// an ordered stack of layers: the stock content at the bottom (when there
// was one), then each installed add-on that holds that name, in install
// order. The archive always holds the top layer. Installing puts an add-on's
// areas on top of their stacks and keeps the bytes they displace; removing
// an add-on takes its layer out of every stack and puts back whatever is
// then on top. Uninstalling every add-on, in any order, gives back the stock
// archive byte for byte, as long as nothing outside the ledger changed it:
// the same areas in the same places, with the same header words, gap,
// padding and bytes after the data.
//
// The ledger lives beside its archive in the folder "<archive file>.ledger":
//   ledger.json   the installed add-ons and their stacks (the manifest)
//   stock-<digest>.txt  the stock content of every area, a sorted table
//                 written when the ledger is made or adopts the archive
//   layout-<digest>.txt  how the stock file lay: its header words, its
//                 areas in file order and the bytes between them; written
//                 with the stock table (and, for a ledger made by an older
//                 program, when it is first opened for writing)
//   store.gsl     the displaced areas (every layer below a top), one per
//                 distinct content, each named after the first 19 hex
//                 digits of its SHA-256 digest
//   journal.json  present only while an operation is under way
// Every file there is replaced atomically, as archives are, and takes the
// access rights of the archive.
//
// Work goes in two steps: a plan is made from the ledger and the files as
// they are, and can be shown (a dry run) or applied; applying carries out
// exactly the plan, or nothing when a file it reads changed meanwhile.
// This C++ interface is for the programs of this project; the exported
// GSL_ functions never use the ledger.
//
// Every operation returns its Status, as the rest of the library does, and
// hands out what it makes through its last reference parameter (emptied
// first). describe(status) is the sentence for the user. A file
// that cannot be written, a lock another program holds, or an archive that
// cannot be opened keeps its own Failure, subject and path where that
// sentence says what the ledger would; the ledger's other refusals are
// Failure::LedgerUnusable, naming the archive, with the sentence as the
// reason. Failure::LedgerDamaged: the ledger's files cannot be read, and
// only setAsideDamaged (and repair) go on from there.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "varnel/status.h"

namespace varnel::ledger {

// The folder that holds the ledger of an archive: "<archive path>.ledger".
std::string ledgerFolder(const std::string& archivePath);

// ------------------------------------------------------------ the state

// What an area's bytes are: the SHA-256 of its two length fields
// (little-endian) followed by its data bytes, held as its 32 bytes (a
// ledger holds tens of thousands of them) and spelled in the ledger's files
// as 64 lower-case hex digits.
struct AreaDigest {
  std::array<std::uint8_t, 32> bytes{};
  // From 64 lower-case hex digits; nullopt for anything else.
  static std::optional<AreaDigest> fromHex(std::string_view hex);
  std::string hex() const;
  bool operator==(const AreaDigest&) const = default;
};

// One layer of an area: who put it there and what its bytes are.
struct Layer {
  std::string owner;  // the add-on's file name; empty for the stock content
  AreaDigest digest;
  std::uint32_t size = 0;  // data bytes
  bool isStock() const { return owner.empty(); }
};

struct Stack {
  std::vector<Layer> layers;  // bottom first; the archive holds the last
  // The area was found in the archive as an add-on's when the ledger was
  // made: whatever stock content it replaced is unknown.
  bool stockUnknown = false;
  const Layer* top() const { return layers.empty() ? nullptr : &layers.back(); }
};

struct Addon {
  std::string name;         // file name, such as "harbour.gsl"
  std::string installedAt;  // UTC, "2026-12-15T08:00:00Z"
  bool adopted = false;     // found installed when the ledger was made
  // Found installed, beside another add-on that shares areas with it,
  // where the archive did not tell which of the two came first: its place
  // in the install order is a guess (file-name order).
  bool orderGuessed = false;
};

// The stock content of the areas, as a table of text: one line per area,
// "NAME DIGEST SIZE", sorted by name, where a space, a backslash and every
// byte outside printable ASCII in a name is written \xNN. Kept as text so
// that a ledger of tens of thousands of stock areas costs one string to read
// and write, and looked up by halving.
class StockTable {
 public:
  StockTable() = default;
  // From the text of a table; nullopt when a line is malformed or out of
  // order.
  static std::optional<StockTable> fromText(std::string text);
  // From areas and their layers, in any order.
  static StockTable fromLayers(const std::map<std::string, Layer>& layers);
  const std::string& text() const;
  std::size_t size() const { return lines_ ? lines_->size() : 0; }
  // The stock layer of an area, or nullopt.
  std::optional<Layer> find(const std::string& area) const;
  // Every area with its stock layer, in name order.
  std::map<std::string, Layer> all() const;

 private:
  struct Line {
    std::size_t start, length;
  };
  std::shared_ptr<const std::string> text_;
  std::shared_ptr<const std::vector<Line>> lines_;
};

struct State {
  std::vector<Addon> addons;  // install order
  // The stacks of the areas that hold more than their stock content alone:
  // an add-on's layer, or a stock content that is unknown.
  std::map<std::string, Stack> stacks;
  StockTable stock;
  // The add-on of that file name (letter case ignored), or null.
  const Addon* findAddon(const std::string& name) const;
  // The stack of an area: from `stacks`, else its stock content alone,
  // else empty.
  Stack stackOf(const std::string& area) const;
  // Every area the ledger knows.
  std::size_t areaCount() const;
};

// ------------------------------------------------------------ a ledger

enum class Access {
  Read,  // nothing is written: a missing ledger or an interrupted
         // operation is worked out in memory only
  Write  // a missing ledger is made, an interrupted operation finished
         // or undone, and plans may be applied
};

// What opening found and did.
enum class Opened {
  AsItWas,
  Created,           // there was no ledger: made by adoption
  FinishedPrevious,  // an interrupted operation had replaced the archive
  UndidPrevious      // an interrupted operation had not: it was dropped
};

// How opening waits while another program holds a lock that the ledger
// needs: the archive's own (beside it), or this user's work folder's.
struct Wait {
  // Gives up after this many seconds (Failure::LockBusy, its reason saying
  // so) with nothing changed; 0 waits as long as the other program holds it.
  unsigned seconds = 0;
  // Called from the opening thread about every tenth of a second once the
  // wait has lasted half a second, with what the lock guards: "the archive
  // 'X'" or "this user's work folder 'X'". False stops the wait at once, as
  // giving up does.
  std::function<bool(const std::string& guarded)> waiting;
};
// How long the programs wait for another one's lock unless told otherwise.
constexpr unsigned kDefaultWaitSeconds = 30;

class Ledger {
 public:
  // Opens the ledger of an archive into `ledger`, which holds the library's
  // operation lock until it is destroyed. Fails, leaving `ledger` null, when
  // the archive cannot be read, the ledger is unreadable, or the wait for a
  // lock ended.
  static Status open(const std::string& archivePath, Access access, std::unique_ptr<Ledger>& ledger,
                     const Wait& wait = {});
  ~Ledger();
  Ledger(const Ledger&) = delete;
  Ledger& operator=(const Ledger&) = delete;

  const std::string& archivePath() const;
  const State& state() const;
  Opened opened() const;
  // True when the archive has a ledger folder on disk.
  static bool exists(const std::string& archivePath);

  struct Impl;

 private:
  friend struct LedgerAccess;  // the library's own functions, and no caller
  explicit Ledger(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// ------------------------------------------------------------ plans

enum class StepKind {
  // installing
  Added,          // a name nobody held
  ReplacesStock,  // the stock content goes into the store
  ReplacesAddon,  // `other`'s content goes into the store
  Updated,        // a reinstalled add-on's own area, new bytes
  Unchanged,      // a reinstalled area with the same bytes
  HiddenUnder,    // goes into the store below `other`, a later add-on
  // uninstalling
  Removed,          // nothing below: the area leaves the archive
  RemovedUnknown,   // nothing known below (the stock content was unknown)
  RestoredToAddon,  // `other`'s content comes back
  RestoredToStock,  // the stock content comes back
  DroppedHidden,    // the layer was under `other`: the archive keeps it
  // either
  LeftAlone  // the archive's area is not what the ledger says: untouched
};

struct Step {
  std::string area;
  StepKind kind = StepKind::Added;
  std::string addon;  // the add-on installed or uninstalled
  std::string other;  // the add-on replaced, restored or on top, if any
};

struct PlanData;

// How many areas a plan concerns, by what happens to them. What the archive
// shows counts each area once; `hidden` and `dropped` count the add-ons'
// areas that go in or out below another add-on's, where the archive keeps
// what it shows. Of one add-on: its own areas, each once.
struct Counts {
  std::size_t added = 0;           // new to the archive
  std::size_t replaced = 0;        // an add-on's content over stock or another add-on's
  std::size_t updated = 0;         // a reinstalled add-on's own area, new bytes
  std::size_t unchanged = 0;       // a reinstalled area with the same bytes
  std::size_t removed = 0;         // leave the archive
  std::size_t removedUnknown = 0;  // of those, where the stock content was never known
  std::size_t restored = 0;        // what lay below comes back
  std::size_t leftAlone = 0;       // not what the ledger says: untouched
  std::size_t hidden = 0;          // go in below a later add-on
  std::size_t dropped = 0;         // taken from below another add-on
};

struct Plan {
  enum class Kind { Install, Uninstall, Raise };
  Kind kind = Kind::Install;
  std::string archive;              // path
  std::vector<std::string> addons;  // add-on file names, as requested
  std::vector<std::string> reinstalled;
  std::vector<std::string> notInstalled;  // uninstall: unknown to the ledger
  std::vector<Step> steps;                // by add-on as requested, then area name
  // Installed add-ons that would have no area left on top afterwards.
  std::vector<std::string> whollyHidden;
  // Add-ons of the plan found installed in an order the archive did not
  // tell (Addon::orderGuessed): what comes back from under them is a guess.
  std::vector<std::string> orderGuessed;
  // The whole plan's numbers, as every program shows them.
  Counts counts;

  // The numbers of one add-on of the plan (its file name as in `addons`).
  Counts countsOf(const std::string& addon) const;
  std::size_t count(StepKind kind) const;
  // True when applying would change the archive.
  bool changesArchive() const;
  // Steps that put an area over stock content or another add-on's.
  std::vector<Step> replacements() const;

  std::shared_ptr<const PlanData> data;  // what applying needs
};

// Plans the install of add-on files (paths), in the order given. A file
// whose name is installed already is reinstalled in place. Fails on an add-on
// that cannot be read, holds no area, or is the archive itself.
Status planInstall(Ledger& ledger, const std::vector<std::string>& addonPaths, Plan& plan);
// Plans the uninstall of add-ons, named by file name or path.
Status planUninstall(Ledger& ledger, const std::vector<std::string>& addons, Plan& plan);
// Plans putting installed add-ons (file names or paths) on top: each goes
// to the end of the install order, in the order given, and every area it
// has a layer in shows its content again; what covered it goes into the
// store below it. Steps say what each area of the add-on replaces, as an
// install's do.
Status planRaise(Ledger& ledger, const std::vector<std::string>& addons, Plan& plan);
// True when two plans do exactly the same: the same steps, the same bytes
// put into the archive and the store, and the archive found as it was. A
// plan shown while no lock is held (a question that waits for the user) is
// made again on the ledger opened for applying, and applied only when the
// two agree, so that nothing read meanwhile changed.
bool samePlan(const Plan& a, const Plan& b);
// The plan in lines of text, as a dry run shows it.
std::string describe(const Plan& plan);
// Carries out the plan: the store and journal first, then the archive, then
// the record. Needs Access::Write and a plan made on this ledger as it is.
Status apply(Ledger& ledger, const Plan& plan);

// ------------------------------------------------------------ reports

struct AddonStatus {
  Addon addon;
  std::size_t owned = 0;    // areas it has a layer in
  std::size_t visible = 0;  // of those, on top
  std::size_t hidden = 0;   // under a later add-on
  std::size_t stockUnknown = 0;
  enum class File { Matches, Changed, Missing } file = File::Matches;
};
// Installed add-ons in order. Add-on files are looked for beside the archive.
std::vector<AddonStatus> status(Ledger& ledger);

struct Difference {
  std::string area;
  std::string expected;  // digest of the top layer, "" when absent
  std::string found;     // digest of the archive's area, "" when absent
  std::string owner;     // owner of the expected layer ("" stock)
  // The archive holds the top, but the store lacks a layer below it: the
  // digest of the first such layer ("" when the store holds them all).
  std::string storeLacks;
};
// Every area where the archive and the tops of the stacks differ, or whose
// layers below the top the store lacks.
Status verify(Ledger& ledger, std::vector<Difference>& differences);
// Whether the archive lies in its file as the ledger lays out the areas it
// holds: the stock file's order of areas, header words, directory order,
// the gap after the directory, padding and the bytes after the last area
// (add-on areas in the places of the stock areas they replace, new names
// after them). A sentence naming the first byte that differs, or empty when
// it does, or when the ledger keeps no layout yet (one made by an older
// program: the layout is recorded when it is next opened for writing).
Status layoutDifference(Ledger& ledger, std::string& difference);
// Takes the archive as it stands as the truth: every differing area's
// content becomes its stock content, and add-ons lose their layers there.
// The store is kept. Needs Access::Write.
Status adopt(Ledger& ledger);

// ------------------------------------------------------------ copies

// A copy of the archive (a backup such as cfs2_original.gsl, or the
// archive downloaded again) is no add-on: installing it would bury every
// area under itself. A file is a copy when it holds at least half of the
// archive's area names, and at least 90 % of the names they share hold the
// archive's own bytes: the stock content the ledger knows, or any content
// the ledger records there (that of an add-on found installed when the
// ledger was made, or installed since). Areas whose stock content is
// unknown under an add-on are not counted in the 90 %: a backup from before
// the add-ons were merged holds other bytes there. And of the archive's
// names the file lacks, at least 90 % must be areas an add-on holds (merged
// in after the copy was taken): otherwise it is an add-on larger than the
// rest of the archive. The names are read first;
// only a file that shares enough of them has its areas hashed.
bool isArchiveCopy(Ledger& ledger, const std::string& path);
// Sets the stock content of `areas` from the file at `path` (a copy of the
// archive kept from before add-ons were merged into it), below whatever
// add-ons hold them; where the stock content is on top, the archive's area
// takes it too. Fails, changing nothing, on an area the file lacks. Needs
// Access::Write.
Status restoreStock(Ledger& ledger, const std::vector<std::string>& areas, const std::string& path);
// Takes the stock content of every area whose stock content is unknown
// from a copy of the archive: its bytes there, where they are not an
// add-on's; no stock content at all, where the copy lacks the area. The
// areas it settled, in name order. Needs Access::Write.
Status stockFromCopy(Ledger& ledger, const std::string& path, std::vector<std::string>& settled);

// ------------------------------------------------------------ damage

// A ledger that cannot be read (Failure::LedgerDamaged) is never made
// again over its files. This sets them aside: each file of the ledger
// folder (manifest, journal, stock tables, store) is renamed
// "damaged-<UTC time>-<name>" beside them and kept. `setAside`: the new
// names, in name order. The next opening for writing makes a new ledger of
// the archive as it stands.
Status setAsideDamaged(const std::string& archivePath, std::vector<std::string>& setAside,
                       const Wait& wait = {});

// What repair did and could not do.
struct RepairReport {
  std::vector<std::string> setAside;  // the files set aside
  // Recorded as installed: every add-on file whose areas the archive holds,
  // wholly or in part.
  std::vector<std::string> addons;
  // The add-ons recorded with part of their areas, one sentence each.
  std::vector<std::string> partly;
  // Areas whose stock content came back from the old store and stock table.
  std::size_t stockRestored = 0;
  // What it could not rebuild, one sentence each.
  std::vector<std::string> notRebuilt;
};
// Rebuilds a ledger from what is left: sets the ledger's files aside, makes
// a new ledger of the archive and the add-on files beside it (as the first
// opening does), then puts back the stock content under the add-ons' areas
// where the old stock table names it and the old store holds it. An add-on
// file the archive holds in part is recorded with the areas the archive
// holds, and with those the old store keeps under an add-on on top.
Status repair(const std::string& archivePath, RepairReport& report, const Wait& wait = {});

}  // namespace varnel::ledger
