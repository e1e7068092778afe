// The install ledger: digests, the overlap example in every order, a
// random property test against a model of the stacks, adoption, changes
// made from outside, plans, and the access of the ledger's files.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "sha256.h"
#include "support/ledger_model.h"
#include "support/test_support.h"
#include "varnel/ledger.h"
#include "varnel/varnel.h"

namespace {

namespace lg = varnel::ledger;
using vt::Areas;
using vt::Bytes;

// ---------------------------------------------------------------- digest

TEST(Sha256, StandardVectors) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  int ways = 0;
  for (const bool instructions : {true, false}) {
    if (varnel::useSha256Instructions(instructions) != instructions) continue;
    ++ways;
    SCOPED_TRACE(instructions ? "with the processor's SHA instructions" : "portable");
    for (const auto& c : cases) {
      EXPECT_EQ(varnel::sha256Hex(c.input.data(), c.input.size()), c.digest) << c.input.size();
      // Fed in uneven pieces, the digest is the same.
      varnel::Sha256 h;
      for (std::size_t at = 0, step = 1; at < c.input.size(); at += step, step = step * 3 % 97 + 1)
        h.update(c.input.data() + at, std::min(step, c.input.size() - at));
      EXPECT_EQ(h.finishHex(), c.digest);
    }
  }
  varnel::useSha256Instructions(true);
  EXPECT_GE(ways, 1);
  std::printf("[ figures  ] SHA-256 vectors checked %d way(s)\n", ways);
}

// ------------------------------------------------------------ stock table

// The table's lines come from a file that anyone may edit: an area is
// listed by all() exactly when find() finds it by its name, so that
// adoption and verification see the same areas.
TEST(LedgerStock, ListsExactlyTheAreasItFinds) {
  const std::string digest(64, 'a');
  struct Case {
    std::string line;
    std::vector<std::string> areas;
  } cases[] = {
      {"1da623.gob " + digest + " 41", {"1da623.gob"}},
      {"1da623\\xdbgob " + digest + " 41", {"1da623\xdbgob"}},
      {"a\\x20b.gob " + digest + " 2", {"a b.gob"}},
      {"\\x00 " + digest + " 5", {""}},          // the empty name, which no other way writes
      {"1da623\xdbgob " + digest + " 41", {}},   // a raw byte that is written escaped
      {"1da623\\x2egob " + digest + " 41", {}},  // an escape where none is written
      {"1da623\\xZZgob " + digest + " 41", {}},
      {"1da623.gob " + digest + " -1", {}},
      {"1da623.gob abc 41", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto table = lg::StockTable::fromText(c.line + "\n");
    ASSERT_TRUE(table.has_value());
    std::vector<std::string> listed;
    for (const auto& [name, layer] : table->all()) {
      listed.push_back(name);
      const auto found = table->find(name);
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(found->digest, layer.digest);
    }
    EXPECT_EQ(listed, c.areas);
  }
}

// ----------------------------------------------------------------- helpers

#if defined(_WIN32)
constexpr bool kIgnoresCase = true;
#else
constexpr bool kIgnoresCase = false;
#endif

using vt::areasOfFile;
using vt::ledgerFault;
using vt::stockArchive;
using vt::writeAddon;
using Outcome = vt::LedgerOutcome;
using Model = vt::StackModel;

Outcome install(const std::string& archive, const std::vector<std::string>& addons) {
  return vt::ledgerRun(archive, true, addons);
}
Outcome uninstall(const std::string& archive, const std::vector<std::string>& addons) {
  return vt::ledgerRun(archive, false, addons);
}

// The example of the overlap: thirty stock areas; A and B both hold
// 196638.gob, which is a stock area too; C holds areas of its own.
struct Overlap {
  Areas stock, a, b, c;
  Overlap() {
    for (unsigned i = 0; i < 29; ++i)
      stock[vt::areaName(0x196600 + i)] = vt::patternBytes(40 + i, i);
    stock["196638.gob"] = vt::patternBytes(300, 77);
    a = {{"196638.gob", vt::patternBytes(120, 101)}, {"1a0000.gob", vt::patternBytes(64, 102)}};
    b = {{"196638.gob", vt::patternBytes(90, 201)},
         {"196601.gob", vt::patternBytes(33, 202)},
         {"1b0000.gob", vt::patternBytes(17, 203)}};
    c = {{"1c0000.gob", vt::patternBytes(55, 301)}, {"1c0001.gob", vt::patternBytes(7, 302)}};
  }
};

// The overlap example in a folder: cfs2.gsl holding the stock areas, and
// a.gsl and b.gsl beside it; the archive's path.
std::string writeOverlap(const vt::TempDir& dir, const Overlap& o) {
  const std::string archive = dir.file("cfs2.gsl");
  vt::writeFile(archive, stockArchive(o.stock));
  writeAddon(dir.file("a.gsl"), o.a);
  writeAddon(dir.file("b.gsl"), o.b);
  return archive;
}

// The one area where an archive and its ledger differ, as verify names it
// (an empty difference, and a failure, when there is not exactly one).
lg::Difference onlyDifference(const std::string& archive) {
  varnel::Status status;
  std::unique_ptr<lg::Ledger> ledger;
  status = lg::Ledger::open(archive, lg::Access::Read, ledger);
  EXPECT_TRUE(ledger) << varnel::describe(status);
  if (!ledger) return {};
  const auto differences = vt::differences(*ledger, status);
  EXPECT_EQ(differences.size(), 1u);
  return differences.size() == 1 ? differences[0] : lg::Difference{};
}

// ------------------------------------------------------------------ tests

TEST(Ledger, ThreeOverlappingAddonsUninstalledInEveryOrder) {
  const Overlap o;
  std::vector<std::string> order = {"a.gsl", "b.gsl", "c.gsl"};
  const std::map<std::string, const Areas*> files = {
      {"a.gsl", &o.a}, {"b.gsl", &o.b}, {"c.gsl", &o.c}};
  int orders = 0;
  do {
    SCOPED_TRACE(order[0] + " " + order[1] + " " + order[2]);
    vt::TempDir dir;
    const std::string archive = dir.file("cfs2.gsl");
    vt::writeFile(archive, stockArchive(o.stock));
    for (const auto& [name, areas] : files) writeAddon(dir.file(name), *areas);
    Model model(o.stock);
    for (const std::string name : {"a.gsl", "b.gsl", "c.gsl"}) {
      ASSERT_TRUE(install(archive, {dir.file(name)}).ok);
      model.install(name, *files.at(name));
      ASSERT_EQ(areasOfFile(archive), model.tops());
      ASSERT_EQ(ledgerFault(archive), "");
    }
    EXPECT_EQ(areasOfFile(archive).at("196638.gob"), o.b.at("196638.gob"));
    for (const std::string& name : order) {
      Outcome r = uninstall(archive, {dir.file(name)});
      ASSERT_TRUE(r.ok) << r.error;
      model.uninstall(name);
      ASSERT_EQ(areasOfFile(archive), model.tops());
      ASSERT_EQ(ledgerFault(archive), "");
      EXPECT_EQ(vt::invariantFault(vt::readFile(archive)), "");
      // The store keeps every layer below a top and nothing more.
      varnel::Status status;
      std::unique_ptr<lg::Ledger> ledger;
      ASSERT_TRUE(lg::Ledger::open(archive, lg::Access::Read, ledger).ok());
      std::set<std::string> below;
      for (const auto& [area, stack] : ledger->state().stacks)
        for (std::size_t i = 0; i + 1 < stack.layers.size(); ++i)
          below.insert(stack.layers[i].digest.hex().substr(0, 19));
      std::set<std::string> stored;
      for (const auto& [name, bytes] :
           vt::areasOf(vt::readFile(lg::ledgerFolder(archive) + "/store.gsl")))
        stored.insert(name);
      EXPECT_EQ(stored, below);
    }
    EXPECT_EQ(areasOfFile(archive), o.stock);
    EXPECT_EQ(vt::parse(vt::readFile(archive)).entries.size(), 30u);
    ++orders;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(orders, 6);
}

std::string countsText(const lg::Counts& n) {
  return "added " + std::to_string(n.added) + ", replaced " + std::to_string(n.replaced) +
         ", updated " + std::to_string(n.updated) + ", unchanged " + std::to_string(n.unchanged) +
         ", removed " + std::to_string(n.removed) + " (unknown " +
         std::to_string(n.removedUnknown) + "), restored " + std::to_string(n.restored) +
         ", left alone " + std::to_string(n.leftAlone) + ", hidden " + std::to_string(n.hidden) +
         ", dropped " + std::to_string(n.dropped);
}

// The numbers every program shows come with the plan. What the archive
// shows counts each area once, even where several add-ons of a batch hold
// it; an add-on's numbers are those of its own areas.
TEST(Ledger, APlanCountsTheAreasByWhatHappensToThem) {
  struct Case {
    const char* what;
    std::vector<std::string> installed;  // before, one install each
    bool changeFromOutside;              // 196638.gob replaced by another tool before the plan
    bool install;
    std::vector<std::string> addons;
    const char* counts;
    std::vector<std::string> whollyHidden;
    const char* countsOfA;
  } cases[] = {
      {"an install over stock",
       {},
       false,
       true,
       {"a.gsl"},
       "added 1, replaced 1, updated 0, unchanged 0, removed 0 (unknown 0), restored 0, left "
       "alone 0, hidden 0, dropped 0",
       {},
       "added 1, replaced 1, updated 0, unchanged 0, removed 0 (unknown 0), restored 0, left "
       "alone 0, hidden 0, dropped 0"},
      {"an install over stock and another add-on",
       {"a.gsl"},
       false,
       true,
       {"b.gsl", "c.gsl"},
       "added 3, replaced 2, updated 0, unchanged 0, removed 0 (unknown 0), restored 0, left "
       "alone 0, hidden 0, dropped 0",
       {},
       "added 0, replaced 0, updated 0, unchanged 0, removed 0 (unknown 0), restored 0, left "
       "alone 0, hidden 0, dropped 0"},
      {"a batch whose later add-on hides the earlier one's area",
       {},
       false,
       true,
       {"a.gsl", "b.gsl"},
       "added 2, replaced 2, updated 0, unchanged 0, removed 0 (unknown 0), restored 0, left "
       "alone 0, hidden 1, dropped 0",
       {},
       "added 1, replaced 0, updated 0, unchanged 0, removed 0 (unknown 0), restored 0, left "
       "alone 0, hidden 1, dropped 0"},
      {"a reinstall of a changed file",
       {"a.gsl"},
       false,
       true,
       {"a.gsl"},
       "added 0, replaced 0, updated 1, unchanged 1, removed 0 (unknown 0), restored 0, left "
       "alone 0, hidden 0, dropped 0",
       {},
       "added 0, replaced 0, updated 1, unchanged 1, removed 0 (unknown 0), restored 0, left "
       "alone 0, hidden 0, dropped 0"},
      {"a reinstall under a later add-on",
       {"a.gsl", "b.gsl"},
       false,
       true,
       {"a.gsl"},
       "added 0, replaced 0, updated 0, unchanged 1, removed 0 (unknown 0), restored 0, left "
       "alone 0, hidden 1, dropped 0",
       {},
       "added 0, replaced 0, updated 0, unchanged 1, removed 0 (unknown 0), restored 0, left "
       "alone 0, hidden 1, dropped 0"},
      {"an uninstall of an add-on and the one over it",
       {"a.gsl", "b.gsl"},
       false,
       false,
       {"a.gsl", "b.gsl"},
       "added 0, replaced 0, updated 0, unchanged 0, removed 2 (unknown 0), restored 2, left "
       "alone 0, hidden 0, dropped 1",
       {},
       "added 0, replaced 0, updated 0, unchanged 0, removed 1 (unknown 0), restored 0, left "
       "alone 0, hidden 0, dropped 1"},
      {"an uninstall of two add-ons that share an area changed from outside",
       {"a.gsl", "b.gsl"},
       true,
       false,
       {"a.gsl", "b.gsl"},
       "added 0, replaced 0, updated 0, unchanged 0, removed 2 (unknown 0), restored 1, left "
       "alone 1, hidden 0, dropped 0",
       {},
       "added 0, replaced 0, updated 0, unchanged 0, removed 1 (unknown 0), restored 0, left "
       "alone 1, hidden 0, dropped 0"},
      {"an install that hides a whole add-on",
       {"a.gsl"},
       false,
       true,
       {"d.gsl"},
       "added 0, replaced 2, updated 0, unchanged 0, removed 0 (unknown 0), restored 0, left "
       "alone 0, hidden 0, dropped 0",
       {"a.gsl"},
       "added 0, replaced 0, updated 0, unchanged 0, removed 0 (unknown 0), restored 0, left "
       "alone 0, hidden 0, dropped 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Overlap o;
    vt::TempDir dir;
    const std::string archive = writeOverlap(dir, o);
    writeAddon(dir.file("c.gsl"), o.c);
    // d.gsl covers every area of a.gsl.
    Areas d = o.a;
    for (auto& [name, bytes] : d) bytes = vt::patternBytes(25, 401);
    writeAddon(dir.file("d.gsl"), d);
    for (const auto& name : c.installed) ASSERT_TRUE(install(archive, {dir.file(name)}).ok);
    if (c.changeFromOutside) {
      const std::string gob = dir.file("x.gob");
      vt::writeFile(gob, vt::buildGob("196638.gob", vt::patternBytes(10, 999)));
      ASSERT_EQ(GSL_RemGob("196638.gob", archive.c_str()), 1);
      ASSERT_EQ(GSL_AddGob(gob.c_str(), archive.c_str()), 1);
    }
    if (std::string(c.what).find("changed file") != std::string::npos) {
      Areas changed = o.a;
      changed["1a0000.gob"] = vt::patternBytes(70, 111);
      writeAddon(dir.file("a.gsl"), changed);
    }
    if (std::string(c.what).find("under a later") != std::string::npos) {
      Areas changed = o.a;
      changed["196638.gob"] = vt::patternBytes(71, 112);
      writeAddon(dir.file("a.gsl"), changed);
    }
    std::vector<std::string> given;
    for (const auto& name : c.addons) given.push_back(c.install ? dir.file(name) : name);
    const Outcome r = c.install ? install(archive, given) : uninstall(archive, given);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(countsText(r.plan.counts), c.counts) << lg::describe(r.plan);
    EXPECT_EQ(r.plan.whollyHidden, c.whollyHidden);
    EXPECT_EQ(countsText(r.plan.countsOf("a.gsl")), c.countsOfA);
  }
}

TEST(Ledger, TheStepsOfTheOverlapPlan) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = writeOverlap(dir, o);
  ASSERT_TRUE(install(archive, {dir.file("a.gsl")}).ok);
  Outcome r = install(archive, {dir.file("b.gsl")});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(lg::describe(r.plan), "Install into " + archive +
                                      ":\n"
                                      "  b.gsl\n"
                                      "    196601.gob  replaces stock\n"
                                      "    196638.gob  replaces add-on a.gsl\n"
                                      "    1b0000.gob  added\n");
  r = uninstall(archive, {"a.gsl"});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(lg::describe(r.plan), "Uninstall from " + archive +
                                      ":\n"
                                      "  a.gsl\n"
                                      "    196638.gob  dropped from under add-on b.gsl\n"
                                      "    1a0000.gob  removed\n");
  // Named in another letter case where the file system ignores it.
  r = uninstall(archive, {kIgnoresCase ? "B.GSL" : "b.gsl", "never.gsl"});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(lg::describe(r.plan), "Uninstall from " + archive +
                                      ":\n"
                                      "  b.gsl\n"
                                      "    196601.gob  restored to stock\n"
                                      "    196638.gob  restored to stock\n"
                                      "    1b0000.gob  removed\n"
                                      "  never.gsl: not installed\n");
  EXPECT_EQ(areasOfFile(archive), o.stock);
}

// Random installs, uninstalls and reinstalls of changed files of five
// add-ons whose names overlap each other's and the stock archive's: one
// round on real files, on a stock archive laid out by another tool (the
// in-memory platform's test runs many more).
TEST(Ledger, RandomSequencesKeepTheArchiveAtTheTopsOfTheStacks) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  int steps = 0;
  const auto start = std::chrono::steady_clock::now();
  vt::randomLedgerSequences(rng, 1, 25, true, steps);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf(
      "[ figures  ] property test: %d random steps over 1 stock archive in %.2f s (%.0f a "
      "second)\n",
      steps, took.count(), steps / took.count());
}

// Putting a hidden add-on on top shows its areas again and makes it the
// last installed; uninstalling afterwards, in either order, still gives
// back every stock area.
TEST(Ledger, ARaisedAddonGoesOnTopAndComesOffCleanly) {
  const Overlap o;
  for (const bool aFirst : {true, false}) {
    SCOPED_TRACE(aFirst ? "a uninstalled first" : "b uninstalled first");
    vt::TempDir dir;
    const std::string archive = writeOverlap(dir, o);
    ASSERT_TRUE(install(archive, {dir.file("a.gsl"), dir.file("b.gsl")}).ok);
    ASSERT_EQ(areasOfFile(archive).at("196638.gob"), o.b.at("196638.gob"));

    varnel::Status status;
    std::unique_ptr<lg::Ledger> ledger;
    status = lg::Ledger::open(archive, lg::Access::Write, ledger);
    ASSERT_TRUE(ledger) << varnel::describe(status);
    lg::Plan plan;
    status = lg::planRaise(*ledger, {kIgnoresCase ? "A.GSL" : "a.gsl", "nothing.gsl"}, plan);
    ASSERT_TRUE(status.ok()) << varnel::describe(status);
    EXPECT_EQ(plan.notInstalled, std::vector<std::string>{"nothing.gsl"});
    EXPECT_EQ(lg::describe(plan), "Put on top in " + archive +
                                      ":\n  a.gsl\n    196638.gob  replaces add-on b.gsl\n"
                                      "    1a0000.gob  unchanged\n  nothing.gsl: not installed\n");
    status = lg::apply(*ledger, plan);
    ASSERT_TRUE(status.ok()) << varnel::describe(status);
    ASSERT_EQ(ledger->state().addons.size(), 2u);
    EXPECT_EQ(ledger->state().addons.back().name, "a.gsl");
    ledger.reset();
    EXPECT_EQ(areasOfFile(archive).at("196638.gob"), o.a.at("196638.gob"));
    EXPECT_EQ(areasOfFile(archive).at("1b0000.gob"), o.b.at("1b0000.gob"));
    EXPECT_EQ(ledgerFault(archive), "");

    ASSERT_TRUE(uninstall(archive, {aFirst ? "a.gsl" : "b.gsl"}).ok);
    EXPECT_EQ(areasOfFile(archive).at("196638.gob"),
              aFirst ? o.b.at("196638.gob") : o.a.at("196638.gob"));
    EXPECT_EQ(ledgerFault(archive), "");
    ASSERT_TRUE(uninstall(archive, {aFirst ? "b.gsl" : "a.gsl"}).ok);
    EXPECT_EQ(areasOfFile(archive), o.stock);
    EXPECT_EQ(vt::parse(vt::readFile(archive)).entries.size(), o.stock.size());
    EXPECT_EQ(vt::invariantFault(vt::readFile(archive)), "");
  }
}

TEST(Ledger, SeveralAddonsInOneRequestWriteTheArchiveOnce) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = writeOverlap(dir, o);
  Outcome r = install(archive, {dir.file("a.gsl"), dir.file("b.gsl")});
  ASSERT_TRUE(r.ok) << r.error;
  Model model(o.stock);
  model.install("a.gsl", o.a);
  model.install("b.gsl", o.b);
  EXPECT_EQ(areasOfFile(archive), model.tops());
  EXPECT_EQ(ledgerFault(archive), "");
  // a.gsl's area went straight into the store under b.gsl's.
  ASSERT_EQ(r.plan.count(lg::StepKind::HiddenUnder), 1u);
  ASSERT_TRUE(uninstall(archive, {"b.gsl"}).ok);
  EXPECT_EQ(areasOfFile(archive).at("196638.gob"), o.a.at("196638.gob"));
  ASSERT_TRUE(uninstall(archive, {"a.gsl"}).ok);
  EXPECT_EQ(areasOfFile(archive), o.stock);
}

TEST(Ledger, AdoptionRecordsAddonsPresentByteForByteAndRewritesNothing) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = dir.file("cfs2.gsl");
  // Today's way of installing: a.gsl and c.gsl merged into the archive; b.gsl
  // lies in the folder but was never merged; a copy of the archive too.
  vt::writeFile(archive, stockArchive(o.stock));
  writeAddon(dir.file("a.gsl"), o.a);
  writeAddon(dir.file("b.gsl"), o.b);
  writeAddon(dir.file("c.gsl"), o.c);
  ASSERT_GT(GSL_Merge(dir.file("c.gsl").c_str(), archive.c_str()), 0);
  ASSERT_GT(GSL_Merge(dir.file("a.gsl").c_str(), archive.c_str()), 0);
  const Bytes merged = vt::readFile(archive);
  vt::writeFile(dir.file("cfs2_backup.gsl"), merged);

  varnel::Status status;
  {
    std::unique_ptr<lg::Ledger> ledger;
    status = lg::Ledger::open(archive, lg::Access::Read, ledger);
    ASSERT_TRUE(ledger) << varnel::describe(status);
    EXPECT_EQ(ledger->opened(), lg::Opened::Created);
    EXPECT_FALSE(lg::Ledger::exists(archive));  // reading writes nothing
  }
  std::unique_ptr<lg::Ledger> ledger;
  status = lg::Ledger::open(archive, lg::Access::Write, ledger);
  ASSERT_TRUE(ledger) << varnel::describe(status);
  EXPECT_TRUE(lg::Ledger::exists(archive));
  EXPECT_EQ(vt::readFile(archive), merged);
  const auto& addons = ledger->state().addons;
  ASSERT_EQ(addons.size(), 2u);
  EXPECT_EQ(addons[0].name, "a.gsl");
  EXPECT_EQ(addons[1].name, "c.gsl");
  EXPECT_TRUE(addons[0].adopted);
  auto report = lg::status(*ledger);
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[0].owned, 2u);
  EXPECT_EQ(report[0].stockUnknown, 2u);
  EXPECT_EQ(report[0].file, lg::AddonStatus::File::Matches);
  EXPECT_TRUE(vt::differences(*ledger, status).empty());

  // Uninstalling an adopted add-on takes out its areas: what they replaced
  // is unknown.
  lg::Plan plan;
  status = lg::planUninstall(*ledger, {"a.gsl"}, plan);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(plan.count(lg::StepKind::RemovedUnknown), 2u);
  status = lg::apply(*ledger, plan);
  ASSERT_TRUE(status.ok()) << varnel::describe(status);
  EXPECT_EQ(areasOfFile(archive).count("196638.gob"), 0u);
  EXPECT_EQ(areasOfFile(archive).count("1c0000.gob"), 1u);
  // The backup copy was never taken for an add-on.
  status = lg::planUninstall(*ledger, {"cfs2_backup.gsl"}, plan);
  EXPECT_EQ(plan.notInstalled, std::vector<std::string>{"cfs2_backup.gsl"});
  EXPECT_FALSE(plan.changesArchive());
}

// Two add-on files alike (one copied under another name), both merged the
// old way: the ledger made of the folder records one over the other and
// keeps the lower layer in its store, so it verifies and each comes off.
TEST(Ledger, TwoAddonFilesAlikeAreRecordedOneOverTheOther) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = dir.file("cfs2.gsl");
  vt::writeFile(archive, stockArchive(o.stock));
  writeAddon(dir.file("a.gsl"), o.a);
  writeAddon(dir.file("a-copy.gsl"), o.a);
  ASSERT_GT(GSL_Merge(dir.file("a.gsl").c_str(), archive.c_str()), 0);
  const Bytes merged = vt::readFile(archive);

  varnel::Status status;
  std::unique_ptr<lg::Ledger> ledger;
  status = lg::Ledger::open(archive, lg::Access::Write, ledger);
  ASSERT_TRUE(ledger) << varnel::describe(status);
  ASSERT_EQ(ledger->state().addons.size(), 2u);
  EXPECT_TRUE(vt::differences(*ledger, status).empty());
  ASSERT_TRUE(status.ok()) << varnel::describe(status);

  // The one on top comes off: the one below shows the same bytes.
  lg::Plan plan;
  status = lg::planUninstall(*ledger, {"a.gsl"}, plan);
  ASSERT_TRUE(status.ok()) << varnel::describe(status);
  status = lg::apply(*ledger, plan);
  ASSERT_TRUE(status.ok()) << varnel::describe(status);
  EXPECT_EQ(areasOfFile(archive), vt::areasOf(merged));
  EXPECT_TRUE(vt::differences(*ledger, status).empty());
}

// Three add-ons merged by hand, in the order a, b, c, into sixty stock
// areas, before the ledger existed; c.gsl went over two of b.gsl's areas.
// The archive's bytes are built here, as another program leaves them.
struct HandMerged {
  Areas stock, a, b, c, merged;
  HandMerged() {
    for (unsigned i = 0; i < 60; ++i)
      stock[vt::areaName(0x1d0000 + i)] = vt::patternBytes(30 + i % 7, 400 + i);
    const auto name = [](unsigned i) { return vt::areaName(0x1d0000 + i); };
    a = {{name(3), vt::patternBytes(50, 1)}, {"1e0000.gob", vt::patternBytes(20, 2)}};
    b = {{name(10), vt::patternBytes(44, 3)},
         {name(11), vt::patternBytes(45, 4)},
         {name(12), vt::patternBytes(46, 5)},
         {"1e0001.gob", vt::patternBytes(21, 6)}};
    c = {{name(11), vt::patternBytes(70, 7)},
         {name(12), vt::patternBytes(71, 8)},
         {"1e0002.gob", vt::patternBytes(22, 9)}};
    merged = stock;
    for (const Areas* addon : {&a, &b, &c})
      for (const auto& [area, data] : *addon) merged[area] = data;
  }
  std::string write(const vt::TempDir& dir) const {
    vt::writeFile(dir.file("cfs2.gsl"), stockArchive(merged));
    writeAddon(dir.file("a.gsl"), a);
    writeAddon(dir.file("b.gsl"), b);
    writeAddon(dir.file("c.gsl"), c);
    return dir.file("cfs2.gsl");
  }
};

std::vector<std::string> ownersOf(const lg::Stack& stack) {
  std::vector<std::string> owners;
  for (const lg::Layer& l : stack.layers) owners.push_back(l.isStock() ? "stock" : l.owner);
  return owners;
}

TEST(Ledger, AdoptionRebuildsTheOrderAndStacksOfAddonsMergedByHand) {
  const HandMerged m;
  const std::string covered[] = {vt::areaName(0x1d0000 + 11), vt::areaName(0x1d0000 + 12)};
  for (const bool backup : {true, false}) {
    SCOPED_TRACE(backup ? "a backup of the stock archive beside it" : "no backup");
    vt::TempDir dir;
    const std::string archive = m.write(dir);
    if (backup) vt::writeFile(dir.file("cfs2_original.gsl"), stockArchive(m.stock));
    varnel::Status status;
    {
      std::unique_ptr<lg::Ledger> ledger;
      status = lg::Ledger::open(archive, lg::Access::Write, ledger);
      ASSERT_TRUE(ledger) << varnel::describe(status);
      const lg::State& state = ledger->state();
      std::vector<std::string> order;
      for (const lg::Addon& addon : state.addons) {
        order.push_back(addon.name);
        EXPECT_TRUE(addon.adopted);
        EXPECT_FALSE(addon.orderGuessed) << addon.name;
      }
      EXPECT_EQ(order, (std::vector<std::string>{"a.gsl", "b.gsl", "c.gsl"}));
      EXPECT_EQ(lg::isArchiveCopy(*ledger, dir.file("cfs2_original.gsl")), backup);
      for (const char* addon : {"a.gsl", "b.gsl", "c.gsl"})
        EXPECT_FALSE(lg::isArchiveCopy(*ledger, dir.file(addon))) << addon;
      for (const std::string& area : covered) {
        const lg::Stack stack = state.stackOf(area);
        EXPECT_EQ(ownersOf(stack), backup ? (std::vector<std::string>{"stock", "b.gsl", "c.gsl"})
                                          : (std::vector<std::string>{"b.gsl", "c.gsl"}))
            << area;
        EXPECT_EQ(stack.stockUnknown, !backup);
      }
      // The rest: stock < owner, or the owner alone where the stock had no
      // such area.
      for (const auto& [addon, areas] :
           {std::pair{"a.gsl", &m.a}, std::pair{"b.gsl", &m.b}, std::pair{"c.gsl", &m.c}}) {
        for (const auto& [area, data] : *areas) {
          if (area == covered[0] || area == covered[1]) continue;
          std::vector<std::string> expected = {addon};
          if (m.stock.count(area) != 0 && backup) expected.insert(expected.begin(), "stock");
          EXPECT_EQ(ownersOf(state.stackOf(area)), expected) << area;
          // Without the backup nothing tells a new area from a stock one.
          EXPECT_EQ(state.stackOf(area).stockUnknown, !backup);
        }
      }
      EXPECT_TRUE(vt::differences(*ledger, status).empty());
    }
    EXPECT_EQ(ledgerFault(archive), "");
    if (!backup) {
      // What was under the add-ons is unknown: the plan names every area
      // that would leave the archive for want of it.
      std::unique_ptr<lg::Ledger> ledger;
      status = lg::Ledger::open(archive, lg::Access::Read, ledger);
      ASSERT_TRUE(ledger) << varnel::describe(status);
      lg::Plan plan;
      status = lg::planUninstall(*ledger, {"a.gsl", "b.gsl", "c.gsl"}, plan);
      EXPECT_EQ(plan.count(lg::StepKind::RemovedUnknown), 7u);  // every area on top
      EXPECT_EQ(plan.counts.removedUnknown, 7u);
      EXPECT_EQ(plan.counts.removed, 7u);
      EXPECT_NE(lg::describe(plan).find(covered[0] + "  removed (the stock content is unknown)"),
                std::string::npos)
          << lg::describe(plan);
      continue;
    }
    // b.gsl changed since, c.gsl deleted: both still listed, and removed
    // with what was installed.
    Areas changed = m.b;
    changed.begin()->second = vt::patternBytes(9, 99);
    writeAddon(dir.file("b.gsl"), changed);
    std::remove(dir.file("c.gsl").c_str());
    {
      std::unique_ptr<lg::Ledger> ledger;
      status = lg::Ledger::open(archive, lg::Access::Read, ledger);
      ASSERT_TRUE(ledger) << varnel::describe(status);
      const auto report = lg::status(*ledger);
      ASSERT_EQ(report.size(), 3u);
      EXPECT_EQ(report[0].file, lg::AddonStatus::File::Matches);
      EXPECT_EQ(report[1].file, lg::AddonStatus::File::Changed);
      EXPECT_EQ(report[1].hidden, 2u);
      EXPECT_EQ(report[2].file, lg::AddonStatus::File::Missing);
      EXPECT_EQ(report[2].visible, 3u);
    }
    Outcome r = uninstall(archive, {"b.gsl"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.plan.count(lg::StepKind::DroppedHidden), 2u);
    EXPECT_EQ(r.plan.count(lg::StepKind::RestoredToStock), 1u);
    EXPECT_EQ(r.plan.count(lg::StepKind::Removed), 1u);
    Areas expected = m.merged;
    expected[vt::areaName(0x1d0000 + 10)] = m.stock.at(vt::areaName(0x1d0000 + 10));
    expected.erase("1e0001.gob");
    EXPECT_EQ(areasOfFile(archive), expected);
    r = uninstall(archive, {"c.gsl"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.plan.count(lg::StepKind::RestoredToStock), 2u);
    r = uninstall(archive, {"a.gsl"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(areasOfFile(archive), m.stock);
    EXPECT_EQ(ledgerFault(archive), "");
  }
}

// A copy holds at least half of the archive's names, and of those it
// shares, at least nine in ten with the archive's bytes; the names it lacks
// are nearly all an add-on's (merged in after the copy was taken), or it is
// an add-on that outgrew the archive.
TEST(Ledger, ACopyOfTheArchiveIsToldFromAnAddonByHalfTheNamesAndNineInTen) {
  Areas stock, addon;
  for (unsigned i = 0; i < 20; ++i) stock[vt::areaName(0x1d0000 + i)] = vt::patternBytes(25, i);
  for (unsigned i = 0; i < 20; ++i) addon[vt::areaName(0x1e0000 + i)] = vt::patternBytes(9, i);
  // The first `names` stock areas, `other` of them with other bytes, and
  // the first `extra` areas of the add-on.
  const auto file = [&](unsigned names, unsigned other, unsigned extra) {
    Areas out;
    unsigned i = 0;
    for (const auto& [area, data] : stock) {
      if (i == names) break;
      out[area] = i < other ? vt::patternBytes(25, 500 + i) : data;
      ++i;
    }
    i = 0;
    for (const auto& [area, data] : addon)
      if (i++ < extra) out[area] = data;
    return out;
  };
  struct Case {
    const char* what;
    Areas areas;
    bool copy;
  } cases[] = {
      {"the stock archive: exactly half the names", file(20, 0, 0), true},
      {"one name short of half", file(19, 0, 0), false},
      {"the archive as it stands", file(20, 0, 20), true},
      {"two in twenty changed", file(20, 2, 0), true},
      {"three in twenty changed", file(20, 3, 0), false},
      {"lacking one stock area of twenty lacked", file(19, 0, 1), true},
      {"lacking three stock areas of twenty lacked", file(17, 0, 3), false},
      {"the add-on with one stock area", file(1, 0, 20), false},
      {"an add-on over five stock areas", file(5, 5, 0), false},
  };
  vt::TempDir dir;
  const std::string archive = dir.file("cfs2.gsl");
  vt::writeFile(archive, stockArchive(stock));
  writeAddon(dir.file("new.gsl"), addon);
  ASSERT_TRUE(install(archive, {dir.file("new.gsl")}).ok);
  varnel::Status status;
  std::unique_ptr<lg::Ledger> ledger;
  status = lg::Ledger::open(archive, lg::Access::Write, ledger);
  ASSERT_TRUE(ledger) << varnel::describe(status);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeAddon(dir.file("x.gsl"), c.areas);
    EXPECT_EQ(lg::isArchiveCopy(*ledger, dir.file("x.gsl")), c.copy);
  }
  EXPECT_FALSE(lg::isArchiveCopy(*ledger, archive));  // the archive itself is no copy of it
}

// The stock content that adoption could not know comes from a copy named
// afterwards, or area by area from any file; where the stock is on top, the
// archive's area takes it too.
TEST(Ledger, StockContentComesFromACopyOrAFileAreaByArea) {
  const HandMerged m;
  vt::TempDir dir;
  const std::string archive = m.write(dir);
  const std::string a3 = vt::areaName(0x1d0000 + 3), b11 = vt::areaName(0x1d0000 + 11),
                    s5 = vt::areaName(0x1d0000 + 5);
  varnel::Status status;
  {
    std::unique_ptr<lg::Ledger> ledger;
    status = lg::Ledger::open(archive, lg::Access::Write, ledger);
    ASSERT_TRUE(ledger) << varnel::describe(status);
    EXPECT_TRUE(ledger->state().stackOf(b11).stockUnknown);
    // A copy taken after the merge says nothing of what lay below.
    vt::writeFile(dir.file("later.gsl"), stockArchive(m.merged));
    std::vector<std::string> settled;
    status = lg::stockFromCopy(*ledger, dir.file("later.gsl"), settled);
    EXPECT_TRUE(settled.empty());
    ASSERT_TRUE(status.ok()) << varnel::describe(status);
    // A file lacking an area restores nothing.
    writeAddon(dir.file("one.gsl"), {{s5, vt::patternBytes(8, 1)}});
    const Bytes before = vt::readFile(archive);
    status = lg::restoreStock(*ledger, {s5, a3}, dir.file("one.gsl"));
    EXPECT_FALSE(status.ok());
    EXPECT_NE(varnel::describe(status).find("holds no area '" + a3 + "'"), std::string::npos)
        << varnel::describe(status);
    EXPECT_EQ(vt::readFile(archive), before);
    status = {};
    // Stock on top: the archive's area takes the file's bytes.
    status = lg::restoreStock(*ledger, {s5}, dir.file("one.gsl"));
    ASSERT_TRUE(status.ok()) << varnel::describe(status);
    EXPECT_EQ(areasOfFile(archive).at(s5), vt::patternBytes(8, 1));
    // The stock backup, kept elsewhere: every unknown area is settled, the
    // new ones with nothing below.
    vt::TempDir elsewhere;
    vt::writeFile(elsewhere.file("original.gsl"), stockArchive(m.stock));
    status = lg::stockFromCopy(*ledger, elsewhere.file("original.gsl"), settled);
    ASSERT_TRUE(status.ok()) << varnel::describe(status);
    EXPECT_EQ(settled.size(), 7u);  // every area of a, b and c (two shared)
    EXPECT_EQ(ownersOf(ledger->state().stackOf(b11)),
              (std::vector<std::string>{"stock", "b.gsl", "c.gsl"}));
    EXPECT_EQ(ownersOf(ledger->state().stackOf("1e0000.gob")), std::vector<std::string>{"a.gsl"});
    EXPECT_TRUE(vt::differences(*ledger, status).empty());
  }
  EXPECT_EQ(ledgerFault(archive), "");
  Outcome r = uninstall(archive, {"c.gsl", "a.gsl", "b.gsl"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.plan.count(lg::StepKind::RemovedUnknown), 0u);
  Areas expected = m.stock;
  expected[s5] = vt::patternBytes(8, 1);
  EXPECT_EQ(areasOfFile(archive), expected);
  EXPECT_EQ(ledgerFault(archive), "");
}

// Where the archive does not tell which of two add-ons came first, the
// order is file-name order, both are marked, and a plan that takes either
// out says so; the archive still holds the top of every stack.
TEST(Ledger, AnOrderTheArchiveDoesNotTellIsMarkedAndNamedByThePlan) {
  const Bytes q1 = vt::patternBytes(30, 1), q2 = vt::patternBytes(31, 2),
              q3 = vt::patternBytes(32, 3), p1 = vt::patternBytes(33, 4),
              p2 = vt::patternBytes(34, 5);
  struct Case {
    const char* what;
    Areas x, y, z;
    std::vector<std::string> order;
    std::vector<std::string> guessed;
  } cases[] = {
      {"x and y both under z",
       {{"1f0000.gob", q1}, {"1f0001.gob", p1}},
       {{"1f0000.gob", q2}, {"1f0002.gob", p2}},
       {{"1f0000.gob", q3}},
       {"x.gsl", "y.gsl", "z.gsl"},
       {"x.gsl", "y.gsl"}},
      {"x over y in one area, y over x in another",
       {{"1f0000.gob", q1}, {"1f0001.gob", p1}},
       {{"1f0000.gob", q2}, {"1f0001.gob", p2}},
       {{"1f0003.gob", q3}},
       {"z.gsl", "x.gsl", "y.gsl"},
       {"x.gsl", "y.gsl"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vt::TempDir dir;
    Areas merged;
    for (unsigned i = 0; i < 8; ++i) merged[vt::areaName(0x1d0000 + i)] = vt::patternBytes(20, i);
    for (const Areas* addon : {&c.x, &c.y, &c.z})
      for (const auto& [area, data] : *addon) merged[area] = data;
    if (c.z.count("1f0003.gob") != 0) merged["1f0000.gob"] = q1;  // x on top, y in 1f0001.gob
    vt::writeFile(dir.file("cfs2.gsl"), stockArchive(merged));
    writeAddon(dir.file("x.gsl"), c.x);
    writeAddon(dir.file("y.gsl"), c.y);
    writeAddon(dir.file("z.gsl"), c.z);
    varnel::Status status;
    std::unique_ptr<lg::Ledger> ledger;
    status = lg::Ledger::open(dir.file("cfs2.gsl"), lg::Access::Write, ledger);
    ASSERT_TRUE(ledger) << varnel::describe(status);
    std::vector<std::string> order, guessed;
    for (const lg::Addon& a : ledger->state().addons) {
      order.push_back(a.name);
      if (a.orderGuessed) guessed.push_back(a.name);
    }
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(guessed, c.guessed);
    EXPECT_TRUE(vt::differences(*ledger, status).empty());
    lg::Plan plan;
    status = lg::planUninstall(*ledger, {"x.gsl", "z.gsl"}, plan);
    EXPECT_EQ(plan.orderGuessed, std::vector<std::string>{"x.gsl"});
    EXPECT_NE(lg::describe(plan).find("Install order guessed (the archive did not tell which "
                                      "add-on sharing these areas came first): x.gsl\n"),
              std::string::npos)
        << lg::describe(plan);
  }
}

TEST(Ledger, AnAddonThatIsNotInstalledChangesNothing) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = dir.file("cfs2.gsl");
  const Bytes stock = stockArchive(o.stock);
  vt::writeFile(archive, stock);
  // It shares names with the stock areas, but its bytes are its own.
  writeAddon(dir.file("b.gsl"), o.b);
  Outcome r = uninstall(archive, {dir.file("b.gsl")});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.plan.notInstalled, std::vector<std::string>{"b.gsl"});
  EXPECT_TRUE(r.plan.steps.empty());
  EXPECT_EQ(vt::readFile(archive), stock);
}

TEST(Ledger, TheArchiveItselfIsNoAddon) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = dir.file("cfs2.gsl");
  const Bytes stock = stockArchive(o.stock);
  vt::writeFile(archive, stock);
  std::vector<std::string> names;
#if defined(_WIN32)
  names.push_back("CFS2.GSL");  // the same file where letter case is ignored
#else
  ASSERT_EQ(::symlink("cfs2.gsl", dir.file("link.gsl").c_str()), 0);
  ASSERT_EQ(::link(archive.c_str(), dir.file("hard.gsl").c_str()), 0);
  names.push_back("link.gsl");
  names.push_back("hard.gsl");
#endif
  for (const std::string& name : names) {
    Outcome r = install(archive, {dir.file(name)});
    EXPECT_FALSE(r.ok) << name;
    EXPECT_NE(r.error.find("is the archive itself"), std::string::npos) << r.error;
  }
  EXPECT_EQ(vt::readFile(archive), stock);
  varnel::Status status;
  std::unique_ptr<lg::Ledger> ledger;
  status = lg::Ledger::open(archive, lg::Access::Read, ledger);
  ASSERT_TRUE(ledger);
  EXPECT_TRUE(ledger->state().addons.empty());
}

#if !defined(_WIN32)
// What is no add-on is refused, and quickly: a pipe, a folder, the ledger's
// own store. A file of another folder named like the default archive is an
// add-on as any other, and a backslash is part of a file name here.
TEST(Ledger, WhatIsNoAddonIsRefusedAndNamesAreKeptAsOnDisk) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = writeOverlap(dir, o);
  ASSERT_TRUE(install(archive, {dir.file("a.gsl")}).ok);
  ASSERT_EQ(::mkfifo(dir.file("pipe.gsl").c_str(), 0644), 0);
  std::filesystem::create_directory(dir.file("folder.gsl"));
  const struct {
    std::string path;
    const char* says;
  } refused[] = {
      {dir.file("pipe.gsl"), "is not a regular file"},
      {dir.file("folder.gsl"), "is not a regular file"},
      {lg::ledgerFolder(archive) + "/store.gsl", "is a file of the ledger"},
  };
  const Bytes before = vt::readFile(archive);
  for (const auto& c : refused) {
    SCOPED_TRACE(c.path);
    Outcome r = install(archive, {c.path});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("'" + c.path + "' " + c.says), std::string::npos) << r.error;
    EXPECT_EQ(vt::readFile(archive), before);
  }
  std::filesystem::create_directory(dir.file("other"));
  writeAddon(dir.file("other/CFS2.GSL"), o.c);
  writeAddon(dir.file("x\\b.gsl"), o.b);
  Outcome r = install(archive, {dir.file("other/CFS2.GSL"), dir.file("x\\b.gsl")});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.plan.addons, (std::vector<std::string>{"CFS2.GSL", "x\\b.gsl"}));
  ASSERT_TRUE(uninstall(archive, {"x\\b.gsl", "CFS2.GSL", "a.gsl"}).ok);
  EXPECT_EQ(areasOfFile(archive), o.stock);
}

// An add-on holding an area whose name is empty or fills its 20-byte field
// without a terminator is refused whole, naming the area; the archive and
// its ledger stay as they were.
TEST(Ledger, AnAreaNameTheSimulatorCannotFindIsRefused) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = writeOverlap(dir, o);
  ASSERT_TRUE(install(archive, {dir.file("a.gsl")}).ok);
  const struct {
    const char* file;
    std::string name;
    std::string says;
  } cases[] = {
      {"empty.gsl", "", "holds an area with an empty name; it is not installed"},
      {"long.gsl", "1c0000.gob.old-copy1",
       "holds an area named '1c0000.gob.old-copy1', which fills all 20 bytes of its field with "
       "no terminating NUL; it is not installed"},
  };
  const Bytes before = vt::readFile(archive);
  const auto ledgerBefore = vt::readText(lg::ledgerFolder(archive) + "/ledger.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Areas areas = o.c;
    areas[c.name] = vt::patternBytes(21, 5);
    writeAddon(dir.file(c.file), areas);
    const Outcome r = install(archive, {dir.file("b.gsl"), dir.file(c.file)});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("'" + dir.file(c.file) + "' " + c.says), std::string::npos) << r.error;
    EXPECT_EQ(vt::readFile(archive), before);
    EXPECT_EQ(vt::readText(lg::ledgerFolder(archive) + "/ledger.json"), ledgerBefore);
  }
}

// Where names differ in letter case the file system holds two files, and
// the ledger two add-ons: neither is taken for the other.
TEST(Ledger, AddonNamesThatDifferInLetterCaseAreTwoAddons) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = writeOverlap(dir, o);
  writeAddon(dir.file("A.gsl"), o.c);
  ASSERT_TRUE(install(archive, {dir.file("a.gsl")}).ok);
  Outcome r = install(archive, {dir.file("A.gsl")});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.plan.addons, (std::vector<std::string>{"A.gsl"}));
  EXPECT_EQ(ledgerFault(archive), "");
  ASSERT_TRUE(uninstall(archive, {"A.gsl"}).ok);
  // a.gsl stays installed, its areas in the archive.
  r = uninstall(archive, {"a.gsl"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.plan.addons, (std::vector<std::string>{"a.gsl"}));
  EXPECT_EQ(areasOfFile(archive), o.stock);
  EXPECT_EQ(ledgerFault(archive), "");
}
#endif

TEST(Ledger, ReinstallingAChangedFileKeepsItsPlaceInTheOrder) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = writeOverlap(dir, o);
  ASSERT_TRUE(install(archive, {dir.file("a.gsl"), dir.file("b.gsl")}).ok);
  Areas a2 = {{"196638.gob", vt::patternBytes(99, 555)}, {"1a0001.gob", vt::patternBytes(5, 556)}};
  writeAddon(dir.file("a.gsl"), a2);
  Outcome r = install(archive, {dir.file("a.gsl")});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.plan.reinstalled, std::vector<std::string>{"a.gsl"});
  EXPECT_EQ(r.plan.count(lg::StepKind::HiddenUnder), 1u);  // still under b.gsl
  varnel::Status status;
  {
    std::unique_ptr<lg::Ledger> ledger;
    status = lg::Ledger::open(archive, lg::Access::Read, ledger);
    ASSERT_EQ(ledger->state().addons.size(), 2u);
    EXPECT_EQ(ledger->state().addons[0].name, "a.gsl");
  }
  Model model(o.stock);
  model.install("a.gsl", o.a);
  model.install("b.gsl", o.b);
  model.install("a.gsl", a2);
  EXPECT_EQ(areasOfFile(archive), model.tops());
  ASSERT_TRUE(uninstall(archive, {"b.gsl"}).ok);
  EXPECT_EQ(areasOfFile(archive).at("196638.gob"), a2.at("196638.gob"));
  ASSERT_TRUE(uninstall(archive, {"a.gsl"}).ok);
  EXPECT_EQ(areasOfFile(archive), o.stock);
}

TEST(Ledger, AreasChangedFromOutsideAreLeftAloneVerifiedAndAdopted) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = writeOverlap(dir, o);
  ASSERT_TRUE(install(archive, {dir.file("a.gsl")}).ok);
  // Another tool replaces a.gsl's 196638.gob and removes a stock area.
  const std::string gob = dir.file("x.gob");
  vt::writeFile(gob, vt::buildGob("196638.gob", vt::patternBytes(10, 999)));
  ASSERT_EQ(GSL_RemGob("196638.gob", archive.c_str()), 1);
  ASSERT_EQ(GSL_AddGob(gob.c_str(), archive.c_str()), 1);
  ASSERT_EQ(GSL_RemGob("196601.gob", archive.c_str()), 1);

  varnel::Status status;
  {
    std::unique_ptr<lg::Ledger> ledger;
    status = lg::Ledger::open(archive, lg::Access::Read, ledger);
    auto differences = vt::differences(*ledger, status);
    ASSERT_EQ(differences.size(), 2u);
    EXPECT_EQ(differences[0].area, "196601.gob");
    EXPECT_EQ(differences[0].found, "");
    EXPECT_EQ(differences[1].area, "196638.gob");
    EXPECT_EQ(differences[1].owner, "a.gsl");
  }
  // Installing b.gsl leaves both alone and names them.
  Outcome r = install(archive, {dir.file("b.gsl")});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.plan.count(lg::StepKind::LeftAlone), 2u);
  EXPECT_EQ(areasOfFile(archive).at("196638.gob"), vt::patternBytes(10, 999));
  EXPECT_EQ(areasOfFile(archive).count("196601.gob"), 0u);
  EXPECT_EQ(areasOfFile(archive).at("1b0000.gob"), o.b.at("1b0000.gob"));

  // Adopting takes the archive as it stands.
  {
    std::unique_ptr<lg::Ledger> ledger;
    status = lg::Ledger::open(archive, lg::Access::Write, ledger);
    status = lg::adopt(*ledger);
    ASSERT_TRUE(status.ok()) << varnel::describe(status);
    EXPECT_TRUE(vt::differences(*ledger, status).empty());
  }
  ASSERT_TRUE(uninstall(archive, {"a.gsl"}).ok);
  ASSERT_TRUE(uninstall(archive, {"b.gsl"}).ok);
  Areas expected = o.stock;
  expected["196638.gob"] = vt::patternBytes(10, 999);
  expected.erase("196601.gob");
  EXPECT_EQ(areasOfFile(archive), expected);
}

// A layer taken from under the top of an area that another tool changed:
// the area stays as that tool left it, whether or not the store holds the
// top's bytes.
TEST(Ledger, AnAreaChangedFromOutsideStaysWhenALayerUnderItsTopGoes) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = writeOverlap(dir, o);
  ASSERT_TRUE(install(archive, {dir.file("a.gsl"), dir.file("b.gsl")}).ok);
  const std::string gob = dir.file("x.gob");
  vt::writeFile(gob, vt::buildGob("196638.gob", vt::patternBytes(10, 999)));
  ASSERT_EQ(GSL_RemGob("196638.gob", archive.c_str()), 1);
  ASSERT_EQ(GSL_AddGob(gob.c_str(), archive.c_str()), 1);

  Outcome r = uninstall(archive, {"a.gsl"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.plan.count(lg::StepKind::LeftAlone), 1u);
  EXPECT_EQ(areasOfFile(archive).at("196638.gob"), vt::patternBytes(10, 999));
  EXPECT_EQ(areasOfFile(archive).count("1a0000.gob"), 0u);
  const lg::Difference d = onlyDifference(archive);
  EXPECT_EQ(d.area, "196638.gob");
  EXPECT_EQ(d.owner, "b.gsl");
}

// An area changed from outside is left alone and named by every plan that
// touches it, also where the top add-on stays the same: an uninstall of an
// add-on hidden under another, of one whose bytes equal the top's, and a
// reinstall of the same file. The plan's areas left alone are the areas
// verify names, and the outside change survives.
TEST(Ledger, AnOutsideChangeIsLeftAloneWhereverThePlanTouchesIt) {
  const std::string tile = "1e2636.gob";
  const Bytes stockBytes = vt::patternBytes(80, 1), aBytes = vt::patternBytes(60, 2),
              bBytes = vt::patternBytes(70, 3), edited = vt::patternBytes(33, 4);
  struct Case {
    const char* what;
    Bytes a, b;         // the add-ons' bytes at the tile; b empty: no b.gsl
    bool putBackStock;  // an old copy of the archive put back, else an edit
    bool installing;    // reinstall a.gsl, else uninstall it
  };
  const Case cases[] = {
      {"an old copy put back, a.gsl hidden under b.gsl", aBytes, bBytes, true, false},
      {"an edit, a.gsl and b.gsl alike", aBytes, aBytes, false, false},
      {"an edit, a.gsl reinstalled as it was", aBytes, {}, false, true},
      {"an old copy put back, a.gsl reinstalled under b.gsl", aBytes, bBytes, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vt::TempDir dir;
    const std::string archive = dir.file("cfs2.gsl");
    const Areas stock = {{tile, stockBytes}, {"1e2637.gob", vt::patternBytes(20, 5)}};
    vt::writeFile(archive, stockArchive(stock));
    const Bytes old = vt::readFile(archive);
    writeAddon(dir.file("a.gsl"), {{tile, c.a}, {"1a0000.gob", vt::patternBytes(9, 6)}});
    ASSERT_TRUE(install(archive, {dir.file("a.gsl")}).ok);
    if (!c.b.empty()) {
      writeAddon(dir.file("b.gsl"), {{tile, c.b}});
      ASSERT_TRUE(install(archive, {dir.file("b.gsl")}).ok);
    }
    if (c.putBackStock) {
      vt::writeFile(archive, old);
    } else {
      const std::string gob = dir.file("edit.gob");
      vt::writeFile(gob, vt::buildGob(tile, edited));
      ASSERT_EQ(GSL_RemGob(tile.c_str(), archive.c_str()), 1);
      ASSERT_EQ(GSL_AddGob(gob.c_str(), archive.c_str()), 1);
    }
    const Bytes outside =
        areasOfFile(archive).count(tile) ? areasOfFile(archive).at(tile) : Bytes{};
    std::vector<std::string> differing;
    {
      varnel::Status status;
      std::unique_ptr<lg::Ledger> ledger;
      status = lg::Ledger::open(archive, lg::Access::Read, ledger);
      for (const auto& d : vt::differences(*ledger, status)) differing.push_back(d.area);
    }
    Outcome r =
        c.installing ? install(archive, {dir.file("a.gsl")}) : uninstall(archive, {"a.gsl"});
    ASSERT_TRUE(r.ok) << r.error;
    std::vector<std::string> leftAlone;
    for (const lg::Step& step : r.plan.steps)
      if (step.kind == lg::StepKind::LeftAlone) leftAlone.push_back(step.area);
    EXPECT_EQ(leftAlone, differing);
    EXPECT_NE(std::find(leftAlone.begin(), leftAlone.end(), tile), leftAlone.end());
    EXPECT_NE(lg::describe(r.plan).find(tile + "  left alone"), std::string::npos)
        << lg::describe(r.plan);
    EXPECT_EQ(areasOfFile(archive).at(tile), outside);
  }
}

// A store that lacks a layer it should keep: the plan that needs it fails
// with the way on, verify names the area, and adopt takes the archive's
// content there, after which the uninstall goes through.
TEST(Ledger, AStoreThatLacksALayerIsNamedByVerifyAndAdopted) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = writeOverlap(dir, o);
  ASSERT_TRUE(install(archive, {dir.file("a.gsl")}).ok);
  const std::string store = lg::ledgerFolder(archive) + "/store.gsl";
  const std::string kept = areasOfFile(store).begin()->first;  // the stock 196638.gob
  ASSERT_EQ(GSL_RemGob(kept.c_str(), store.c_str()), 1);
  Outcome r = uninstall(archive, {"a.gsl"});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("store lacks the content of area '196638.gob' (stock)"), std::string::npos)
      << r.error;
  EXPECT_NE(r.error.find("'gsltool adopt'"), std::string::npos) << r.error;
  varnel::Status status;
  {
    std::unique_ptr<lg::Ledger> ledger;
    status = lg::Ledger::open(archive, lg::Access::Write, ledger);
    const auto differences = vt::differences(*ledger, status);
    ASSERT_EQ(differences.size(), 1u);
    EXPECT_EQ(differences[0].area, "196638.gob");
    EXPECT_EQ(differences[0].storeLacks.substr(0, 19), kept.substr(0, 19));
    status = lg::adopt(*ledger);
    ASSERT_TRUE(status.ok()) << varnel::describe(status);
    EXPECT_TRUE(vt::differences(*ledger, status).empty());
  }
  ASSERT_TRUE(uninstall(archive, {"a.gsl"}).ok);
  Areas expected = o.stock;
  expected["196638.gob"] = o.a.at("196638.gob");  // taken as it stood
  EXPECT_EQ(areasOfFile(archive), expected);
}

// A store that can still be read but whose bytes changed: verify names the
// area whose kept layer is damaged, the uninstall that needs it refuses
// with the same words and the way out, and adopt settles it. A store cut
// short is refused whole, by verify and the uninstall alike.
TEST(Ledger, ADamagedStoreGivesTheMessageVerifyGives) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = writeOverlap(dir, o);
  ASSERT_TRUE(install(archive, {dir.file("a.gsl")}).ok);
  ASSERT_TRUE(install(archive, {dir.file("b.gsl")}).ok);
  const std::string folder = lg::ledgerFolder(archive);
  const std::string store = folder + "/store.gsl";
  // The store keeps the stock and a.gsl's content of 196638.gob; a byte
  // inside a.gsl's changes.
  Bytes bytes = vt::readFile(store);
  std::string aKept;
  for (const auto& [name, data] : vt::areasOf(bytes))
    if (data == o.a.at("196638.gob")) aKept = name;
  ASSERT_FALSE(aKept.empty());
  for (const auto& e : vt::parse(bytes).entries)
    if (e.name == aKept) bytes[e.dataOffset + 7] ^= 0x5a;
  vt::writeFile(store, bytes);
  const Bytes before = vt::readFile(archive);

  const lg::Difference d = onlyDifference(archive);
  EXPECT_EQ(d.area, "196638.gob");
  EXPECT_EQ(d.owner, "a.gsl");
  EXPECT_FALSE(d.storeLacks.empty());
  varnel::Status status;
  Outcome r = uninstall(archive, {"b.gsl"});
  EXPECT_FALSE(r.ok);
  for (const char* says :
       {"store lacks the content of area '196638.gob'", "'gsltool verify'", "'gsltool adopt'"})
    EXPECT_NE(r.error.find(says), std::string::npos) << r.error;
  EXPECT_EQ(vt::readFile(archive), before);
  {
    std::unique_ptr<lg::Ledger> ledger;
    status = lg::Ledger::open(archive, lg::Access::Write, ledger);
    ASSERT_TRUE(ledger) << varnel::describe(status);
    status = lg::adopt(*ledger);
    ASSERT_TRUE(status.ok()) << varnel::describe(status);
    EXPECT_TRUE(vt::differences(*ledger, status).empty());
  }
  ASSERT_TRUE(uninstall(archive, {"b.gsl", "a.gsl"}).ok);
  Areas expected = o.stock;
  expected["196638.gob"] = o.b.at("196638.gob");  // taken as it stood
  EXPECT_EQ(areasOfFile(archive), expected);

  // Cut short: the store cannot be read, and both say so alike.
  ASSERT_TRUE(install(archive, {dir.file("a.gsl")}).ok);
  bytes = vt::readFile(store);
  ASSERT_GT(bytes.size(), 40u);
  bytes.resize(bytes.size() - 20);
  vt::writeFile(store, bytes);
  status = {};
  EXPECT_FALSE(vt::opensLedger(archive, lg::Access::Read, status));
  const std::string verifySays = varnel::describe(status);
  r = uninstall(archive, {"a.gsl"});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, verifySays);
  EXPECT_NE(verifySays.find("its store 'store.gsl' is damaged"), std::string::npos) << verifySays;
  EXPECT_NE(verifySays.find("'gsltool repair'"), std::string::npos) << verifySays;
}

// A failure says what it concerns: an archive that cannot be opened keeps
// its own kind, a ledger whose files cannot be read is told apart from the
// ledger's other refusals, and each names the archive and reads as the
// sentence the programs show.
TEST(Ledger, AFailureKeepsItsKindAndNamesTheArchive) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = writeOverlap(dir, o);
  std::unique_ptr<lg::Ledger> ledger;

  const std::string gone = dir.file("gone.gsl");
  varnel::Status status = lg::Ledger::open(gone, lg::Access::Read, ledger);
  EXPECT_EQ(ledger, nullptr);
  EXPECT_EQ(status.failure, varnel::Failure::CannotOpen);
  EXPECT_EQ(status.subject, varnel::Subject::Archive);
  EXPECT_EQ(status.path, gone);
  EXPECT_EQ(varnel::describe(status), "cannot open '" + gone + "'");

  status = lg::Ledger::open(archive, lg::Access::Read, ledger);
  ASSERT_TRUE(status.ok()) << varnel::describe(status);
  lg::Plan plan;
  status = lg::planInstall(*ledger, {dir.file("a.gsl")}, plan);
  ASSERT_TRUE(status.ok()) << varnel::describe(status);
  status = lg::apply(*ledger, plan);
  EXPECT_EQ(status.failure, varnel::Failure::LedgerUnusable);
  EXPECT_EQ(status.path, archive);
  EXPECT_EQ(varnel::describe(status), "the ledger was opened for reading only");
  ledger.reset();

  ASSERT_TRUE(vt::opensLedger(archive, lg::Access::Write, status)) << varnel::describe(status);
  vt::writeText(lg::ledgerFolder(archive) + "/ledger.json", "{\"version\": ");
  status = lg::Ledger::open(archive, lg::Access::Write, ledger);
  EXPECT_EQ(ledger, nullptr);
  EXPECT_EQ(status.failure, varnel::Failure::LedgerDamaged);
  EXPECT_EQ(status.subject, varnel::Subject::Archive);
  EXPECT_EQ(status.path, archive);
  EXPECT_EQ(varnel::describe(status).rfind("the ledger of '" + archive +
                                               "' cannot be read: 'ledger.json' is not a ledger "
                                               "this program can read. Nothing was changed",
                                           0),
            0u)
      << varnel::describe(status);
  EXPECT_TRUE(varnel::isFileProblem(status.failure));
  // Without the ledger's sentence, the archive is still named.
  status.reason.clear();
  EXPECT_NE(varnel::describe(status).find("'" + archive + "'"), std::string::npos);
}

TEST(Ledger, APlanIsAppliedOnlyOnTheLedgerItWasMadeOn) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = writeOverlap(dir, o);
  const Bytes stock = vt::readFile(archive);
  varnel::Status status;
  std::unique_ptr<lg::Ledger> ledger;
  status = lg::Ledger::open(archive, lg::Access::Write, ledger);
  lg::Plan first;
  status = lg::planInstall(*ledger, {dir.file("a.gsl")}, first);
  ASSERT_TRUE(status.ok());
  lg::Plan second;
  status = lg::planInstall(*ledger, {dir.file("b.gsl")}, second);
  ASSERT_TRUE(status.ok());
  // The dry run changed nothing.
  EXPECT_EQ(vt::readFile(archive), stock);
  const std::string told = lg::describe(first);
  status = lg::apply(*ledger, first);
  ASSERT_TRUE(status.ok());
  // Applied, it still says what it did.
  EXPECT_TRUE(first.changesArchive());
  EXPECT_EQ(lg::describe(first), told);
  status = lg::apply(*ledger, second);
  EXPECT_FALSE(status.ok());
  EXPECT_NE(varnel::describe(status).find("not made on this ledger"), std::string::npos);
  status = lg::apply(*ledger, first);
  EXPECT_FALSE(status.ok());  // once only
  // Nor on a ledger opened for reading.
  ledger.reset();
  std::unique_ptr<lg::Ledger> reading;
  status = lg::Ledger::open(archive, lg::Access::Read, reading);
  lg::Plan third;
  status = lg::planInstall(*reading, {dir.file("b.gsl")}, third);
  status = lg::apply(*reading, third);
  EXPECT_FALSE(status.ok());
  reading.reset();
  // A file that changes between the plan and its application: nothing is done.
  status = lg::Ledger::open(archive, lg::Access::Write, ledger);
  lg::Plan fourth;
  status = lg::planInstall(*ledger, {dir.file("b.gsl")}, fourth);
  ASSERT_TRUE(status.ok());
  const Bytes installedA = vt::readFile(archive);
  Areas b2 = o.b;
  b2["1b0000.gob"] = vt::patternBytes(17, 999);
  writeAddon(dir.file("b.gsl"), b2);
  status = lg::apply(*ledger, fourth);
  EXPECT_FALSE(status.ok());
  EXPECT_NE(varnel::describe(status).find("changed since the plan was made"), std::string::npos)
      << varnel::describe(status);
  EXPECT_EQ(vt::readFile(archive), installedA);
  EXPECT_EQ(ledgerFault(archive), "");
}

// The names in a ledger folder with their bytes.
std::map<std::string, Bytes> folderFiles(const std::string& folder) {
  std::map<std::string, Bytes> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    out[e.path().filename().string()] = vt::readFile(e.path().string());
  return out;
}

// A ledger whose files cannot be read is never made again over them: every
// write is refused with the ways on and nothing in the folder changes;
// repair sets the files aside, keeps them, and rebuilds the stock content
// under the add-ons from the old store, so that uninstalling them still
// gives back the stock areas.
TEST(Ledger, ADamagedLedgerIsNeverMadeAgainOverItsStore) {
  struct Case {
    const char* what;
    std::function<void(const std::string& folder)> damage;
    bool readable;   // a reader still sees the ledger as recorded
    bool stockBack;  // repair finds the old stock table and store
  };
  const auto stockTable = [](const std::string& folder) {
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().filename().string().rfind("stock-", 0) == 0) return e.path().string();
    return std::string();
  };
  const std::vector<Case> cases = {
      {"ledger.json removed",
       [](const std::string& f) { std::remove((f + "/ledger.json").c_str()); }, false, true},
      {"ledger.json cut short",
       [](const std::string& f) {
         std::string text = vt::readText(f + "/ledger.json");
         vt::writeText(f + "/ledger.json", text.substr(0, text.size() / 2));
       },
       false, true},
      {"the stock table removed", [&](const std::string& f) { std::remove(stockTable(f).c_str()); },
       false, false},
      {"the store overwritten", [](const std::string& f) { vt::writeText(f + "/store.gsl", "x"); },
       false, false},
      {"a journal that cannot be read",
       [](const std::string& f) { vt::writeText(f + "/journal.json", "{\"format\": "); }, true,
       true},
      // Whole, but what it expects of an area is no digest: whether the
      // operation got as far as the archive cannot be told from it.
      {"a journal expecting no digest",
       [](const std::string& f) {
         vt::writeText(f + "/journal.json",
                       "{\"addons\": [], \"expect\": {\"1da620.gob\": \"7F3A\"}, "
                       "\"format\": \"varnel install journal\", \"operation\": \"install "
                       "c.gsl\", \"stacks\": {}, \"version\": 1}\n");
       },
       true, true},
      // Whole and readable, and the archive is as it expects (it expects
      // nothing), but it lists a.gsl alone while b.gsl and c.gsl keep their
      // layers: finished, it would leave layers of no add-on.
      {"a journal that drops add-ons and keeps their layers",
       [](const std::string& f) {
         vt::writeText(f + "/journal.json",
                       "{\"addons\": [{\"adopted\": false, \"installed\": "
                       "\"2026-12-18T10:00:00Z\", \"name\": \"a.gsl\"}], \"expect\": {}, "
                       "\"format\": \"varnel install journal\", \"operation\": \"uninstall "
                       "b.gsl\", \"stacks\": {}, \"version\": 1}\n");
       },
       true, true},
      // It lists every add-on, but one of its stacks holds a.gsl twice:
      // uninstalling a.gsl would leave the other layer to nobody.
      {"a journal whose stack holds an add-on twice",
       [](const std::string& f) {
         std::string addons;
         for (const char* name : {"a.gsl", "b.gsl", "c.gsl"})
           addons += std::string(addons.empty() ? "" : ", ") +
                     "{\"adopted\": false, \"installed\": \"2026-12-18T10:00:00Z\", \"name\": \"" +
                     name + "\"}";
         std::string layers;
         for (const char* owner : {"null", "\"a.gsl\"", "\"a.gsl\""})
           layers += std::string(layers.empty() ? "" : ", ") + "{\"digest\": \"" +
                     std::string(64, owner[0] == 'n' ? 'c' : 'd') + "\", \"owner\": " + owner +
                     ", \"size\": 17}";
         vt::writeText(f + "/journal.json",
                       "{\"addons\": [" + addons +
                           "], \"expect\": {}, \"format\": \"varnel install journal\", "
                           "\"operation\": \"install c.gsl\", \"stacks\": {\"196638.gob\": "
                           "{\"layers\": [" +
                           layers + "]}}, \"version\": 1}\n");
       },
       true, true},
  };
  // The names first: a difference in them reads at a glance.
  const auto namesOf = [](const Areas& areas) {
    std::vector<std::string> names;
    for (const auto& [name, data] : areas) names.push_back(name);
    return names;
  };
  const Overlap o;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vt::TempDir dir;
    const std::string archive = writeOverlap(dir, o);
    writeAddon(dir.file("c.gsl"), o.c);
    // b over a over stock at 196638.gob: the store keeps the stock and
    // a.gsl's content there.
    for (const char* name : {"a.gsl", "b.gsl", "c.gsl"})
      ASSERT_TRUE(install(archive, {dir.file(name)}).ok) << name;
    const std::string folder = lg::ledgerFolder(archive);
    c.damage(folder);
    const auto files = folderFiles(folder);
    const Bytes before = vt::readFile(archive);

    for (const bool installing : {false, true}) {
      Outcome r =
          installing ? install(archive, {dir.file("c.gsl")}) : uninstall(archive, {"c.gsl"});
      EXPECT_FALSE(r.ok);
      for (const char* says : {"cannot be read", "'gsltool adopt'", "'gsltool repair'", "kept"})
        EXPECT_NE(r.error.find(says), std::string::npos) << r.error;
    }
    varnel::Status status;
    EXPECT_EQ(vt::opensLedger(archive, lg::Access::Read, status), c.readable)
        << varnel::describe(status);
    EXPECT_EQ(folderFiles(folder), files);
    EXPECT_EQ(vt::readFile(archive), before);

    lg::RepairReport report;
    status = lg::repair(archive, report);
    ASSERT_TRUE(status.ok()) << varnel::describe(status);
    // Every file of the damaged ledger is kept under its new name.
    std::map<std::string, Bytes> kept;
    for (const std::string& name : report.setAside) {
      ASSERT_EQ(name.rfind("damaged-", 0), 0u) << name;
      kept[name.substr(name.find('-', 8) + 1)] = vt::readFile(folder + "/" + name);
    }
    EXPECT_EQ(kept, files);
    // b.gsl and c.gsl are wholly in the archive; a.gsl has its own area
    // there and its 196638.gob under b.gsl's: all three were installed, in
    // that order, whatever is left of the old ledger.
    EXPECT_EQ(report.addons, (std::vector<std::string>{"a.gsl", "b.gsl", "c.gsl"}));
    EXPECT_TRUE(report.partly.empty());
    const auto says = [&](const std::string& start) {
      return std::any_of(report.notRebuilt.begin(), report.notRebuilt.end(),
                         [&](const std::string& s) { return s.rfind(start, 0) == 0; });
    };
    EXPECT_FALSE(says("a.gsl:"));
    EXPECT_EQ(ledgerFault(archive), "");
    ASSERT_TRUE(uninstall(archive, {"b.gsl", "c.gsl"}).ok);
    Areas expected = o.stock;
    expected["1a0000.gob"] = o.a.at("1a0000.gob");
    // a.gsl's layer under b.gsl comes back: its file holds it.
    expected["196638.gob"] = o.a.at("196638.gob");
    // Without the stock table or the store, what b.gsl replaced is unknown:
    // its areas leave the archive, and the report says so.
    if (!c.stockBack) {
      expected.erase("196601.gob");
      EXPECT_FALSE(report.notRebuilt.empty());
    }
    EXPECT_EQ(namesOf(areasOfFile(archive)), namesOf(expected));
    EXPECT_EQ(areasOfFile(archive), expected);
    ASSERT_TRUE(uninstall(archive, {"a.gsl"}).ok);
    expected = o.stock;
    if (!c.stockBack)
      for (const char* unknown : {"196638.gob", "196601.gob"}) expected.erase(unknown);
    EXPECT_EQ(namesOf(areasOfFile(archive)), namesOf(expected));
    EXPECT_EQ(areasOfFile(archive), expected);
  }
}

// An add-on that holds an area with the stock's own bytes, merged by hand
// after the ledger was made: when the manifest is lost, repair finds it
// installed and the stock content under it in the archive itself (the
// store never kept it), so uninstalling it leaves that area.
TEST(Ledger, RepairTakesStockContentTheArchiveStillHolds) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = writeOverlap(dir, o);
  Areas c = o.c;
  c["196605.gob"] = o.stock.at("196605.gob");
  writeAddon(dir.file("c.gsl"), c);
  varnel::Status status;
  ASSERT_TRUE(vt::opensLedger(archive, lg::Access::Write, status)) << varnel::describe(status);
  for (const char* area : {"1c0000.gob", "1c0001.gob"}) {
    vt::writeFile(dir.file("gob.gsl"), stockArchive({{area, c.at(area)}}));
    ASSERT_EQ(GSL_Merge(dir.file("gob.gsl").c_str(), archive.c_str()), 1);
  }
  std::remove(dir.file("gob.gsl").c_str());
  std::remove((lg::ledgerFolder(archive) + "/ledger.json").c_str());
  lg::RepairReport report;
  status = lg::repair(archive, report);
  ASSERT_TRUE(status.ok()) << varnel::describe(status);
  EXPECT_EQ(report.addons, std::vector<std::string>{"c.gsl"});
  for (const std::string& line : report.notRebuilt)
    EXPECT_EQ(line.find("unknown stock content"), std::string::npos) << line;
  ASSERT_TRUE(uninstall(archive, {"c.gsl"}).ok);
  EXPECT_EQ(vt::areasOf(vt::readFile(archive)), o.stock);
}

// With the manifest lost and nothing in the store, the stock table still
// tells the add-ons' areas from the stock content: a ledger made again over
// one that differs from the archive would take them for stock, so it is
// refused until repair, which finds the add-on again. One naming what the
// archive holds (a first opening cut short) is made again.
TEST(Ledger, ALostManifestBesideAStockTableOfOtherAreasIsDamage) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = writeOverlap(dir, o);
  const std::string manifest = lg::ledgerFolder(archive) + "/ledger.json";
  varnel::Status status;
  ASSERT_TRUE(vt::opensLedger(archive, lg::Access::Write, status)) << varnel::describe(status);
  std::remove(manifest.c_str());
  ASSERT_TRUE(vt::opensLedger(archive, lg::Access::Write, status)) << varnel::describe(status);

  // c.gsl adds areas only (the store stays empty); its author's next
  // version, beside the archive, changes one of them.
  writeAddon(dir.file("c.gsl"), o.c);
  ASSERT_TRUE(install(archive, {dir.file("c.gsl")}).ok);
  Areas c2 = o.c;
  c2["1c0000.gob"] = vt::patternBytes(56, 303);
  writeAddon(dir.file("c.gsl"), c2);
  std::remove(manifest.c_str());
  const Bytes before = vt::readFile(archive);
  const Outcome r = install(archive, {dir.file("a.gsl")});
  EXPECT_FALSE(r.ok);
  for (const char* says :
       {"stock table that differs from the archive in 2 areas", "'gsltool repair'"})
    EXPECT_NE(r.error.find(says), std::string::npos) << r.error;
  EXPECT_EQ(vt::readFile(archive), before);

  lg::RepairReport report;
  status = lg::repair(archive, report);
  ASSERT_TRUE(status.ok()) << varnel::describe(status);
  EXPECT_EQ(report.addons, std::vector<std::string>{"c.gsl"});
  ASSERT_TRUE(uninstall(archive, {"c.gsl"}).ok);
  Areas left = o.stock;
  left["1c0000.gob"] = o.c.at("1c0000.gob");  // another version's: not recorded as c.gsl's
  EXPECT_EQ(vt::areasOf(vt::readFile(archive)), left);
}

// An add-on the archive holds in part when its ledger is lost: one area
// there byte for byte, one overwritten by another program, one gone.
// Repair records it with the area it finds and names the other two, and
// takes no copy of the archive for an add-on; uninstalling it then takes out
// its area and leaves the others as they are.
TEST(Ledger, RepairRecordsAnAddonThatIsPartlyInTheArchive) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = writeOverlap(dir, o);
  const Areas a = {{"1a0000.gob", vt::patternBytes(64, 102)},
                   {"196601.gob", vt::patternBytes(33, 103)},
                   {"1a0001.gob", vt::patternBytes(12, 104)}};
  writeAddon(dir.file("a.gsl"), a);
  ASSERT_TRUE(install(archive, {dir.file("a.gsl")}).ok);
  // Another program writes over 196601.gob and takes 1a0001.gob out.
  Areas outside = areasOfFile(archive);
  outside["196601.gob"] = vt::patternBytes(70, 999);
  outside.erase("1a0001.gob");
  vt::writeFile(archive, stockArchive(outside));
  std::remove((lg::ledgerFolder(archive) + "/ledger.json").c_str());
  // Copies beside it are no add-ons: one of the stock archive as it was,
  // one of the archive as it is.
  vt::writeFile(dir.file("backup.gsl"), stockArchive(o.stock));
  vt::writeFile(dir.file("copy.gsl"), vt::readFile(archive));

  lg::RepairReport report;
  varnel::Status status;
  status = lg::repair(archive, report);
  ASSERT_TRUE(status.ok()) << varnel::describe(status);
  EXPECT_EQ(report.addons, std::vector<std::string>{"a.gsl"});
  EXPECT_EQ(report.partly, std::vector<std::string>{"a.gsl: 1 of 3 areas are in the archive; "
                                                    "recorded as installed with those"});
  const std::vector<std::string> named = {
      "a.gsl: the archive holds other bytes in 196601.gob; not recorded as its (installing it "
      "again puts them back)",
      "a.gsl: 1a0001.gob is gone from the archive; not recorded as its (installing it again "
      "puts them back)"};
  for (const std::string& line : named)
    EXPECT_NE(std::find(report.notRebuilt.begin(), report.notRebuilt.end(), line),
              report.notRebuilt.end())
        << line;
  {
    std::unique_ptr<lg::Ledger> ledger;
    status = lg::Ledger::open(archive, lg::Access::Read, ledger);
    ASSERT_TRUE(ledger) << varnel::describe(status);
    EXPECT_TRUE(vt::differences(*ledger, status).empty());
    const auto st = lg::status(*ledger);
    ASSERT_EQ(st.size(), 1u);
    EXPECT_EQ(st[0].owned, 1u);
    EXPECT_EQ(st[0].file, lg::AddonStatus::File::Changed);  // Add puts the rest back
  }
  ASSERT_TRUE(uninstall(archive, {"a.gsl"}).ok);
  Areas expected = o.stock;
  expected["196601.gob"] = outside.at("196601.gob");
  EXPECT_EQ(areasOfFile(archive), expected);
  EXPECT_EQ(ledgerFault(archive), "");
}

#if !defined(_WIN32)
TEST(Ledger, ItsFilesTakeTheAccessOfTheArchive) {
  const Overlap o;
  for (unsigned mode : {0600u, 0640u, 0664u}) {
    SCOPED_TRACE(mode);
    vt::TempDir dir;
    const std::string archive = dir.file("cfs2.gsl");
    vt::writeFile(archive, stockArchive(o.stock));
    ASSERT_EQ(::chmod(archive.c_str(), mode), 0);
    writeAddon(dir.file("a.gsl"), o.a);
    ASSERT_TRUE(install(archive, {dir.file("a.gsl")}).ok);
    const std::string folder = lg::ledgerFolder(archive);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode | ((mode & 0444) >> 2));
    ASSERT_EQ(::stat(archive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
    // Only the ledger's own files, each with the archive's access; no
    // journal or new file is left.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      ASSERT_EQ(::stat(e.path().c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_mode & 0777, mode) << name;
      names.push_back(name.rfind("stock-", 0) == 0    ? "stock table"
                      : name.rfind("layout-", 0) == 0 ? "layout record"
                                                      : name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"layout record", "ledger.json", "stock table",
                                               "store.gsl"}));
  }
}
#endif

}  // namespace
