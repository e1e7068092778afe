// Single-area edits: the layout rules of insertion and removal, extraction,
// agreement with the literal byte-at-a-time procedure, and the safety of the
// target when anything fails.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <random>
#include <set>

#include "container.h"
#include "platform.h"
#include "support/reference_editing.h"
#include "support/test_support.h"
#include "varnel/status.h"
#include "varnel/varnel.h"

namespace {

using vt::Bytes;

// Each test works in a folder of its own, with paths for one archive and one gob file that it
// fills itself. The pattern is the same throughout: write the files, call an entry point that
// returns 1 or 0, then read the bytes back and compare them.
class Editing : public ::testing::Test {
 protected:
  // A fault still armed when a failed assertion leaves a test early would otherwise strike in the
  // next test.
  void TearDown() override { varnel::platform::clearFaults(); }
  // Must be declared before the two paths, because their initialisers call it and members are
  // initialised in declaration order.
  vt::TempDir dir;
  std::string gsl = dir.file("a.gsl");
  std::string gob = dir.file("in.gob");
};

// Data starts at 32 + 32 * entries, so one more entry pushes the existing data up by 32. In the
// first case data starts at 96, the 40 bytes are padded to 160 and the 7 bytes end at 167, which
// aligns to 192; the new area therefore lands at 224.
TEST_F(Editing, InsertionPlacesEntrySortedAndDataAtTheEnd) {
  struct Case {
    const char* what;
    std::vector<vt::Area> areas;
    std::string name;
    // Index the new entry must take in the sorted directory. Names compare by byte value, so
    // "00A0B0.gob" takes 0: 'A' is 0x41 and 'a' is 0x61.
    std::size_t slot;
  } cases[] = {
      {"between two",
       {{"00a0b0.gob", vt::patternBytes(40, 1)}, {"00a0b2.gob", vt::patternBytes(7, 2)}},
       "00a0b1.gob",
       1},
      {"after every name",
       {{"00a0b0.gob", vt::patternBytes(3, 1)}, {"00a0b1.gob", vt::patternBytes(64, 2)}},
       "00a0b9.gob",
       2},
      {"before every name", {{"b", vt::patternBytes(3, 1)}}, "a", 0},
      {"case sorts upper first", {{"00a0b0.gob", vt::patternBytes(3, 1)}}, "00A0B0.gob", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes before = vt::buildArchive(c.areas);
    vt::writeFile(gsl, before);
    Bytes data = vt::patternBytes(50, 9);
    vt::writeFile(gob, vt::buildGob(c.name, data));
    ASSERT_EQ(GSL_AddGob(gob.c_str(), gsl.c_str()), 1);
    Bytes after = vt::readFile(gsl);
    EXPECT_EQ(vt::invariantFault(after), "");
    vt::Parsed p = vt::parse(after), old = vt::parse(before);
    ASSERT_EQ(p.entries.size(), old.entries.size() + 1);
    EXPECT_EQ(p.entries[c.slot].name, c.name);
    EXPECT_EQ(p.entries[c.slot].dataOffset, varnel::align32(old.dataEnd) + 32);
    // i walks the new directory and j the old one. j stands still at the new entry, so the other
    // entries are compared with their own earlier offsets.
    for (std::size_t i = 0, j = 0; i < p.entries.size(); ++i) {
      if (i == c.slot) continue;
      EXPECT_EQ(p.entries[i].dataOffset, old.entries[j++].dataOffset + 32);
    }
    EXPECT_EQ(vt::areasOf(after)[c.name], data);
  }
}

// A gob file has the layout of an archive with one entry, so it can be the target of an insertion
// as well. One entry puts data at 64, hence the end at 64 + 50 = 114.
TEST_F(Editing, OneAreaArchiveGrownByOne) {
  vt::writeFile(gsl, vt::buildGob("00a0b0.gob", vt::patternBytes(50, 1)));  // dataEnd 114
  vt::writeFile(gob, vt::buildGob("00a0b1.gob", vt::patternBytes(10, 2)));
  ASSERT_EQ(GSL_AddGob(gob.c_str(), gsl.c_str()), 1);
  vt::Parsed p = vt::parse(vt::readFile(gsl));
  EXPECT_EQ(p.entries[0].dataOffset, 96u);
  EXPECT_EQ(p.entries[1].dataOffset, 160u);  // align32(114) + 32
  EXPECT_EQ(p.dataEnd, 170u);
}

TEST_F(Editing, RefusedInsertionsChangeNothing) {
  Bytes before = vt::buildArchive({{"00a0b0.gob", vt::patternBytes(40, 1)}});
  vt::writeFile(gsl, before);
  // Same name as the area in the archive but other data, so a silent replacement would show in the
  // bytes.
  vt::writeFile(gob, vt::buildGob("00a0b0.gob", vt::patternBytes(5, 2)));
  EXPECT_EQ(GSL_AddGob(gob.c_str(), gsl.c_str()), 0);
  EXPECT_EQ(varnel::lastStatus().failure, varnel::Failure::AreaExists);
  EXPECT_EQ(vt::readFile(gsl), before);

  const std::string missing = dir.file("missing.gsl");
  EXPECT_EQ(GSL_AddGob(gob.c_str(), missing.c_str()), 0);
  EXPECT_FALSE(vt::fileExists(missing)) << "no archive is created where none was";
  EXPECT_EQ(GSL_AddGob(dir.file("nogob").c_str(), gsl.c_str()), 0);
  // A null path or name is answered with 0 like any other refusal, and the archive is compared
  // again afterwards.
  EXPECT_EQ(GSL_AddGob(nullptr, gsl.c_str()), 0);
  EXPECT_EQ(GSL_RemGob("00a0b0.gob", nullptr), 0);
  EXPECT_EQ(GSL_GetGob(nullptr, gsl.c_str(), gob.c_str()), 0);
  EXPECT_EQ(vt::readFile(gsl), before);
  // Nothing left beside but the archive's lock file, which stays.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.gsl", "a.gsl.lock", "in.gob"}));
}

TEST_F(Editing, GobDataIsTakenFromOffset64WhateverItsEntrySays) {
  vt::writeFile(gsl, vt::buildArchive({{"b", vt::patternBytes(8, 1)}}));
  Bytes data = vt::patternBytes(20, 3);
  Bytes g = vt::buildGob("a", data);
  // Offset 60 lies four bytes before the data. A copy that followed it would start with four
  // foreign bytes and lose the last four of the area.
  vt::setU32At(g, 24, 60);  // claims another offset
  vt::writeFile(gob, g);
  ASSERT_EQ(GSL_AddGob(gob.c_str(), gsl.c_str()), 1);
  EXPECT_EQ(vt::areasOf(vt::readFile(gsl))["a"], data);
}

TEST_F(Editing, Removal) {
  // Areas in file order: a (40), b (7), c (70); c ends the file unpadded.
  Bytes start = vt::buildArchive({{"a", vt::patternBytes(40, 1)},
                                  {"b", vt::patternBytes(7, 2)},
                                  {"c", vt::patternBytes(70, 3)}},
                                 true);
  struct Case {
    std::string name;
    // The removed size rounded up to 32: 40 gives 64 and 7 gives 32. Data starts at 128 and c runs
    // from 224 to 294, so removing b leaves 294 - 32 - 32 = 230. For c only its 70 bytes go; the
    // zero bytes that pad b stay and end the file at 192.
    std::uint32_t dataEndDrop;  // beside the directory entry's 32
  } cases[] = {{"a", 64}, {"b", 32}, {"c", 70}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vt::writeFile(gsl, start);
    ASSERT_EQ(GSL_RemGob(c.name.c_str(), gsl.c_str()), 1);
    Bytes after = vt::readFile(gsl);
    vt::Parsed p = vt::parse(after), old = vt::parse(start);
    EXPECT_EQ(p.dataEnd, old.dataEnd - c.dataEndDrop - 32);
    // The recorded end must equal the file's size, so the file has to be cut and not merely
    // rewritten in place.
    EXPECT_EQ(p.dataEnd, after.size());
    auto oldAreas = vt::areasOf(start);
    oldAreas.erase(c.name);
    EXPECT_EQ(vt::areasOf(after), oldAreas);
  }
  // The only area of a gob file: an empty archive of 32 bytes.
  vt::writeFile(gob, vt::buildGob("00a0b0.gob", vt::patternBytes(50, 1)));
  ASSERT_EQ(GSL_RemGob("00a0b0.gob", gob.c_str()), 1);
  Bytes empty = vt::readFile(gob);
  ASSERT_EQ(empty.size(), 32u);
  EXPECT_EQ(vt::u32At(empty, 12), 0u);
  EXPECT_EQ(vt::u32At(empty, 16), 32u);
  // The archive still holds a and b from the last case, so the refusal comes from the name and not
  // from an empty directory.
  EXPECT_EQ(GSL_RemGob("zzz", gsl.c_str()), 0);
  EXPECT_EQ(varnel::lastStatus().failure, varnel::Failure::AreaNotFound);
}

TEST_F(Editing, Extraction) {
  Bytes data = vt::patternBytes(50, 4);
  Bytes archive = vt::buildArchive({{"00a0b0.gob", vt::patternBytes(9, 1)}, {"00a0b1.gob", data}});
  vt::setU32At(archive, 8, 7);  // the archive's own reserved words are not copied
  vt::writeFile(gsl, archive);
  ASSERT_EQ(GSL_GetGob("00a0b1.gob", gsl.c_str(), gob.c_str()), 1);
  EXPECT_EQ(vt::readFile(gob), vt::buildGob("00a0b1.gob", data));

  // Unlike a refused insertion, a failed extraction does not preserve its output: earlier content
  // is cut to nothing, whether the area or the whole archive is missing.
  struct Case {
    std::string name, archive;
  } failures[] = {{"00a0b7.gob", gsl}, {"00a0b0.gob", dir.file("missing.gsl")}};
  for (const auto& f : failures) {
    vt::writeText(gob, "old content");
    EXPECT_EQ(GSL_GetGob(f.name.c_str(), f.archive.c_str(), gob.c_str()), 0);
    EXPECT_TRUE(vt::fileExists(gob));
    EXPECT_TRUE(vt::readFile(gob).empty()) << "output left empty";
  }
  // Extraction copies dataSize2 bytes, which may reach into the zero bytes
  // that align the area.
  Bytes shortArchive = vt::buildArchive({{"x", vt::patternBytes(10, 5)}});
  // This word is the entry's dataSize2. The area starts at 64 and its padding ends the file at 96,
  // so 30 bytes reach 94 and still lie inside.
  vt::setU32At(shortArchive, 32, 30);
  vt::writeFile(gsl, shortArchive);
  ASSERT_EQ(GSL_GetGob("x", gsl.c_str(), gob.c_str()), 1);
  Bytes got = vt::readFile(gob);
  ASSERT_EQ(got.size(), 64u + 30);
  EXPECT_EQ(vt::u32At(got, 16), 94u);
  EXPECT_EQ(vt::u32At(got, 28), 10u) << "the first length is carried";
  for (std::size_t i = 64 + 10; i < got.size(); ++i) EXPECT_EQ(got[i], 0);
  // A dataSize2 past the end of the archive claims bytes that the file does
  // not hold: refused, not filled with zeros.
  vt::setU32At(shortArchive, 32, 40);
  vt::writeFile(gsl, shortArchive);
  vt::writeText(gob, "old content");
  EXPECT_EQ(GSL_GetGob("x", gsl.c_str(), gob.c_str()), 0);
  EXPECT_EQ(varnel::lastStatus().failure, varnel::Failure::Damaged);
  EXPECT_TRUE(vt::readFile(gob).empty());
  // Extracting onto the archive itself does not destroy it when it fails.
  vt::writeFile(gsl, archive);
  // The other failures empty the output, so this one holds only if the archive is not cut before
  // the area has been found.
  EXPECT_EQ(GSL_GetGob("nope", gsl.c_str(), gsl.c_str()), 0);
  EXPECT_EQ(vt::readFile(gsl), archive);
}

// Random archives and random edits, checked against the literal procedure
// after every step; for well-formed archives the invariants must hold too.
TEST_F(Editing, AgreesWithTheLiteralProcedureStepByStep) {
  // The fixed seed brings a failing round and step back on the next run.
  std::mt19937 rng(20261215);
  const std::string refGsl = dir.file("ref.gsl"), refGob = dir.file("ref.gob");
  const std::string work = dir.path() + "/";
  // Draws from a pool of only 5 * 19 * 2 = 190 names, so repeats are common. Some differ in case
  // alone, which exercises the byte order of the directory.
  auto randomName = [&] {
    static const char* prefixes[] = {"00a0b", "00A0B", "1da62", "e346b", "x"};
    std::string n = prefixes[rng() % 5];
    n += static_cast<char>("0123456789abcdefABC"[rng() % 19]);
    if (rng() % 4) n += ".gob";
    return n;
  };
  int inserted = 0, removed = 0;
  for (int round = 0; round < 25; ++round) {
    std::vector<vt::Area> areas;
    std::set<std::string> names;
    const int count = static_cast<int>(rng() % 6);
    // Loops until there are count different names; the set turns repeats away, since a well-formed
    // archive holds a name once.
    while (static_cast<int>(areas.size()) < count) {
      std::string n = randomName();
      if (names.insert(n).second) areas.push_back({n, vt::patternBytes(rng() % 100, rng())});
    }
    // Half of the archives end at their last data byte instead of at a multiple of 32, so both
    // kinds of ending are edited.
    Bytes archive = vt::buildArchive(areas, rng() % 2);
    vt::writeFile(gsl, archive);
    vt::writeFile(refGsl, archive);
    for (int step = 0; step < 12; ++step) {
      // One step in three picks a name that is present, otherwise most removals would be refused.
      // The check for an empty set must come before the remainder, which would divide by zero.
      const std::string name = (rng() % 3 == 0 && !names.empty())
                                   ? *std::next(names.begin(), rng() % names.size())
                                   : randomName();
      if (rng() % 2) {
        vt::writeFile(gob, vt::buildGob(name, vt::patternBytes(rng() % 90, rng())));
        int got = GSL_AddGob(gob.c_str(), gsl.c_str());
        // The results are compared as well as the files, so both sides must also refuse the same
        // edits.
        ASSERT_EQ(got, ref::addGob(gob, refGsl, work)) << name;
        inserted += got;
        // The set follows the successful edits only and so stays equal to the archive's directory,
        // which the extraction loop below relies on.
        if (got) names.insert(name);
      } else {
        int got = GSL_RemGob(name.c_str(), gsl.c_str());
        ASSERT_EQ(got, ref::remGob(name, refGsl, work)) << name;
        removed += got;
        if (got) names.erase(name);
      }
      Bytes now = vt::readFile(gsl);
      ASSERT_EQ(now, vt::readFile(refGsl)) << "round " << round << " step " << step;
      ASSERT_EQ(vt::invariantFault(now), "") << "round " << round << " step " << step;
    }
    // Extraction of every area agrees too.
    for (const auto& n : names) {
      ASSERT_EQ(GSL_GetGob(n.c_str(), gsl.c_str(), gob.c_str()), ref::getGob(n, refGsl, refGob));
      ASSERT_EQ(vt::readFile(gob), vt::readFile(refGob));
    }
  }
  // Guards against a run in which nearly every edit is refused and the comparisons prove little.
  // There are 25 * 12 = 300 steps, about half of them insertions.
  EXPECT_GT(inserted, 50);
  EXPECT_GT(removed, 20);
}

TEST_F(Editing, FailedReplacementLeavesTheTargetIntact) {
  using varnel::platform::FaultKind;
  Bytes before =
      vt::buildArchive({{"a", vt::patternBytes(100000, 1)}, {"c", vt::patternBytes(9, 2)}});
  vt::writeFile(gob, vt::buildGob("b", vt::patternBytes(70000, 3)));
  int faults = 0;
  for (FaultKind kind : {FaultKind::Open, FaultKind::Write, FaultKind::Sync, FaultKind::Rename}) {
    // Raises n until the insertion gets through, so each value of n is a different point of
    // failure. The success that ends the loop means the armed fault no longer stopped the edit.
    for (int n = 1;; ++n) {
      vt::writeFile(gsl, before);
      varnel::platform::injectFault(kind, n);
      int add = GSL_AddGob(gob.c_str(), gsl.c_str());
      // Disarmed before the files are read, so that the checks cannot run into the fault
      // themselves.
      varnel::platform::clearFaults();
      if (add == 1) break;
      ++faults;
      EXPECT_EQ(vt::readFile(gsl), before) << static_cast<int>(kind) << " " << n;
      EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.gsl", "a.gsl.lock", "in.gob"}));
      // Ends the otherwise unbounded loop if the insertion never succeeds.
      ASSERT_LT(n, 50);
    }
  }
  EXPECT_GE(faults, 4);
  // A folder in the way of the new file's rename target: a directory named
  // like the archive.
  const std::string blocked = dir.file("blocked.gsl");
  std::filesystem::create_directory(blocked);
  EXPECT_EQ(GSL_AddGob(gob.c_str(), blocked.c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_directory(blocked));
}

// Mode bits, uids, symbolic links and fork: POSIX only.
#if !defined(_WIN32)
TEST_F(Editing, KeepsPermissionBitsAndClearsStaleNewFiles) {
  vt::writeFile(gsl, vt::buildArchive({{"a", vt::patternBytes(10, 1)}}));
  ASSERT_EQ(::chmod(gsl.c_str(), 0640), 0);
  // What a process that died mid-write leaves beside the archive.
  const std::string stale = gsl + ".999999-1.varnel-part";
  vt::writeText(stale, "half written");
  vt::writeFile(gob, vt::buildGob("b", vt::patternBytes(10, 2)));
  ASSERT_EQ(GSL_AddGob(gob.c_str(), gsl.c_str()), 1);
  struct stat st;
  ASSERT_EQ(::stat(gsl.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(vt::fileExists(stale));
  // A new output file gets the usual permissions, not the private ones it
  // was written with.
  const mode_t mask = ::umask(022);
  const std::string extracted = dir.file("new.gob");
  ASSERT_EQ(GSL_GetGob("b", gsl.c_str(), extracted.c_str()), 1);
  ::umask(mask);
  ASSERT_EQ(::stat(extracted.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(WorkFolder, PlantedLinkIsRefused) {
  vt::TempDir base;
  const std::string target = base.file("elsewhere");
  std::filesystem::create_directory(target);
  // The work folder's name under TEMP carries the user id, so the test can put a link there before
  // the library looks for it.
  const std::string planted = base.path() + "/varnel-" + std::to_string(::getuid());
  std::filesystem::create_directory_symlink(target, planted);
  const std::string gsl = base.file("a.gsl");
  Bytes before = vt::buildArchive({{"a", vt::patternBytes(10, 1)}});
  vt::writeFile(gsl, before);

  std::string saved = std::getenv("TEMP");
  ::setenv("TEMP", base.path().c_str(), 1);
  int result = GSL_RemGob("a", gsl.c_str());
  // Read at once, because the second removal sets the status anew.
  varnel::Failure failure = varnel::lastStatus().failure;
  ::chmod(target.c_str(), 0755);
  // Removes the link itself and not the folder it points to, which is checked for emptiness at the
  // end.
  std::filesystem::remove(planted);
  std::filesystem::create_directory(planted);
  ::chmod(planted.c_str(), 0777);  // open to others
  int result2 = GSL_RemGob("a", gsl.c_str());
  ::setenv("TEMP", saved.c_str(), 1);

  EXPECT_EQ(result, 0);
  EXPECT_EQ(failure, varnel::Failure::WorkFolderUnsafe);
  EXPECT_EQ(result2, 0);
  EXPECT_EQ(vt::readFile(gsl), before);
  EXPECT_TRUE(std::filesystem::is_empty(target));
}

// Two processes insert different areas into one archive at the same time;
// the lock serialises them, so every area lands.
TEST(Concurrency, TwoProcessesEditOneArchive) {
  vt::TempDir dir;
  const std::string gsl = dir.file("shared.gsl");
  vt::writeFile(gsl, vt::buildArchive({{"zzz", vt::patternBytes(10, 1)}}));
  const int perChild = 30;
  std::vector<pid_t> children;
  for (int c = 0; c < 2; ++c) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, so neither the destructor of dir, which would delete the
    // shared folder, nor the rest of the test run is executed twice. Its exit code is the only
    // report the parent gets.
    if (pid == 0) {
      int ok = 0;
      for (int i = 0; i < perChild; ++i) {
        const vt::Area area = vt::writerArea(c, i);
        // Named after the area, so the two children never write the same gob file.
        const std::string gob = dir.file(area.name + ".gob");
        vt::writeFile(gob, vt::buildGob(area.name, area.data));
        ok += GSL_AddGob(gob.c_str(), gsl.c_str());
      }
      ::_exit(ok == perChild ? 0 : 1);
    }
    children.push_back(pid);
  }
  // Both children must have ended before the archive is read, otherwise the last insertions could
  // be missing.
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(vt::twoWritersFault(vt::readFile(gsl), perChild), "");
}
#endif  // !_WIN32

}  // namespace
