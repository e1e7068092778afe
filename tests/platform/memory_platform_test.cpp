// The in-memory platform: what power loss keeps of files and names, the
// fault switch, links, part files of ended processes and locks; and the
// ledger's random sequences, many more of them than real files allow.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform.h"
#include "platform_memory.h"
#include "support/ledger_model.h"
#include "support/test_support.h"

namespace {

namespace vp = varnel::platform;
namespace mem = varnel::platform::memory;
using vt::Bytes;

class MemoryPlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    mem::reset();
    ASSERT_TRUE(mem::makeFolders("/d"));
  }
  void TearDown() override {
    vp::clearFaults();
    mem::reset();
  }
};

// Writes a file through the platform as the library does: a new file,
// written, maybe synced.
void create(const std::string& path, const std::string& text, bool sync) {
  auto f = vp::File::createNew(path, 0644);
  ASSERT_TRUE(f.has_value());
  ASSERT_TRUE(f->writeAll(text.data(), text.size()));
  if (sync) {
    ASSERT_TRUE(f->sync());
  }
}

std::string text(const std::string& path) {
  auto b = mem::readFile(path);
  return b ? std::string(b->begin(), b->end()) : "<none>";
}

TEST_F(MemoryPlatform, PowerLossKeepsWhatWasSyncedAndCommitted) {
  struct Case {
    const char* what;
    mem::Survival survival;
    const char* target;  // the file's contents afterwards
    const char* part;
  } cases[] = {
      {"nothing unsynced survives", mem::Survival::Nothing, "old", "<none>"},
      {"everything survives", mem::Survival::Everything, "new", "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mem::reset();
    ASSERT_TRUE(mem::makeFolders("/d"));
    ASSERT_TRUE(mem::writeFile("/d/t", vt::bytesOf("old")));
    mem::armPowerCut(2);  // right before the folder's sync of the replacement
    create("/d/t.part", "new", true);
    ASSERT_TRUE(vp::replaceFile("/d/t.part", "/d/t"));
    EXPECT_TRUE(mem::powerWentOff());
    EXPECT_EQ(text("/d/t"), "new");  // the process itself saw it
    mem::powerCut(c.survival);
    EXPECT_EQ(text("/d/t"), c.target);
    EXPECT_EQ(text("/d/t.part"), c.part);
  }
  // A synced file whose name was never committed is lost with its name; a
  // committed name keeps only the synced bytes.
  mem::reset();
  ASSERT_TRUE(mem::makeFolders("/d"));
  ASSERT_TRUE(mem::writeFile("/d/kept", vt::bytesOf("synced")));
  create("/d/new", "data", true);
  {
    auto f = vp::File::createWrite("/d/kept");
    ASSERT_TRUE(f && f->writeAll("unsynced", 8));
  }
  mem::powerCut(mem::Survival::Nothing);
  EXPECT_EQ(text("/d/new"), "<none>");
  EXPECT_EQ(text("/d/kept"), "synced");
}

TEST_F(MemoryPlatform, ChangesOfNamesSurviveInTheOrderMade) {
  // Creations that no folder sync committed: kept in order or not at all.
  int kinds[4] = {0, 0, 0, 0};
  for (unsigned seed = 0; seed < 60; ++seed) {
    mem::reset();
    ASSERT_TRUE(mem::makeFolders("/d"));
    for (const char* name : {"/d/x", "/d/y", "/d/z"}) create(name, "v", true);
    mem::powerCut(mem::Survival::Some, seed);
    const bool x = mem::exists("/d/x"), y = mem::exists("/d/y"), z = mem::exists("/d/z");
    EXPECT_TRUE((!y || x) && (!z || y)) << seed;
    ++kinds[x + y + z];
  }
  // Every prefix happens for some seed.
  for (int k : kinds) EXPECT_GT(k, 0);
}

TEST_F(MemoryPlatform, TheFaultSwitchFailsTheNthOperation) {
  ASSERT_TRUE(mem::writeFile("/d/t", vt::bytesOf("old")));
  create("/d/p", "new", true);
  vp::injectFault(vp::FaultKind::Rename, 1);
  EXPECT_FALSE(vp::replaceFile("/d/p", "/d/t"));
  EXPECT_EQ(text("/d/t"), "old");
  EXPECT_TRUE(vp::replaceFile("/d/p", "/d/t"));
  EXPECT_EQ(text("/d/t"), "new");
  vp::injectFault(vp::FaultKind::Open, 1);
  EXPECT_FALSE(vp::File::openRead("/d/t").has_value());
  vp::injectFault(vp::FaultKind::Write, 1);
  auto f = vp::File::createWrite("/d/w");
  ASSERT_TRUE(f.has_value());
  EXPECT_FALSE(f->writeAll("x", 1));
  EXPECT_EQ(vp::faultCounter(vp::FaultKind::Write), 1);
}

TEST_F(MemoryPlatform, LinksAreFollowedAndReplacedThroughTheirTarget) {
  ASSERT_TRUE(mem::makeFolders("/d/real"));
  ASSERT_TRUE(mem::writeFile("/d/real/a.gsl", vt::bytesOf("old")));
  ASSERT_TRUE(mem::makeLink("/d/a.gsl", "real/a.gsl"));
  EXPECT_EQ(vp::resolveLink("/d/a.gsl"), "/d/real/a.gsl");
  EXPECT_TRUE(vp::isRegularFile("/d/a.gsl"));
  EXPECT_TRUE(vp::sameFile("/d/a.gsl", "/d/real/a.gsl"));
  create("/d/real/a.gsl.part", "new", true);
  ASSERT_TRUE(vp::replaceFile("/d/real/a.gsl.part", vp::resolveLink("/d/a.gsl")));
  EXPECT_EQ(text("/d/a.gsl"), "new");
  // Removing the name removes the link, not its target.
  EXPECT_TRUE(vp::removeFile("/d/a.gsl"));
  EXPECT_EQ(text("/d/real/a.gsl"), "new");
}

TEST_F(MemoryPlatform, PartFilesOfEndedProcessesAreSweptAndLocksHeldOnce) {
  ASSERT_TRUE(mem::writeFile("/d/t.gsl", vt::bytesOf("t")));
  ASSERT_TRUE(mem::writeFile("/d/t.gsl.77-1.varnel-part", {1}));
  ASSERT_TRUE(mem::writeFile("/d/t.gsl.78-1.varnel-part", {1}));
  const std::string own = vp::partFileFor("/d/t.gsl");
  ASSERT_TRUE(mem::writeFile(own, {1}));
  mem::setProcessAlive(78, true);
  vp::removeStaleParts("/d/t.gsl");
  EXPECT_EQ(mem::names("/d"),
            (std::vector<std::string>{"t.gsl", own.substr(3), "t.gsl.78-1.varnel-part"}));
  mem::setProcessAlive(78, false);
  vp::removeStaleParts("/d/t.gsl", true);
  EXPECT_EQ(mem::names("/d"), std::vector<std::string>{"t.gsl"});

  // Only names with the part ending are looked at; a folder so named stays.
  ASSERT_TRUE(mem::makeFolders("/d/t.gsl.79-1.varnel-part"));
  ASSERT_TRUE(mem::writeFile("/d/t.gsl.varnel-part.bak", {1}));
  std::vector<std::string> listed;
  for (const auto& e : vp::listFolderEnding("/d", ".varnel-part"))
    listed.push_back(e.name + (e.isDirectory ? "/" : ""));
  EXPECT_EQ(listed, std::vector<std::string>{"t.gsl.79-1.varnel-part/"});
  vp::removeStaleParts("/d/t.gsl", true);
  EXPECT_EQ(mem::names("/d"),
            (std::vector<std::string>{"t.gsl", "t.gsl.79-1.varnel-part", "t.gsl.varnel-part.bak"}));

  vp::InterProcessLock first, second;
  EXPECT_TRUE(first.lock("/d/t.gsl.lock", "/d/t.gsl"));
  EXPECT_FALSE(second.lock("/d/t.gsl.lock"));
  first.unlock();
  EXPECT_TRUE(second.lock("/d/t.gsl.lock"));
  second.unlock();
}

// A lock held by another handle is tried again in short sleeps: until the
// deadline, until the caller's word stops it, or until the holder lets go.
TEST(MemoryLock, AHeldLockIsWaitedForAsTheCallerSays) {
  using Clock = std::chrono::steady_clock;
  mem::reset();
  ASSERT_TRUE(mem::makeFolders("/d"));
  vp::InterProcessLock first, second;
  ASSERT_TRUE(first.lock("/d/x.lock"));
  EXPECT_EQ(second.tryLock("/d/x.lock"), vp::LockAttempt::Busy);
  EXPECT_EQ(second.tryLock("/d"), vp::LockAttempt::Failed);  // a folder

  int calls = 0;
  vp::LockWait wait;
  wait.deadline = Clock::now() + std::chrono::milliseconds(800);
  wait.waiting = [&] { return ++calls > 0; };
  const auto start = Clock::now();
  EXPECT_EQ(second.lock("/d/x.lock", {}, wait), vp::LockAttempt::Busy);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(800));
  EXPECT_GE(calls, 1);  // from half a second on

  wait.deadline.reset();
  wait.waiting = [&] { return false; };
  EXPECT_EQ(second.lock("/d/x.lock", {}, wait), vp::LockAttempt::Busy);

  calls = 0;
  wait.waiting = [&] { return ++calls > 0; };
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    first.unlock();
  });
  EXPECT_EQ(second.lock("/d/x.lock", {}, wait), vp::LockAttempt::Locked);
  holder.join();
  EXPECT_GE(calls, 1);
  EXPECT_EQ(first.tryLock("/d/x.lock"), vp::LockAttempt::Busy);
  second.unlock();
  EXPECT_EQ(first.tryLock("/d/x.lock"), vp::LockAttempt::Locked);
  first.unlock();
  mem::reset();
}

// Archive locks nest within a process and each holds its own archive's lock
// file: taken, taken again, let go in any order and taken again for another
// archive, the lock files held are exactly those of the archives still
// locked.
TEST_F(MemoryPlatform, ArchiveLocksHoldTheLockFilesOfTheArchivesStillLocked) {
  for (const char* name : {"/d/a.gsl", "/d/b.gsl", "/d/c.gsl"}) create(name, "x", true);
  // Whether another holder finds the lock file of `archive` taken.
  auto taken = [](const std::string& archive) {
    vp::InterProcessLock probe;
    const vp::LockAttempt got = probe.tryLock(archive + ".lock");
    probe.unlock();
    return got == vp::LockAttempt::Busy;
  };
  using Held = std::vector<bool>;  // a, b, c
  auto held = [&] { return Held{taken("/d/a.gsl"), taken("/d/b.gsl"), taken("/d/c.gsl")}; };
  using Result = vp::ArchiveLock::Result;

  vp::ArchiveLock a1, a2, b, c, a3;
  ASSERT_EQ(a1.lock("/d/a.gsl"), Result::Locked);
  ASSERT_EQ(a2.lock("/d/a.gsl"), Result::Locked);  // nested: no wait
  ASSERT_EQ(b.lock("/d/b.gsl"), Result::Locked);
  EXPECT_EQ(held(), (Held{true, true, false}));
  a1.unlock();
  EXPECT_EQ(held(), (Held{true, true, false})) << "a is still held once";
  a2.unlock();
  EXPECT_EQ(held(), (Held{false, true, false}));
  ASSERT_EQ(c.lock("/d/c.gsl"), Result::Locked);  // where a's lock was
  EXPECT_EQ(held(), (Held{false, true, true}));
  ASSERT_EQ(a3.lock("/d/a.gsl"), Result::Locked);
  b.unlock();
  EXPECT_EQ(held(), (Held{true, false, true}));
  EXPECT_EQ(c.lock("/d/none.gsl"), Result::NoArchive);  // lets go of c first
  EXPECT_EQ(held(), (Held{true, false, false}));
  a3.unlock();
  EXPECT_EQ(held(), (Held{false, false, false}));
}

// Ten times the steps of the test on real files and more, in less time.
TEST(LedgerInMemory, RandomSequencesKeepTheArchiveAtTheTopsOfTheStacks) {
  mem::reset();
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  int steps = 0;
  const auto start = std::chrono::steady_clock::now();
  vt::randomLedgerSequences(rng, 60, 25, false, steps);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // Set beside the real-file round's figure, this shows the rates' ratio.
  std::printf(
      "[ figures  ] property test in memory: %d random steps over 60 stock archives in %.2f s "
      "(%.0f a second)\n",
      steps, took.count(), steps / took.count());
  mem::reset();
}

}  // namespace
