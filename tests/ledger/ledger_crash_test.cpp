// The ledger under failure: every file operation of an install and an
// uninstall failing in turn, and processes killed at random moments of
// both. Afterwards the archive is the one from before or after, the next
// operation brings the ledger into step with it, and every displaced area
// is still in the store.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform.h"
#include "support/ledger_model.h"
#include "support/test_support.h"
#include "varnel/ledger.h"

namespace {

namespace fs = std::filesystem;
namespace lg = varnel::ledger;
using varnel::platform::FaultKind;
using vt::Bytes;
using Areas = std::map<std::string, Bytes>;
using Folder = std::map<std::string, Bytes>;  // relative path -> bytes

Folder snapshot(const std::string& root) {
  Folder files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      files[fs::relative(e.path(), root).generic_string()] = vt::readFile(e.path().string());
  return files;
}

void restore(const std::string& root, const Folder& files) {
  for (const auto& e : fs::directory_iterator(root)) fs::remove_all(e.path());
  for (const auto& [name, bytes] : files) {
    fs::create_directories(fs::path(root + "/" + name).parent_path());
    vt::writeFile(root + "/" + name, bytes);
  }
}

bool runOp(const std::string& archive, bool install, const std::string& addon,
           std::string* message = nullptr) {
  varnel::Status status;
  std::unique_ptr<lg::Ledger> ledger;
  status = lg::Ledger::open(archive, lg::Access::Write, ledger);
  if (ledger) {
    lg::Plan plan;
    status = install ? lg::planInstall(*ledger, {addon}, plan)
                     : lg::planUninstall(*ledger, {addon}, plan);
    if (status) status = lg::apply(*ledger, plan);
  }
  if (message) *message = status ? "" : varnel::describe(status);
  return status.ok();
}

// "" when the archive holds the tops of the stacks, the store every layer
// below them, and the ledger folder nothing else.
std::string ledgerFault(const std::string& archive) {
  varnel::Status status;
  std::unique_ptr<lg::Ledger> ledger;
  status = lg::Ledger::open(archive, lg::Access::Read, ledger);
  if (!ledger) return "cannot open: " + varnel::describe(status);
  if (ledger->opened() != lg::Opened::AsItWas) return "an operation is still pending";
  auto differences = vt::differences(*ledger, status);
  if (!status) return varnel::describe(status);
  if (!differences.empty()) return "area " + differences.front().area + " differs";
  const std::string folder = lg::ledgerFolder(archive);
  const Areas store = vt::areasOf(vt::readFile(folder + "/store.gsl"));
  for (const auto& [area, stack] : ledger->state().stacks)
    for (std::size_t i = 0; i + 1 < stack.layers.size(); ++i)
      if (store.count(stack.layers[i].digest.hex().substr(0, 19)) == 0)
        return "the store lacks a layer of " + area;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    names.push_back(name.rfind("stock-", 0) == 0    ? "stock table"
                    : name.rfind("layout-", 0) == 0 ? "layout record"
                                                    : name);
  }
  std::sort(names.begin(), names.end());
  if (names !=
      std::vector<std::string>{"layout record", "ledger.json", "stock table", "store.gsl"}) {
    std::string all;
    for (const auto& n : names) all += " " + n;
    return "the ledger folder holds" + all;
  }
  return "";
}

// A stock archive, an add-on of which every third area replaces a stock
// one, and a second add-on over part of the first: the install displaces
// stock areas and the first add-on's, the uninstall restores both.
struct Scene {
  std::string root, archive, first, second;
  Folder stockOnly, installed, uninstalled;
  Areas stock;

  Scene(const std::string& folder, unsigned stockAreas, unsigned addonAreas, std::uint32_t size)
      : root(folder),
        archive(folder + "/cfs2.gsl"),
        first(folder + "/first.gsl"),
        second(folder + "/second.gsl") {
    std::vector<vt::Area> s, a, b;
    for (unsigned i = 0; i < stockAreas; ++i)
      s.push_back({vt::areaName(2 * i), vt::patternBytes(size + i * 37 % size, i)});
    for (unsigned j = 0; j < addonAreas; ++j) {
      const unsigned number = j % 3 == 0 ? 2 * (j * 2) : 2 * j + 1;
      a.push_back({vt::areaName(number), vt::patternBytes(size / 2 + j * 53 % size, 5000 + j)});
      if (j % 2 == 0) b.push_back({vt::areaName(number), vt::patternBytes(size / 3 + j, 9000 + j)});
    }
    for (const auto& area : s) stock[area.name] = area.data;
    vt::writeFile(archive, vt::buildArchive(s));
    vt::writeFile(first, vt::buildArchive(a));
    vt::writeFile(second, vt::buildArchive(b));
    EXPECT_TRUE(runOp(archive, true, second));  // makes the ledger too
    EXPECT_TRUE(runOp(archive, false, second));
    stockOnly = snapshot(root);
    EXPECT_TRUE(runOp(archive, true, first));
    EXPECT_TRUE(runOp(archive, true, second));
    installed = snapshot(root);
    EXPECT_TRUE(runOp(archive, false, first));
    uninstalled = snapshot(root);
    restore(root, stockOnly);
    EXPECT_TRUE(runOp(archive, true, first));
    beforeSecond = snapshot(root);
  }
  Folder beforeSecond;  // first installed, second not
};

// The archive left by an interrupted operation is the one from before or
// the one from after; the next open brings the ledger into step with it.
// Returns 0 for before, 1 for after, -1 on a fault (reported).
int checkAfterInterruption(const Scene& scene, const Folder& before, const Folder& after) {
  const Bytes now = vt::readFile(scene.archive);
  const bool isBefore = now == before.at("cfs2.gsl");
  const bool isAfter = now == after.at("cfs2.gsl");
  EXPECT_TRUE(isBefore || isAfter) << "the archive is neither the old one nor the new one";
  if (!isBefore && !isAfter) return -1;
  varnel::Status status;
  {
    std::unique_ptr<lg::Ledger> ledger;
    status = lg::Ledger::open(scene.archive, lg::Access::Write, ledger);
    EXPECT_TRUE(ledger) << varnel::describe(status);
    if (!ledger) return -1;
  }
  const std::string fault = ledgerFault(scene.archive);
  EXPECT_EQ(fault, "");
  if (!fault.empty()) return -1;
  // The manifest is the one from before or after, as the archive is.
  const Folder& expected = isBefore ? before : after;
  const Bytes manifest = vt::readFile(lg::ledgerFolder(scene.archive) + "/ledger.json");
  const std::string key = "cfs2.gsl.ledger/ledger.json";
  const std::string got(manifest.begin(), manifest.end());
  const std::string want(expected.at(key).begin(), expected.at(key).end());
  // Install times differ from run to run; the stacks do not.
  auto stacksOf = [](const std::string& text) { return text.substr(text.find("\"stacks\"")); };
  EXPECT_EQ(stacksOf(got), stacksOf(want));
  return isBefore ? 0 : 1;
}

struct FaultTestCase {
  const char* name;
  bool install;
};

class LedgerFaults : public ::testing::Test {
 protected:
  void TearDown() override { varnel::platform::clearFaults(); }
  vt::TempDir dir;
};

// For an install that displaces stock areas and another add-on's, and an
// uninstall that restores them: the first, second, ... file operation of
// each kind fails, until the operation runs without reaching it.
TEST_F(LedgerFaults, EveryFileOperationFailingLeavesBeforeOrAfterAndTheNextOperationRecovers) {
  Scene scene(dir.path(), 60, 30, 200);
  const FaultTestCase cases[] = {{"install", true}, {"uninstall", false}};
  std::map<std::string, int> figures;
  int injected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Folder& before = c.install ? scene.beforeSecond : scene.installed;
    restore(dir.path(), before);
    ASSERT_TRUE(runOp(scene.archive, c.install, c.install ? scene.second : "first.gsl"));
    const Folder after = snapshot(dir.path());
    for (FaultKind kind : {FaultKind::Open, FaultKind::Write, FaultKind::Sync, FaultKind::Rename,
                           FaultKind::Remove}) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " at " + std::to_string(n));
        ASSERT_LT(n, 200);
        restore(dir.path(), before);
        varnel::platform::injectFault(kind, n);
        std::string message;
        const bool ok =
            runOp(scene.archive, c.install, c.install ? scene.second : "first.gsl", &message);
        const bool fired = varnel::platform::faultCounter(kind) >= n;
        varnel::platform::clearFaults();
        if (!fired) {
          EXPECT_TRUE(ok) << message;
          break;
        }
        ++injected;
        const int side = checkAfterInterruption(scene, before, after);
        ASSERT_GE(side, 0);
        ++figures[std::string(c.name) + (side == 0 ? " left before" : " left after")];
        if (ok) {
          EXPECT_EQ(side, 1) << "success was reported, the archive is the old one";
        }
        // The operation, run again, ends where a clean run ends.
        if (side == 0) {
          ASSERT_TRUE(runOp(scene.archive, c.install, c.install ? scene.second : "first.gsl"));
        }
        EXPECT_EQ(vt::readFile(scene.archive), after.at("cfs2.gsl"));
        EXPECT_EQ(ledgerFault(scene.archive), "");
      }
    }
  }
  std::string text;
  for (const auto& [what, n] : figures) text += "; " + what + " " + std::to_string(n);
  std::printf("[ figures  ] ledger faults injected: %d%s\n", injected, text.c_str());
  EXPECT_GT(injected, 40);
}

// A write the system refuses is reported with the system's reason and the
// user's file, never with the new copy written beside it: every failing
// open, write, sync and rename of an install, for each reason.
TEST_F(LedgerFaults, AFailedWriteGivesTheSystemsReasonAndNoPartFile) {
  Scene scene(dir.path(), 60, 30, 200);
  const std::pair<varnel::platform::SystemError, const char*> reasons[] = {
      {varnel::platform::SystemError::NoSpace, "no space left on the device"},
      {varnel::platform::SystemError::PermissionDenied, "permission denied"},
      {varnel::platform::SystemError::Io, "I/O error"},
  };
  for (const auto& [reason, words] : reasons) {
    for (FaultKind kind : {FaultKind::Open, FaultKind::Write, FaultKind::Sync, FaultKind::Rename}) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(words) + ", kind " + std::to_string(static_cast<int>(kind)) +
                     " at " + std::to_string(n));
        ASSERT_LT(n, 200);
        restore(dir.path(), scene.beforeSecond);
        varnel::platform::injectFault(kind, n, reason);
        std::string message;
        const bool ok = runOp(scene.archive, true, scene.second, &message);
        const bool fired = varnel::platform::faultCounter(kind) >= n;
        varnel::platform::clearFaults();
        if (!fired) break;
        if (ok) continue;  // a failure the operation may survive (a hint, a clean-up)
        EXPECT_NE(message.find(words), std::string::npos) << message;
        EXPECT_EQ(message.find(".varnel-part"), std::string::npos) << message;
        // The archive (or a file of its ledger), or the add-on.
        EXPECT_TRUE(message.find("cfs2.gsl") != std::string::npos ||
                    message.find("second.gsl") != std::string::npos)
            << message;
        EXPECT_EQ(message.find("store lacks"), std::string::npos) << message;
      }
    }
  }
}

#if !defined(_WIN32)

using Clock = std::chrono::steady_clock;

long long microsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

pid_t startOp(const std::string& archive, bool install, const std::string& addon) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(runOp(archive, install, addon) ? 0 : 1);
  return pid;
}

// Child processes install an add-on of a few hundred areas into an archive
// of a few MiB, or uninstall it, and are killed at random moments, half of
// them once the operation's journal exists.
TEST(LedgerCrash, KilledAtRandomMomentsOfInstallAndUninstall) {
  vt::TempDir dir;
  Scene scene(dir.path(), 500, 200, 2000);
  const std::string journal = lg::ledgerFolder(scene.archive) + "/journal.json";
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  int killed = 0, rounds = 0, leftBefore = 0, leftAfter = 0;
  for (const bool install : {true, false}) {
    const Folder& before = install ? scene.beforeSecond : scene.installed;
    const std::string addon = install ? scene.second : "first.gsl";
    restore(dir.path(), before);
    const auto start = Clock::now();
    ASSERT_TRUE(runOp(scene.archive, install, addon));
    const long long whole = microsSince(start) * 3 / 2;
    const Folder after = snapshot(dir.path());
    std::uniform_int_distribution<long long> anyMoment(0, whole), shortly(0, whole / 4);
    for (int round = 0; round < 30; ++round, ++rounds) {
      SCOPED_TRACE(std::string(install ? "install" : "uninstall") + " round " +
                   std::to_string(round));
      restore(dir.path(), before);
      const pid_t pid = startOp(scene.archive, install, addon);
      ASSERT_GT(pid, 0);
      // Every other kill lands once the journal is written.
      const vt::Ending how =
          round % 2 == 1 ? vt::killAfter(pid, shortly(rng), [&] { return vt::fileExists(journal); })
                         : vt::killAfter(pid, anyMoment(rng));
      ASSERT_NE(how, vt::Ending::Failed);
      if (how == vt::Ending::Killed) ++killed;
      const int side = checkAfterInterruption(scene, before, after);
      ASSERT_GE(side, 0);
      (side == 0 ? leftBefore : leftAfter) += how == vt::Ending::Killed ? 1 : 0;
      if (side == 0) {
        ASSERT_TRUE(runOp(scene.archive, install, addon));
      }
      ASSERT_EQ(vt::readFile(scene.archive), after.at("cfs2.gsl"));
    }
  }
  // And from there, everything uninstalled gives the stock areas.
  restore(dir.path(), scene.installed);
  ASSERT_TRUE(runOp(scene.archive, false, "second.gsl"));
  ASSERT_TRUE(runOp(scene.archive, false, "first.gsl"));
  EXPECT_EQ(vt::areasOf(vt::readFile(scene.archive)), scene.stock);
  std::printf(
      "[ figures  ] ledger kills: %d rounds, %d killed (archive and ledger left before %d, after "
      "%d), all recovered\n",
      rounds, killed, leftBefore, leftAfter);
  EXPECT_GE(killed, 25);
}

#endif

}  // namespace
