// Robustness: every file operation failing in turn under each export that
// writes an archive or an output, a merge into a large archive killed at
// random moments, and the console program and library calls of other
// processes editing one archive through one work folder at the same time.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform.h"
#include "records.h"
#include "support/test_support.h"
#include "varnel/status.h"
#include "varnel/varnel.h"

namespace {

using varnel::platform::FaultKind;
using vt::Bytes;
using Folder = std::map<std::string, Bytes>;

constexpr const char* kPartMark = ".varnel-part";

bool isPart(const std::string& name) {
  return name.size() > std::strlen(kPartMark) &&
         name.compare(name.size() - std::strlen(kPartMark), std::string::npos, kPartMark) == 0;
}

std::vector<std::string> fileNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// True when a new archive is being written (or was left) in the folder.
bool hasPart(const std::string& folder) {
  const auto names = fileNames(folder);
  return std::any_of(names.begin(), names.end(), isPart);
}

// The whole file in one read; the tests compare archives of several MiB.
Bytes readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  Bytes bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

bool isLock(const std::string& name) {
  return name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0;
}

// Every file of a folder with its bytes, but the lock files of archives,
// which edits create and never remove.
Folder snapshot(const std::string& folder) {
  Folder files;
  for (const auto& name : fileNames(folder))
    if (!isLock(name)) files[name] = readAll(folder + "/" + name);
  return files;
}

std::vector<std::string> lockNames(const std::string& folder) {
  std::vector<std::string> names = fileNames(folder);
  names.erase(std::remove_if(names.begin(), names.end(), [](auto& n) { return !isLock(n); }),
              names.end());
  return names;
}

// Makes a folder hold exactly `files`.
void restore(const std::string& folder, const Folder& files) {
  for (const auto& name : fileNames(folder))
    if (files.count(name) == 0) std::filesystem::remove_all(folder + "/" + name);
  for (const auto& [name, bytes] : files) vt::writeFile(folder + "/" + name, bytes);
}

using vt::PrivateWorkFolder;

#if !defined(_WIN32)  // used by the POSIX-only tests below
// "" when an archive holds exactly the expected areas, else the first
// difference, named (the areas themselves are too large to print).
std::string areaDifference(const Bytes& archive, const std::map<std::string, Bytes>& expected) {
  const auto got = vt::areasOf(archive);
  for (const auto& [name, data] : expected) {
    auto it = got.find(name);
    if (it == got.end()) return "missing " + name;
    if (it->second != data) return "other data in " + name;
  }
  for (const auto& entry : got)
    if (expected.count(entry.first) == 0) return "unexpected " + entry.first;
  return "";
}
#endif

Bytes emptyArea() {
  return Bytes(varnel::kEmptyArea.begin(), varnel::kEmptyArea.end());
}

const char* kindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::Open:
      return "open";
    case FaultKind::Write:
      return "write";
    case FaultKind::Sync:
      return "sync";
    case FaultKind::Rename:
      return "rename";
    case FaultKind::Remove:
      return "remove";
    default:
      return "?";
  }
}

// ------------------------------------------------------------ fault table

// Paths inside the folder of one fault run.
struct Paths {
  std::string root;
  std::string operator()(const char* name) const { return root + "/" + name; }
};

struct FaultCase {
  const char* name;
  const char* changed;  // the archive or output that the operation writes
  bool output;          // an output may be left empty; an archive never
  int (*run)(const Paths& p);
};

char gTitle[] = "Bridges of the bay";
char gLayer[] = "Scenery\\bay";

const FaultCase kFaultCases[] = {
    {"GSL_RemGob", "a.gsl", false,
     [](const Paths& p) { return GSL_RemGob("00a0b2.gob", p("a.gsl").c_str()); }},
    {"GSL_Split_List", "a.gsl", false,
     [](const Paths& p) {
       std::string list = p("names.lst"), gsl = p("a.gsl");
       return GSL_Split_List(list.data(), gsl.data());
     }},
    {"GSL_Insert_Layout", "a.gsl", false,
     [](const Paths& p) { return GSL_Insert_Layout(p("a.gsl").c_str(), p("tokyo.lay").c_str()); }},
    {"GSL_Extract_List", "out.gsl", true,
     [](const Paths& p) {
       return GSL_Extract_List(p("names.lst").c_str(), p("a.gsl").c_str(), p("out.gsl").c_str());
     }},
    {"GSL_GetGob", "out.gob", true,
     [](const Paths& p) {
       return GSL_GetGob("00a0b2.gob", p("a.gsl").c_str(), p("out.gob").c_str());
     }},
    {"GSL_Create_Empty_Gob", "out.gob", true,
     [](const Paths& p) { return GSL_Create_Empty_Gob("1da62c.gob", p("out.gob").c_str()); }},
    {"GSL_Gob2Lay", "out.lay", true,
     [](const Paths& p) { return GSL_Gob2Lay(p("bridge.gob").c_str(), p("out.lay").c_str()); }},
    {"GSL_Extract_Layout", "out.lay", true,
     [](const Paths& p) {
       return GSL_Extract_Layout("00a0b0.gob", p("a.gsl").c_str(), p("out.lay").c_str());
     }},
    {"GSL_Lay2Gob", "out.gob", true,
     [](const Paths& p) { return GSL_Lay2Gob(p("tokyo.lay").c_str(), p("out.gob").c_str()); }},
    {"GSL_Lays2Gob", "out.gob", true,
     [](const Paths& p) {
       return GSL_Lays2Gob(p("tokyo.lay").c_str(), p("south.lay").c_str(), p("out.gob").c_str());
     }},
    {"GSL_Merge_Gobs", "out.gob", true,
     [](const Paths& p) {
       std::string out = p("out.gob"), first = p("bridge.gob"), second = p("south.gob");
       return GSL_Merge_Gobs(out.data(), first.data(), second.data());
     }},
    {"GSL_Merge_Layouts", "out.lay", true,
     [](const Paths& p) {
       return GSL_Merge_Layouts(p("tokyo.lay").c_str(), p("south.lay").c_str(),
                                p("out.lay").c_str());
     }},
    {"GSL_Lay2Mis", "out.mis", true,
     [](const Paths& p) {
       std::string layout = p("tokyo.lay"), mission = p("out.mis");
       return GSL_Lay2Mis(layout.data(), mission.data(), gTitle);
     }},
    {"GSL_Extract_Mission", "out.mis", true,
     [](const Paths& p) {
       return GSL_Extract_Mission("00a0b0.gob", p("a.gsl").c_str(), p("out.mis").c_str(), gTitle);
     }},
    {"GSL_Extract_Mission_Head", "out.mis", true,
     [](const Paths& p) {
       return GSL_Extract_Mission_Head("00a0b0.gob", p("a.gsl").c_str(), p("out.mis").c_str(),
                                       gTitle, gLayer);
     }},
};

// The folder every fault run starts from: an archive whose areas are real
// object records and one large block, layouts, gobs, a list, and an old
// output of every kind, which a failed run must leave old or empty.
Folder faultFolder() {
  const std::string tokyo = "V1.0,N35 0.0300,E139 0.0600\nA,-91.2,-55.6,90.0\nB,91.2,55.6,-90.0\n";
  const std::string south =
      "V1.0,S33 54.0000,W157 48.0000\r\nhangar,100.0,-50.0,270\r\ntower,0.5,20,45.5\r\n";
  Folder f;
  f["a.gsl"] = vt::buildArchive({{"1da62c.gob", vt::patternBytes(70, 1)},
                                 {"00a0b2.gob", vt::patternBytes(200000, 2)},
                                 {"00a0b0.gob", emptyArea()},
                                 {"e346b8.gob", emptyArea()}});
  f["bridge.gob"] = vt::buildGob("2baffe.gob", emptyArea());
  f["south.gob"] = vt::buildGob("e346b8.gob", emptyArea());
  f["tokyo.lay"] = vt::bytesOf(tokyo);
  f["south.lay"] = vt::bytesOf(south);
  f["names.lst"] = vt::bytesOf("00a0b2.gob\n1da62c.gob\n");
  for (const char* out : {"out.gsl", "out.gob", "out.lay", "out.mis"})
    f[out] = vt::bytesOf(std::string("old ") + out);
  return f;
}

class Faults : public ::testing::Test {
 protected:
  void TearDown() override { varnel::platform::clearFaults(); }
  vt::TempDir dir;
  PrivateWorkFolder work;
};

// For every export that writes, and each kind of file operation, the first,
// second, ... operation of that kind fails until the export runs without
// reaching it. A failed open, write, sync or rename makes the export return
// 0 and leaves every file as it was (an output possibly emptied, as a
// failed extraction leaves it), with no new file beside it. A failed
// removal is cleanup only: the result and the files are those of a run
// without faults, and the work file left over is gone after the next run.
TEST_F(Faults, EveryExportLeavesItsFilesIntactWhenAnyFileOperationFails) {
  const Folder before = faultFolder();
  const Paths paths{dir.path()};
  const std::vector<std::string> clean = {"varnel.lock"};
  int injected = 0;
  std::map<std::string, int> byKind;
  for (const FaultCase& c : kFaultCases) {
    SCOPED_TRACE(c.name);
    restore(dir.path(), before);
    varnel::platform::clearFaults();
    const int expected = c.run(paths);
    const Folder after = snapshot(dir.path());
    ASSERT_NE(after.at(c.changed), before.at(c.changed)) << "the run changes nothing";
    ASSERT_EQ(work.names(), clean);
    // An archive edited in place is locked beside it; outputs are not.
    EXPECT_EQ(lockNames(dir.path()),
              c.output ? std::vector<std::string>{}
                       : std::vector<std::string>{c.changed + std::string(".lock")});
    bool clearedSeen = false;

    for (FaultKind kind : {FaultKind::Open, FaultKind::Write, FaultKind::Sync, FaultKind::Rename,
                           FaultKind::Remove}) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(kindName(kind)) + " " + std::to_string(n));
        ASSERT_LT(n, 100);
        restore(dir.path(), before);
        varnel::platform::injectFault(kind, n);
        const int result = c.run(paths);
        const bool fired = varnel::platform::faultCounter(kind) >= n;
        varnel::platform::clearFaults();
        const Folder now = snapshot(dir.path());
        if (!fired || kind == FaultKind::Remove) {
          EXPECT_EQ(result, expected);
          EXPECT_TRUE(now == after);
        } else {
          EXPECT_EQ(result, 0);
          ASSERT_EQ(now.size(), before.size()) << "a file was left beside the others";
          for (const auto& [name, bytes] : before) {
            const Bytes& got = now.at(name);
            const bool emptied = c.output && name == c.changed && got.empty();
            EXPECT_TRUE(got == bytes || emptied) << name << " is neither old nor empty";
          }
        }
        std::vector<std::string> left = work.names();
        for (const auto& name : left) EXPECT_FALSE(isPart(name)) << name;
        if (kind != FaultKind::Remove) {
          EXPECT_EQ(left, clean);
        }
        if (!fired) break;
        ++injected;
        ++byKind[kindName(kind)];
        if (kind == FaultKind::Remove && left != clean && !clearedSeen) {
          // What the failed removal left, the next run clears away.
          clearedSeen = true;
          restore(dir.path(), before);
          EXPECT_EQ(c.run(paths), expected);
          EXPECT_EQ(work.names(), clean);
        }
      }
    }
  }
  std::string kinds;
  for (const auto& [kind, n] : byKind) kinds += " " + kind + " " + std::to_string(n);
  std::printf("[ figures  ] faults injected: %d over %zu exports (%s )\n", injected,
              std::size(kFaultCases), kinds.c_str());
  EXPECT_GT(injected, 5 * static_cast<int>(std::size(kFaultCases)));
}

// A write the system refuses is described with the system's reason and a
// file of the user's, never with the new copy written beside it: every
// failing open, write, sync and rename of each export, for each reason.
// The exports' results stay those of any failure.
TEST_F(Faults, AFailedWriteGivesTheSystemsReasonAndNoPartFile) {
  const Folder before = faultFolder();
  const Paths paths{dir.path()};
  const std::pair<varnel::platform::SystemError, const char*> reasons[] = {
      {varnel::platform::SystemError::NoSpace, "no space left on the device"},
      {varnel::platform::SystemError::PermissionDenied, "permission denied"},
      {varnel::platform::SystemError::Io, "I/O error"},
  };
  for (const FaultCase& c : kFaultCases) {
    for (const auto& [reason, words] : reasons) {
      for (FaultKind kind :
           {FaultKind::Open, FaultKind::Write, FaultKind::Sync, FaultKind::Rename}) {
        for (int n = 1;; ++n) {
          SCOPED_TRACE(std::string(c.name) + ", " + words + ", " + kindName(kind) + " " +
                       std::to_string(n));
          ASSERT_LT(n, 100);
          restore(dir.path(), before);
          varnel::platform::injectFault(kind, n, reason);
          const int result = c.run(paths);
          const bool fired = varnel::platform::faultCounter(kind) >= n;
          varnel::platform::clearFaults();
          if (!fired) break;
          EXPECT_EQ(result, 0);
          const std::string message = varnel::describe(varnel::lastStatus());
          EXPECT_NE(message.find(words), std::string::npos) << message;
          EXPECT_EQ(message.find(kPartMark), std::string::npos) << message;
          // The archive or output written, or an input read, named as the
          // caller named it; or the work file in TEMP whose disk is full.
          const bool namesWorkFile = message.find("'" + work.path()) != std::string::npos &&
                                     message.find("tarnix") != std::string::npos;
          EXPECT_TRUE(message.find("'" + dir.path() + "/") != std::string::npos || namesWorkFile)
              << message;
        }
      }
    }
  }
}

// A new archive whose write failed and whose removal failed as well stays
// beside the target; it is never taken for the archive, and the next
// operation on the archive clears it away.
TEST_F(Faults, ANewFileThatCouldNotBeRemovedIsClearedByTheNextOperation) {
  const Folder before = faultFolder();
  restore(dir.path(), before);
  const std::string gsl = dir.file("a.gsl");
  varnel::platform::injectFault(FaultKind::Write, 1);
  varnel::platform::injectFault(FaultKind::Remove, 1);
  EXPECT_EQ(GSL_RemGob("00a0b2.gob", gsl.c_str()), 0);
  varnel::platform::clearFaults();
  EXPECT_TRUE(hasPart(dir.path()));
  EXPECT_TRUE(readAll(gsl) == before.at("a.gsl"));

  EXPECT_EQ(GSL_GetGob("1da62c.gob", gsl.c_str(), dir.file("out.gob").c_str()), 1);
  EXPECT_EQ(vt::areasOf(readAll(dir.file("out.gob")))["1da62c.gob"], vt::patternBytes(70, 1));
  EXPECT_EQ(GSL_RemGob("00a0b2.gob", gsl.c_str()), 1);
  EXPECT_FALSE(hasPart(dir.path()));
  EXPECT_EQ(vt::invariantFault(readAll(gsl)), "");
  EXPECT_EQ(vt::areasOf(readAll(gsl)).count("00a0b2.gob"), 0u);
}

#if !defined(_WIN32)

// ------------------------------------------------------------ crash test

using Clock = std::chrono::steady_clock;

long long microsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

pid_t startMerge(const std::string& source, const std::string& target, int expected) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(GSL_Merge(source.c_str(), target.c_str()) == expected ? 0 : 1);
  return pid;
}

// A child process merges a few hundred areas into an archive of a few MiB
// and is killed at a random moment around the length of the operation.
// After every kill the archive is byte for byte the old one or the new one,
// and the next merge succeeds and clears what the dead process left beside
// the archive.
TEST(Crash, MergeKilledAtRandomMomentsLeavesTheOldArchiveOrTheNew) {
  vt::TempDir dir;
  PrivateWorkFolder work;
  const std::string target = dir.file("cfs2.gsl");
  const std::string addon = dir.file("addon.gsl");

  std::vector<vt::Area> oldAreas, addonAreas;
  for (unsigned i = 0; i < 500; ++i)
    oldAreas.push_back({vt::areaName(2 * i), vt::patternBytes(2000 + i * 37 % 8000, i)});
  for (unsigned j = 0; j < 200; ++j) {
    // Every third area replaces one of the archive's, the rest are new.
    const unsigned number = j % 3 == 0 ? 2 * (j * 2) : 2 * j + 1;
    addonAreas.push_back({vt::areaName(number), vt::patternBytes(500 + j * 53 % 8000, 5000 + j)});
  }
  const Bytes old = vt::buildArchive(oldAreas);
  ASSERT_GT(old.size(), 2u << 20);
  vt::writeFile(addon, vt::buildArchive(addonAreas));
  std::map<std::string, Bytes> expectedAreas;
  for (const auto& areas : {oldAreas, addonAreas})
    for (const auto& area : areas) expectedAreas[area.name] = area.data;

  // The new archive, and how long a merge in a child process runs before
  // its new archive appears beside the target and until it ends, to spread
  // the kills over both stretches.
  const int count = static_cast<int>(addonAreas.size());
  std::vector<long long> partTimes, endTimes;
  for (int i = 0; i < 3; ++i) {
    vt::writeFile(target, old);
    const auto start = Clock::now();
    const pid_t pid = startMerge(addon, target, count);
    long long partSeen = -1;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
      if (partSeen < 0 && hasPart(dir.path())) partSeen = microsSince(start);
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    endTimes.push_back(microsSince(start));
    partTimes.push_back(partSeen < 0 ? endTimes.back() : partSeen);
  }
  std::sort(partTimes.begin(), partTimes.end());
  std::sort(endTimes.begin(), endTimes.end());
  const long long whole = endTimes[1];
  const long long writing = std::max(1LL, endTimes[1] - partTimes[1]);
  const Bytes fresh = readAll(target);
  ASSERT_EQ(vt::invariantFault(fresh), "");
  ASSERT_EQ(areaDifference(fresh, expectedAreas), "");
  // What the merge after a kill gives when the killed one had finished.
  ASSERT_EQ(GSL_Merge(addon.c_str(), target.c_str()), count);
  const Bytes mergedTwice = readAll(target);
  ASSERT_EQ(vt::invariantFault(mergedTwice), "");
  ASSERT_EQ(areaDifference(mergedTwice, expectedAreas), "");

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<long long> anyMoment(0, whole), whileWriting(0, writing);
  int killed = 0, leftOld = 0, leftNew = 0, partsLeft = 0;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    vt::writeFile(target, old);
    const pid_t pid = startMerge(addon, target, count);
    ASSERT_GT(pid, 0);
    // Every other kill lands while the new archive is being written: once
    // its file appears beside the target.
    const vt::Ending how =
        round % 2 == 1 ? vt::killAfter(pid, whileWriting(rng), [&] { return hasPart(dir.path()); })
                       : vt::killAfter(pid, anyMoment(rng));
    ASSERT_NE(how, vt::Ending::Failed);
    if (how == vt::Ending::Killed) ++killed;

    const Bytes now = readAll(target);
    const bool isOld = now == old;
    ASSERT_TRUE(isOld || now == fresh) << "the archive is neither the old one nor the new one";
    (isOld ? leftOld : leftNew) += how == vt::Ending::Killed ? 1 : 0;
    partsLeft += hasPart(dir.path()) ? 1 : 0;

    ASSERT_EQ(GSL_Merge(addon.c_str(), target.c_str()), count);
    EXPECT_EQ(fileNames(dir.path()),
              (std::vector<std::string>{"addon.gsl", "cfs2.gsl", "cfs2.gsl.lock"}));
    ASSERT_TRUE(readAll(target) == (isOld ? fresh : mergedTwice));
  }
  std::printf(
      "[ figures  ] kills survived: %d of 50 (archive left old %d, new %d; new files left beside "
      "it %d, all cleared); merge of %d areas into %zu bytes in %lld us, writing %lld us\n",
      killed, leftOld, leftNew, partsLeft, count, old.size(), whole, writing);
  EXPECT_GT(killed, 0);
}

// ------------------------------------------------------------ concurrency

// Runs `body` in a child process; the child's exit status is 0 when it
// returned true.
template <class Body>
pid_t inChild(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body() ? 0 : 1);
  return pid;
}

std::string quoted(const std::string& s) {
  return "'" + s + "'";
}

// Two processes run the console program to remove areas while a third adds
// areas, inserts layouts (through the work files) and extracts layouts, all
// on one archive and one work folder. At the end every edit is there and the
// archive is well-formed; every extraction saw a complete archive.
TEST(Concurrency, ConsoleAndLibraryCallsShareOneArchiveAndWorkFolder) {
  vt::TempDir dir;
  PrivateWorkFolder work;
  const std::string skerrow = vt::builtProgram("console/skerrow");
  ASSERT_TRUE(vt::fileExists(skerrow)) << skerrow;
  // Not the default archive, which the console program would work on
  // through its ledger: here it removes names, as GSL_Split does.
  const std::string target = dir.file("shared.gsl");

  // Names with an odd last digit, which no position gives, so they never meet
  // the areas of the layouts.
  constexpr int kRemovers = 2, kSources = 10, kPerSource = 3, kAdded = 60, kLayouts = 15;
  std::vector<vt::Area> initial;
  const std::string kept = vt::areaName(0xAAAA1);
  initial.push_back({kept, emptyArea()});
  for (unsigned i = 0; i < 20; ++i)
    initial.push_back({vt::areaName(0x100001 + 2 * i), vt::patternBytes(300 + i, i)});
  std::vector<std::string> removed;
  for (int p = 0; p < kRemovers; ++p) {
    for (int s = 0; s < kSources; ++s) {
      std::vector<vt::Area> areas;
      for (int k = 0; k < kPerSource; ++k) {
        const std::string name = vt::areaName(0x200001 + 2 * static_cast<unsigned>(removed.size()));
        initial.push_back(
            {name, vt::patternBytes(700, 900 + static_cast<unsigned>(removed.size()))});
        areas.push_back({name, {1, 2, 3}});  // only the names of a source count
        removed.push_back(name);
      }
      vt::writeFile(dir.file("remove-" + std::to_string(p) + "-" + std::to_string(s) + ".gsl"),
                    vt::buildArchive(areas));
    }
  }
  vt::writeFile(target, vt::buildArchive(initial));
  auto expected = vt::areasOf(readAll(target));
  for (const auto& name : removed) expected.erase(name);

  for (int j = 0; j < kAdded; ++j) {
    const std::string name = vt::areaName(0x300001 + 2 * static_cast<unsigned>(j));
    const Bytes data = vt::patternBytes(100 + 37 * static_cast<std::size_t>(j), 7000 + j);
    vt::writeFile(dir.file("add-" + std::to_string(j) + ".gob"), vt::buildGob(name, data));
    expected[name] = data;
  }
  for (int j = 0; j < kLayouts; ++j) {
    const std::string layout = dir.file("place-" + std::to_string(j) + ".lay");
    vt::writeText(layout, "V1.0,N" + std::to_string(10 + j) + " 30.0000,E" +
                              std::to_string(20 + j) + " 15.0000\nhangar,10.0,20.0,90.0\n" +
                              "tower,-30.0,5.5,180.0\n");
    const std::string gob = dir.file("expected.gob");
    ASSERT_EQ(GSL_Lay2Gob(layout.c_str(), gob.c_str()), 1);
    for (const auto& [name, data] : vt::areasOf(readAll(gob))) {
      ASSERT_EQ(expected.count(name), 0u) << name;
      expected[name] = data;
    }
    std::filesystem::remove(gob);
  }
  const std::string keptLayout = dir.file("kept.lay");
  ASSERT_EQ(GSL_Extract_Layout(kept.c_str(), target.c_str(), keptLayout.c_str()), 1);
  const std::string keptText = vt::readText(keptLayout);

  std::vector<pid_t> children;
  for (int p = 0; p < kRemovers; ++p) {
    children.push_back(inChild([&, p] {
      bool ok = true;
      for (int s = 0; s < kSources; ++s) {
        std::string out;
        const std::string source =
            dir.file("remove-" + std::to_string(p) + "-" + std::to_string(s) + ".gsl");
        ok = vt::runCommand(quoted(skerrow) + " " + quoted(source) + " " + quoted(target), out) ==
                 kPerSource &&
             ok;
      }
      return ok;
    }));
  }
  children.push_back(inChild([&] {
    bool ok = true;
    for (int j = 0; j < kAdded; ++j) {
      const std::string gob = dir.file("add-" + std::to_string(j) + ".gob");
      ok = GSL_AddGob(gob.c_str(), target.c_str()) == 1 && ok;
      if (j % 4 == 0) {
        const std::string layout = dir.file("place-" + std::to_string(j / 4) + ".lay");
        ok = GSL_Insert_Layout(target.c_str(), layout.c_str()) == 1 && ok;
      }
      const std::string out = dir.file("seen-" + std::to_string(j) + ".lay");
      ok = GSL_Extract_Layout(kept.c_str(), target.c_str(), out.c_str()) == 1 &&
           vt::readText(out) == keptText && ok;
    }
    return ok;
  }));
  for (pid_t pid : children) {
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  const Bytes after = readAll(target);
  EXPECT_EQ(vt::invariantFault(after), "");
  EXPECT_EQ(areaDifference(after, expected), "");
  for (const auto& name : fileNames(dir.path())) EXPECT_FALSE(isPart(name)) << name;
  EXPECT_EQ(work.names(), std::vector<std::string>{"varnel.lock"});
  std::printf(
      "[ figures  ] concurrent edits: %zu removals by %d console processes, %d insertions and %d "
      "layout insertions by one process, %d extractions read beside them; nothing lost\n",
      removed.size(), kRemovers, kAdded, kLayouts, kAdded);
}

#endif  // !_WIN32

}  // namespace
