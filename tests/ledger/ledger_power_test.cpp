// Power loss at every sync point of the ledger's writers (install,
// uninstall, adoption) and of a merge into an archive that has a ledger, on
// the in-memory platform: only what was synced survives, and unsynced
// writes and renames survive in part or not at all. The archive and its
// ledger must then open to the state before or after the operation, with
// nothing lost.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform_memory.h"
#include "support/ledger_model.h"
#include "support/test_support.h"
#include "varnel/ledger.h"
#include "varnel/varnel.h"

namespace {

namespace lg = varnel::ledger;
namespace mem = varnel::platform::memory;
using vt::Areas;
using vt::Bytes;

const std::string kArchive = "/p/cfs2.gsl";

// Stock areas and three add-ons that share names with them and each other.
const Areas& stock() {
  static const Areas areas = [] {
    Areas a;
    for (unsigned i = 0; i < 5; ++i) a[vt::areaName(0x196630 + i)] = vt::patternBytes(30 + i, i);
    a["196638.gob"] = vt::patternBytes(200, 77);
    return a;
  }();
  return areas;
}
const Areas kA = {{"196638.gob", vt::patternBytes(120, 101)},
                  {"1a0000.gob", vt::patternBytes(64, 102)}};
const Areas kB = {{"196638.gob", vt::patternBytes(90, 201)},
                  {"196631.gob", vt::patternBytes(33, 202)}};
const Areas kC = {{"196632.gob", vt::patternBytes(45, 301)},
                  {"1c0000.gob", vt::patternBytes(7, 302)}};

// What the test compares before and after an operation.
struct Snapshot {
  Bytes archive;
  std::vector<std::string> addons;
  std::vector<std::string> differences;
};

Snapshot snapshot() {
  Snapshot s;
  s.archive = vt::readFile(kArchive);
  varnel::Status status;
  std::unique_ptr<lg::Ledger> book;
  status = lg::Ledger::open(kArchive, lg::Access::Read, book);
  if (!book) return s;
  for (const auto& a : book->state().addons) s.addons.push_back(a.name);
  for (const auto& d : vt::differences(*book, status)) s.differences.push_back(d.area);
  return s;
}

// "" when the store holds every layer below a top.
std::string storeFault() {
  varnel::Status status;
  std::unique_ptr<lg::Ledger> book;
  status = lg::Ledger::open(kArchive, lg::Access::Read, book);
  if (!book) return "cannot open: " + varnel::describe(status);
  const Areas store = vt::areasOfFile(lg::ledgerFolder(kArchive) + "/store.gsl");
  for (const auto& [area, stack] : book->state().stacks)
    for (std::size_t i = 0; i + 1 < stack.layers.size(); ++i)
      if (store.count(stack.layers[i].digest.hex().substr(0, 19)) == 0)
        return "the store lacks a layer of " + area;
  return "";
}

struct Operation {
  const char* name;
  std::function<void()> before;  // the state it starts from, after a.gsl's install
  std::function<void()> run;
  bool changesArchive;  // else the archive must stay as it was
};

void start(const Operation& op) {
  mem::reset();
  ASSERT_TRUE(mem::makeFolders("/p"));
  vt::writeFile(kArchive, vt::stockArchive(stock()));
  vt::writeAddon("/p/a.gsl", kA);
  vt::writeAddon("/p/b.gsl", kB);
  vt::writeAddon("/p/c.gsl", kC);
  ASSERT_TRUE(vt::ledgerRun(kArchive, true, {"/p/a.gsl"}).ok);
  if (op.before) op.before();
}

const std::vector<Operation>& operations() {
  static const std::vector<Operation> ops = {
      {"install", nullptr,
       [] {
         vt::ledgerRun(kArchive, true, {"/p/b.gsl", "/p/c.gsl"});
       },
       true},
      {"uninstall", [] { ASSERT_TRUE(vt::ledgerRun(kArchive, true, {"/p/b.gsl"}).ok); },
       [] { vt::ledgerRun(kArchive, false, {"a.gsl"}); }, true},
      {"adopt", [] { ASSERT_GT(GSL_Merge("/p/c.gsl", kArchive.c_str()), 0); },
       [] {
         std::unique_ptr<lg::Ledger> book;
         if (lg::Ledger::open(kArchive, lg::Access::Write, book)) (void)lg::adopt(*book);
       },
       false},
      {"merge", nullptr, [] { GSL_Merge("/p/b.gsl", kArchive.c_str()); }, true},
  };
  return ops;
}

TEST(LedgerPowerLoss, EverySyncPointOpensToTheStateBeforeOrAfter) {
  ::setenv("TEMP", "/tmp", 1);
  int points = 0, cuts = 0;
  for (const Operation& op : operations()) {
    SCOPED_TRACE(op.name);
    start(op);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const Snapshot before = snapshot();
    mem::armPowerCut(0);
    op.run();
    const int syncs = mem::syncPoints();
    const Snapshot after = snapshot();
    ASSERT_GT(syncs, 0);
    if (op.changesArchive) {
      ASSERT_NE(after.archive, before.archive);
    }
    points += syncs;
    int befores = 0, afters = 0;
    for (int at = 1; at <= syncs; ++at) {
      for (unsigned way = 0; way < 5; ++way) {
        SCOPED_TRACE("power cut before sync point " + std::to_string(at) + " of " +
                     std::to_string(syncs) + ", way " + std::to_string(way));
        start(op);
        mem::armPowerCut(at);
        op.run();
        ASSERT_TRUE(mem::powerWentOff());
        const mem::Survival survival = way == 0   ? mem::Survival::Nothing
                                       : way == 1 ? mem::Survival::Everything
                                                  : mem::Survival::Some;
        mem::powerCut(survival, way * 7919 + static_cast<unsigned>(at));
        ++cuts;

        // Whatever opens the archive next finishes or undoes the operation.
        {
          varnel::Status status;
          std::unique_ptr<lg::Ledger> book;
          status = lg::Ledger::open(kArchive, lg::Access::Write, book);
          ASSERT_TRUE(book) << varnel::describe(status);
        }
        const Snapshot now = snapshot();
        const bool isBefore = now.archive == before.archive;
        const bool isAfter = now.archive == after.archive;
        ASSERT_TRUE(isBefore || isAfter) << "the archive is neither as before nor as after";
        befores += isBefore;
        afters += isAfter && !isBefore;
        // The ledger goes with the archive (an adoption leaves the archive
        // as it was either way).
        if (op.changesArchive) {
          EXPECT_EQ(now.addons, isAfter ? after.addons : before.addons);
          EXPECT_EQ(now.differences, isAfter ? after.differences : before.differences);
        } else {
          EXPECT_TRUE((now.addons == before.addons && now.differences == before.differences) ||
                      (now.addons == after.addons && now.differences == after.differences));
        }
        EXPECT_EQ(storeFault(), "");
        // Nothing lost: every add-on still comes out again, back to the
        // stock areas (and what the outside edits put there).
        if (now.differences.empty()) {
          for (const auto& name : now.addons)
            ASSERT_TRUE(vt::ledgerRun(kArchive, false, {name}).ok) << name;
          if (std::string(op.name) != "adopt") {
            EXPECT_EQ(vt::areasOfFile(kArchive), stock());
          }
        }
      }
    }
    // Cut early, the operation is undone; cut late with everything kept, it
    // is finished. (An adoption never changes the archive.)
    if (op.changesArchive) {
      EXPECT_GT(befores, 0);
      EXPECT_GT(afters, 0);
    }
  }
  std::printf("[ figures  ] power loss: %d sync points, %d cuts\n", points, cuts);
  mem::reset();
}

}  // namespace
