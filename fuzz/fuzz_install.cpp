// fuzz_install.cpp - sequences of the ledger's writers over a small stock
// archive: installs (of add-on files that change between installs),
// uninstalls, adoptions, add-ons put on top, a lost manifest repaired,
// stock content restored from a copy, and edits of the archive from
// outside, with add-ons that share area names with the stock archive and
// each other. The input's bytes choose the steps from a table (kSteps).
// After every step the archive passes the damage rule and holds the tops
// of the stacks, except for the areas edited from outside since the last
// adoption; the store holds every layer below a top. Whenever nothing is
// installed and nothing was edited from outside since the ledger was made
// or last adopted the archive, the archive is the stock file byte for
// byte: the file the ledger was made of (or adopted with nothing
// installed), else the first such file after an adoption, a restore or the
// making of a ledger that took an add-on beside the archive as installed.
// At the end, uninstalling everything gives that back.
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "varnel/ledger.h"
#include "varnel/varnel.h"

namespace {

namespace lg = varnel::ledger;
namespace vl = vf::ledger;
using vf::Areas;
using vf::Bytes;
using vf::check;

// The names add-ons draw from: some of the stock archive's, some new.
const std::vector<std::string>& namePool() {
  static const std::vector<std::string> names = {"1da620.gob", "1da621.gob", "1da622.gob",
                                                 "1da62c.gob", "1da62d.gob", "1e0000.gob",
                                                 "1e0001.gob", "1e0002.gob"};
  return names;
}

// An add-on's areas from two bytes: which names of the pool, and the seed
// of their contents (some empty, some equal to another add-on's).
Areas addonFrom(std::uint8_t which, std::uint8_t seed) {
  Areas areas;
  for (std::size_t i = 0; i < namePool().size(); ++i) {
    if ((which >> i & 1) == 0) continue;
    const unsigned kind = (seed + i) % 8;
    areas[namePool()[i]] = kind == 0   ? Bytes{}
                           : kind == 1 ? vt::patternBytes(24, 5)
                                       : vt::patternBytes(1 + (seed * 7 + i * 13) % 90, seed + i);
  }
  if (areas.empty()) areas[namePool()[seed % namePool().size()]] = vt::patternBytes(16, seed);
  return areas;
}

const char* const kAddons[] = {"a.gsl", "b.gsl", "c.gsl"};

std::string addonPath(unsigned k) {
  return "/fuzz/arch/" + std::string(kAddons[k]);
}

// The areas where the archive and the tops of the stacks differ; aborts
// when the ledger cannot be read or the store lacks a layer. With
// `installed`, also the add-ons the same reading of the ledger names.
std::set<std::string> differences(std::vector<std::string>* installed = nullptr) {
  varnel::Status status;
  std::unique_ptr<lg::Ledger> book;
  status = lg::Ledger::open(vl::archive(), lg::Access::Read, book);
  if (!book) std::fprintf(stderr, "%s\n", varnel::describe(status).c_str());
  check(book != nullptr, "the ledger cannot be opened after a step");
  std::set<std::string> out;
  std::vector<lg::Difference> found;
  status = lg::verify(*book, found);
  for (const auto& d : found) out.insert(d.area);
  check(status.ok(), "the ledger cannot be verified after a step");
  const Areas store = vl::storeAreas();
  for (const auto& [area, stack] : book->state().stacks)
    for (std::size_t i = 0; i + 1 < stack.layers.size(); ++i)
      check(store.count(stack.layers[i].digest.hex().substr(0, 19)) != 0,
            "the store lacks a layer below a top");
  if (installed != nullptr)
    for (const auto& a : book->state().addons) installed->push_back(a.name);
  return out;
}

std::vector<std::string> installed() {
  std::unique_ptr<lg::Ledger> book;
  (void)lg::Ledger::open(vl::archive(), lg::Access::Read, book);
  std::vector<std::string> names;
  if (book)
    for (const auto& a : book->state().addons) names.push_back(a.name);
  return names;
}

// What a sequence knows of the ledger's world, and what its checks hold
// against.
struct Sequence {
  Areas baseline;                      // what uninstalling everything gives back
  std::map<std::string, Bytes> files;  // the add-on files as the target wrote them
  std::set<std::string> editedOutside;
  std::optional<Bytes> stockFile;  // the stock file, byte for byte, once it is known
};

// One kind of step: `addon` picks one of kAddons, `x` and `y` are the
// step's two bytes. Runs it and checks that it worked; the checks after
// every step follow in the loop.
using StepRun = void (*)(Sequence& s, unsigned addon, std::uint8_t x, std::uint8_t y);

void installStep(Sequence&, unsigned k, std::uint8_t, std::uint8_t) {
  const std::string r = vl::run(true, {kAddons[k]});
  if (!r.empty()) std::fprintf(stderr, "install: %s\n", r.c_str());
  check(r.empty(), "an install failed");
}

// The add-on file changes, then it is installed (or reinstalled).
void installChangedStep(Sequence& s, unsigned k, std::uint8_t x, std::uint8_t y) {
  s.files[kAddons[k]] = vl::archiveOf(addonFrom(x, y));
  vf::writeFile(addonPath(k), s.files[kAddons[k]]);
  installStep(s, k, x, y);
}

void uninstallStep(Sequence&, unsigned k, std::uint8_t, std::uint8_t) {
  const std::string r = vl::run(false, {kAddons[k]});
  if (!r.empty()) std::fprintf(stderr, "uninstall: %s\n", r.c_str());
  check(r.empty(), "an uninstall failed");
}

// What differs becomes the stock content; uninstalling everything gives
// that back from now on.
void adoptStep(Sequence& s, unsigned, std::uint8_t, std::uint8_t) {
  const Areas now = vt::areasOf(vf::readFile(vl::archive()));
  for (const auto& area : differences()) {
    auto it = now.find(area);
    if (it == now.end())
      s.baseline.erase(area);
    else
      s.baseline[area] = it->second;
  }
  std::unique_ptr<lg::Ledger> book;
  (void)lg::Ledger::open(vl::archive(), lg::Access::Write, book);
  check(book != nullptr && lg::adopt(*book).ok(), "an adoption failed");
  book.reset();
  s.editedOutside.clear();
  s.stockFile.reset();  // the file as it stands, once nothing is installed
}

// A gob merged into the archive from outside.
void outsideMergeStep(Sequence& s, unsigned, std::uint8_t x, std::uint8_t y) {
  const Areas gob = {{namePool()[x % namePool().size()], vt::patternBytes(1 + y % 60, y)}};
  vf::writeFile("/fuzz/outside.gsl", vl::archiveOf(gob));
  check(GSL_Merge("/fuzz/outside.gsl", vl::archive().c_str()) == 1, "an outside merge failed");
  vf::removeFile("/fuzz/outside.gsl");
  s.editedOutside.insert(gob.begin()->first);
}

// An area removed from outside.
void outsideRemoveStep(Sequence& s, unsigned, std::uint8_t x, std::uint8_t) {
  const std::string name = namePool()[x % namePool().size()];
  if (GSL_RemGob(name.c_str(), vl::archive().c_str()) == 1) s.editedOutside.insert(name);
}

// An installed add-on (the k-th, counting round) put on top; with none
// installed, the add-on k, which the plan names as not installed.
void raiseStep(Sequence&, unsigned k, std::uint8_t, std::uint8_t) {
  const std::vector<std::string> names = installed();
  const std::string name = names.empty() ? kAddons[k] : names[k % names.size()];
  varnel::Status status;
  std::unique_ptr<lg::Ledger> book;
  status = lg::Ledger::open(vl::archive(), lg::Access::Write, book);
  check(book != nullptr, "the ledger cannot be opened to put an add-on on top");
  lg::Plan plan;
  status = lg::planRaise(*book, {name}, plan);
  if (status) status = lg::apply(*book, plan);
  if (!status) std::fprintf(stderr, "raise: %s\n", varnel::describe(status).c_str());
  check(status.ok(), "putting an add-on on top failed");
  check(names.empty() == (plan.notInstalled.size() == 1), "raise misnamed what is installed");
}

// The manifest is lost and the ledger repaired from what is left: the
// store, the stock table and the add-on files beside the archive. The
// layout record goes aside with the manifest, so the stock file is known
// again only once nothing is installed; the stock areas come back from the
// old store, except those edited from outside.
void repairStep(Sequence& s, unsigned, std::uint8_t, std::uint8_t) {
  const Areas now = vt::areasOf(vf::readFile(vl::archive()));
  const std::set<std::string> differ = differences();
  vf::removeFile(vl::ledgerDir() + "/ledger.json");
  lg::RepairReport report;
  const varnel::Status status = lg::repair(vl::archive(), report);
  const bool ok = status.ok();
  if (!ok) std::fprintf(stderr, "repair: %s\n", varnel::describe(status).c_str());
  check(ok, "a repair failed");
  // What was edited from outside and still differs from the ledger no
  // add-on file explains: it is taken as stock as it stands, as an adoption
  // takes it. An area a later install or uninstall brought back in line is
  // the ledger's again, and the old stock table tells its stock content.
  for (const auto& area : differ) {
    auto it = now.find(area);
    if (it == now.end())
      s.baseline.erase(area);
    else
      s.baseline[area] = it->second;
  }
  s.editedOutside.clear();
  s.stockFile.reset();
}

// Stock content restored from a copy of the archive kept elsewhere: the
// areas picked by x's bits, each with the bytes of the copy (some the stock
// content again, some empty, some of another length); uninstalling
// everything gives those back from now on, and the stock file changes.
void restoreStep(Sequence& s, unsigned, std::uint8_t x, std::uint8_t y) {
  Areas copy;
  for (std::size_t i = 0; i < namePool().size(); ++i) {
    if ((x >> i & 1) == 0) continue;
    const std::string& name = namePool()[i];
    const unsigned kind = (y + i) % 4;
    auto stock = s.baseline.find(name);
    copy[name] = kind == 0 && stock != s.baseline.end() ? stock->second
                 : kind == 1                            ? Bytes{}
                             : vt::patternBytes(1 + (y * 5 + i * 11) % 70, y + i + 50);
  }
  if (copy.empty()) copy[namePool()[y % namePool().size()]] = vt::patternBytes(12, y);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : copy) names.push_back(name);
  vf::writeFile("/fuzz/copy.gsl", vl::archiveOf(copy));
  std::unique_ptr<lg::Ledger> book;
  (void)lg::Ledger::open(vl::archive(), lg::Access::Write, book);
  check(book != nullptr, "the ledger cannot be opened to restore stock content");
  const varnel::Status status = lg::restoreStock(*book, names, "/fuzz/copy.gsl");
  const bool ok = status.ok();
  if (!ok) std::fprintf(stderr, "restore: %s\n", varnel::describe(status).c_str());
  check(ok, "a restore failed");
  book.reset();
  vf::removeFile("/fuzz/copy.gsl");
  for (const auto& [name, bytes] : copy) s.baseline[name] = bytes;
  s.stockFile.reset();
}

// The ledger was just made of the archive as it stood. Where that took an
// add-on file beside it as installed (its areas all the archive's bytes),
// the stock content under it is unknown: uninstalling it removes those
// areas (its plan names them), and the stock file is known only once
// nothing is installed.
void madeByAdoption(Sequence& s) {
  std::unique_ptr<lg::Ledger> book;
  (void)lg::Ledger::open(vl::archive(), lg::Access::Read, book);
  if (!book) return;
  bool unknown = false;
  for (const auto& [area, stack] : book->state().stacks) {
    if (!stack.stockUnknown) continue;
    s.baseline.erase(area);
    unknown = true;
  }
  if (unknown) s.stockFile.reset();
}

struct StepKind {
  const char* name;
  StepRun run;
  bool writesLedger;  // makes the ledger first when there is none
};

// The steps an input chooses from: its byte b picks row b % 16 (rows past
// the table's end wrap round) and add-on b / 16 % 3, so a row added at the
// end leaves the meaning of every input that used the rows before it.
constexpr StepKind kSteps[] = {
    {"install", installStep, true},
    {"install a changed file", installChangedStep, true},
    {"uninstall", uninstallStep, true},
    {"adopt", adoptStep, true},
    {"merge from outside", outsideMergeStep, false},
    {"remove from outside", outsideRemoveStep, false},
    {"raise", raiseStep, true},
    {"repair a lost manifest", repairStep, false},
    {"restore stock content from a copy", restoreStep, true},
};
constexpr unsigned kStepRows = 16;
static_assert(std::size(kSteps) <= kStepRows);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vf::Run run;
  vl::freshWorld();
  // The stock archive as another tool may lay it out: the directory out of
  // name order.
  const Areas stock = vl::stock();
  if (size > 0 && data[0] % 2 == 1) {
    Bytes a = vl::archiveOf(stock);
    const std::size_t n = vt::u32At(a, 12);
    for (std::size_t i = 0, j = n - 1; i < j; ++i, --j)
      std::swap_ranges(a.begin() + static_cast<std::ptrdiff_t>(24 + 32 * i),
                       a.begin() + static_cast<std::ptrdiff_t>(24 + 32 * i + 32),
                       a.begin() + static_cast<std::ptrdiff_t>(24 + 32 * j));
    vf::writeFile(vl::archive(), a);
  }
  Sequence s;
  s.baseline = stock;
  for (const auto& [name, areas] : vl::addons()) s.files[name] = vl::archiveOf(areas);
  const auto checkStockFile = [&](const char* what) {
    const Bytes now = vf::readFile(vl::archive());
    if (!s.stockFile) s.stockFile = now;
    check(now == *s.stockFile, what);
  };

  for (std::size_t at = 1; at + 2 < size && at < 1 + 3 * 24; at += 3) {
    const StepKind& step = kSteps[data[at] % kStepRows % std::size(kSteps)];
    const unsigned k = data[at] / kStepRows % 3;
    const bool hasLedger = vf::fileExists(vl::ledgerDir() + "/ledger.json");
    if (step.run == repairStep && !hasLedger) continue;  // nothing to lose yet
    if (step.writesLedger && !hasLedger) {
      // The ledger is made now, from the archive as it stands.
      s.baseline = vt::areasOf(vf::readFile(vl::archive()));
      s.stockFile = vf::readFile(vl::archive());
      s.editedOutside.clear();
    }
    step.run(s, k, data[at + 1], data[at + 2]);
    if (!hasLedger) madeByAdoption(s);
    check(!vf::damaged(vf::readFile(vl::archive())), "a step left a damaged archive");
    std::vector<std::string> addonsNow;
    for (const auto& area : differences(&addonsNow))
      check(s.editedOutside.count(area) != 0,
            "the archive does not hold the top of a stack that no outside edit touched");
    check(vl::othersUntouched(&s.files), "a step wrote outside the archive's folder or its ledger");
    if (s.editedOutside.empty() && vf::fileExists(vl::ledgerDir() + "/ledger.json") &&
        addonsNow.empty())
      checkStockFile("with nothing installed the archive is not the stock file");
  }

  // Uninstalling everything gives back the stock areas, unless the archive
  // was edited from outside since the last adoption.
  if (s.editedOutside.empty() && vf::fileExists(vl::ledgerDir() + "/ledger.json")) {
    for (const auto& name : installed())
      check(vl::run(false, {name}).empty(), "an uninstall failed");
    check(vt::areasOf(vf::readFile(vl::archive())) == s.baseline,
          "uninstalling everything did not give back the stock areas");
    checkStockFile("uninstalling everything did not give back the stock file byte for byte");
    check(!vf::damaged(vf::readFile(vl::archive())), "uninstalling left a damaged archive");
  }
  return 0;
}
