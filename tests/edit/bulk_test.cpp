// Bulk merge and split, list-driven edits, and agreement of the one-pass
// results with the literal procedure, damaged archives included.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <set>

#include "bulk.h"
#include "container.h"
#include "platform.h"
#include "support/reference_editing.h"
#include "support/test_support.h"
#include "varnel/status.h"
#include "varnel/varnel.h"

namespace {

using vt::Bytes;

class Bulk : public ::testing::Test {
 protected:
  void TearDown() override { varnel::platform::clearFaults(); }
  // Declared before the paths, because members are initialised in declaration order and each
  // path's initialiser calls dir.file.
  vt::TempDir dir;
  std::string src = dir.file("addon.gsl");
  std::string dst = dir.file("cfs2.gsl");
  std::string list = dir.file("names.txt");
  std::string out = dir.file("out.gsl");
};

TEST_F(Bulk, MergeReplacesSharedAreaAndAddsTheRest) {
  Bytes shared = vt::patternBytes(45, 7);
  vt::writeFile(src, vt::buildArchive({{"00a0b1.gob", shared},
                                       {"00a0b3.gob", vt::patternBytes(5, 1)},
                                       {"00a0b5.gob", vt::patternBytes(70, 2)}}));
  vt::writeFile(dst, vt::buildArchive({{"00a0b0.gob", vt::patternBytes(30, 3)},
                                       {"00a0b1.gob", vt::patternBytes(10, 4)},
                                       {"00a0b9.gob", vt::patternBytes(3, 5)}}));
  EXPECT_EQ(GSL_Merge(src.c_str(), dst.c_str()), 3);
  Bytes after = vt::readFile(dst);
  EXPECT_EQ(vt::invariantFault(after), "");
  vt::Parsed p = vt::parse(after);
  // Three source areas and three in the destination share one name, so 3 + 3 - 1 = 5 remain, while
  // the result above counts all three source areas, replaced or added.
  ASSERT_EQ(p.areaCount, 5u);
  auto areas = vt::areasOf(after);
  EXPECT_EQ(areas["00a0b1.gob"], shared);
  // The replaced area now lies after the areas the destination kept.
  std::uint32_t sharedOffset = 0, keptMax = 0;
  for (const auto& e : p.entries) {
    if (e.name == "00a0b1.gob") sharedOffset = e.dataOffset;
    if (e.name == "00a0b0.gob" || e.name == "00a0b9.gob") keptMax = std::max(keptMax, e.dataOffset);
  }
  EXPECT_GT(sharedOffset, keptMax);
}

TEST_F(Bulk, ResultsCountWhatActuallyHappened) {
  Bytes source = vt::buildArchive({{"a", {1}}, {"b", {2}}, {"c", {3}}});
  vt::writeFile(src, source);
  const std::string missing = dir.file("missing.gsl");
  EXPECT_EQ(GSL_Merge(src.c_str(), missing.c_str()), 0);
  EXPECT_FALSE(vt::fileExists(missing));
  EXPECT_EQ(varnel::lastStatus().failure, varnel::Failure::CannotOpen);
  EXPECT_EQ(GSL_Split(src.c_str(), missing.c_str()), 0);

  Bytes unrelated = vt::buildArchive({{"x", {9}}, {"y", {8}}});
  vt::writeFile(dst, unrelated);
  EXPECT_EQ(GSL_Split(src.c_str(), dst.c_str()), 0);
  EXPECT_EQ(vt::readFile(dst), unrelated);

  // Matching goes by name and not by content: b and c hold other bytes here than in the source,
  // yet both are removed and counted, which leaves x.
  vt::writeFile(dst, vt::buildArchive({{"b", {5}}, {"x", {9}}, {"c", {7}}}));
  EXPECT_EQ(GSL_Split(src.c_str(), dst.c_str()), 2);
  EXPECT_EQ(vt::areasOf(vt::readFile(dst)), (std::map<std::string, Bytes>{{"x", {9}}}));
  EXPECT_EQ(GSL_Merge(dir.file("nosource.gsl").c_str(), dst.c_str()), 0);
}

TEST_F(Bulk, ListFiles) {
  Bytes source = vt::buildArchive({{"00a0b0.gob", vt::patternBytes(20, 1)},
                                   {"00a0b1.gob", vt::patternBytes(33, 2)},
                                   {"00a0b2.gob", vt::patternBytes(64, 3)}});
  vt::writeFile(src, source);
  // A result of 0 does not mean an empty output: a list that stops early keeps what was extracted
  // before the stop. With b0, b7, b1 the missing b7 ends the run, so b0 is in the output and b1 is
  // not.
  struct Case {
    const char* what;
    std::string list;
    int result;
    std::vector<std::string> extracted;  // empty: no output file
  } cases[] = {
      {"CR LF lines", "00a0b2.gob\r\n00a0b0.gob\r\n", 1, {"00a0b0.gob", "00a0b2.gob"}},
      {"trailing blank is 11 characters", "00a0b0.gob \n00a0b1.gob\n", 1, {"00a0b1.gob"}},
      {"notes between names", "my add-on\n\n00a0b1.gob\n# end\n", 1, {"00a0b1.gob"}},
      {"a name twice stops at the second",
       "00a0b1.gob\n00a0b0.gob\n00a0b1.gob\n00a0b2.gob\n",
       0,
       {"00a0b0.gob", "00a0b1.gob"}},
      {"no valid line", "nothing here\n00a0b0.go\n", 0, {}},
      {"missing later name stops", "00a0b0.gob\n00a0b7.gob\n00a0b1.gob\n", 0, {"00a0b0.gob"}},
      {"last line without line end", "00a0b2.gob", 1, {"00a0b2.gob"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An output left by the previous case would make the check for no output file fail.
    std::filesystem::remove(out);
    vt::writeText(list, c.list);
    EXPECT_EQ(GSL_Extract_List(list.c_str(), src.c_str(), out.c_str()), c.result);
    if (c.extracted.empty()) {
      EXPECT_FALSE(vt::fileExists(out));
    } else {
      auto areas = vt::areasOf(vt::readFile(out));
      // The count has to be checked before the lookups below, since operator[] on a map adds an
      // empty area for a name it lacks.
      ASSERT_EQ(areas.size(), c.extracted.size());
      for (const auto& n : c.extracted) EXPECT_EQ(areas[n], vt::areasOf(source)[n]) << n;
    }
    // Split_List removes the listed names it finds and always returns 0.
    vt::writeFile(dst, source);
    // This export takes writable pointers, hence data() where the other calls pass c_str().
    EXPECT_EQ(GSL_Split_List(list.data(), dst.data()), 0);
    auto left = vt::areasOf(vt::readFile(dst));
    for (const auto& n : c.extracted) EXPECT_EQ(left.count(n), 0u) << n;
  }
  // The first name missing from the source: an empty output.
  vt::writeText(list, "00a0b7.gob\n00a0b0.gob\n");
  vt::writeText(out, "previous");
  EXPECT_EQ(GSL_Extract_List(list.c_str(), src.c_str(), out.c_str()), 0);
  EXPECT_TRUE(vt::readFile(out).empty());
  // The cut falls at the first line end, and everything behind it goes too, not just the CR LF
  // pair.
  std::string line = "00a0b0.gob\r\nrest";
  varnel::cutLineEnd(line);
  EXPECT_EQ(line, "00a0b0.gob");
}

// One-pass results equal the literal procedure's byte for byte, on
// well-formed and damaged archives alike.
TEST_F(Bulk, AgreesWithTheLiteralProcedure) {
  // The seed is fixed, and the bounds at the end of the test depend on what it yields. Adding or
  // removing a draw shifts all later rounds and may move those counts.
  std::mt19937 rng(1215);
  const std::string work = dir.path() + "/";
  const std::string refDst = dir.file("ref-dst.gsl"), refOut = dir.file("ref-out.gsl");
  // Ten digits and two spellings of the extension give just 20 names, so source, destination and
  // list often meet on the same one. Names that differ in case count as different in the set
  // below, so both can be in one archive.
  auto name = [&] {
    std::string n = "00a0b";
    n += "0123456789"[rng() % 10];
    n += (rng() % 5) ? ".gob" : ".GOB";
    return n;
  };
  auto randomArchive = [&](bool allowDamage) {
    std::vector<vt::Area> areas;
    std::set<std::string> used;
    int count = static_cast<int>(rng() % 7);
    for (int i = 0; i < count; ++i) {
      std::string n = name();
      if (used.insert(n).second) areas.push_back({n, vt::patternBytes(rng() % 120, rng())});
    }
    Bytes a = vt::buildArchive(areas, rng() % 2);
    // An archive without areas is returned as built; the cases below take rng() % entries, which
    // would divide by zero.
    if (!allowDamage || areas.empty()) return a;
    const std::size_t entries = areas.size();
    // Entry i starts at 24 + 32 * i, with the data offset at +0, the two lengths at +4 and +8 and
    // the name at +12. Some draws change nothing, such as a swap of an entry with itself.
    switch (rng() % 6) {
      case 0: {  // the two lengths differ
        std::size_t e = 24 + 32 * (rng() % entries);
        vt::setU32At(a, e + 8, vt::u32At(a, e + 4) + rng() % 40);
        break;
      }
      case 1:  // garbage between the directory and the first area
        for (std::size_t i = 24 + 32 * entries; i < 32 + 32 * entries; ++i)
          a[i] = static_cast<std::uint8_t>(rng());
        break;
      case 2:  // unsorted directory: swap two entries
        if (entries > 1) {
          std::size_t x = 24 + 32 * (rng() % entries), y = 24 + 32 * (rng() % entries);
          for (int i = 0; i < 32; ++i) std::swap(a[x + i], a[y + i]);
        }
        break;
      case 3: {  // overlapping areas: one entry points at another's data
        std::size_t x = 24 + 32 * (rng() % entries), y = 24 + 32 * (rng() % entries);
        vt::setU32At(a, x, vt::u32At(a, y));
        break;
      }
      case 4: {  // a size running past the end, within the alignment slack
        std::size_t e = 24 + 32 * (rng() % entries);
        // The area then ends 24 to 31 bytes past the end of the file. With 256 bytes and an offset
        // of 224, room is 63 and the size becomes 56 to 63, so the end lies at 280 to 287.
        std::uint32_t room = static_cast<std::uint32_t>(a.size() + 31 - vt::u32At(a, e));
        vt::setU32At(a, e + 4, room - rng() % 8);
        break;
      }
      default:  // a duplicate name
        // Copies the name of entry 1 (24 + 32 + 12 = 68) over that of entry 0 (24 + 12 = 36); 20
        // bytes reach to the end of the entry.
        if (entries > 1) std::memcpy(a.data() + 36, a.data() + 68, 20);
    }
    return a;
  };
  int inserted = 0, removed = 0, refusals = 0;
  for (int round = 0; round < 240; ++round) {
    const bool damage = round % 2 == 1;
    Bytes source = randomArchive(damage), destination = randomArchive(damage);
    vt::writeFile(src, source);
    const int op = round % 4;
    vt::writeFile(dst, destination);
    vt::writeFile(refDst, destination);
    std::string listText;
    for (int i = static_cast<int>(rng() % 6); i > 0; --i)
      listText += name() + (rng() % 2 ? "\n" : "\r\n");
    vt::writeText(list, listText);
    SCOPED_TRACE("round " + std::to_string(round) + " op " + std::to_string(op));
    varnel::Archive probe;
    const bool destinationRefused =
        varnel::loadArchive(dst, probe) == varnel::ArchiveProblem::Damaged;
    const bool refused =
        destinationRefused || varnel::loadArchive(src, probe) == varnel::ArchiveProblem::Damaged;
    if (refused) {
      // Damaged beyond what the edits can carry: refused whole.
      ++refusals;
      std::filesystem::remove(out);
      EXPECT_EQ(GSL_Merge(src.c_str(), dst.c_str()), 0);
      EXPECT_EQ(GSL_Split(src.c_str(), dst.c_str()), 0);
      // Split_List does not read the source archive. If just the source is damaged, it could
      // rightly change the destination and break the comparison below.
      if (destinationRefused) GSL_Split_List(list.data(), dst.data());
      ASSERT_EQ(vt::readFile(dst), destination);
      continue;
    }
    switch (op) {
      case 0: {
        int got = GSL_Merge(src.c_str(), dst.c_str());
        ASSERT_EQ(got, ref::merge(src, refDst, work));
        inserted += got;
        break;
      }
      case 1: {
        int got = GSL_Split(src.c_str(), dst.c_str());
        ASSERT_EQ(got, ref::split(src, refDst, work));
        removed += got;
        break;
      }
      case 2:
        GSL_Split_List(list.data(), dst.data());
        ref::splitList(list, refDst, work);
        break;
      case 3: {
        // Both outputs go first, so that the comparison of their existence speaks of this round
        // and not of an earlier one.
        std::filesystem::remove(out);
        std::filesystem::remove(refOut);
        int got = GSL_Extract_List(list.c_str(), src.c_str(), out.c_str());
        ASSERT_EQ(got, ref::extractList(list, src, refOut, work));
        ASSERT_EQ(vt::fileExists(out), vt::fileExists(refOut));
        ASSERT_EQ(vt::readFile(out), vt::readFile(refOut));
        break;
      }
    }
    // Checked after every operation: for the list extraction it shows that the destination, which
    // is no argument of that call, stayed as written.
    ASSERT_EQ(vt::readFile(dst), vt::readFile(refDst));
    if (!damage) {
      ASSERT_EQ(vt::invariantFault(vt::readFile(dst)), "");
    }
  }
  // These bounds keep the test from passing idly. Fewer than 90 refusals leaves at least 31 of the
  // 120 damaged rounds to reach the byte comparison.
  EXPECT_GT(inserted, 30);
  EXPECT_GT(removed, 10);
  EXPECT_GE(refusals, 1);
  EXPECT_LT(refusals, 90);  // of 120 rounds with damage
}

// A write, sync, rename or open that fails at any point leaves the
// destination as it was and no file beside it.
TEST_F(Bulk, FaultsLeaveTheDestinationIntact) {
  using varnel::platform::FaultKind;
  // Both archives hold b, so either operation returns non-zero when nothing fails (merge 2, split
  // 1). The loop below relies on that to tell success from a fault.
  Bytes source =
      vt::buildArchive({{"a", vt::patternBytes(90000, 1)}, {"b", vt::patternBytes(7, 2)}});
  Bytes destination =
      vt::buildArchive({{"b", vt::patternBytes(3, 3)}, {"c", vt::patternBytes(80000, 4)}});
  vt::writeFile(src, source);
  int faults = 0;
  for (int op = 0; op < 2; ++op) {
    for (FaultKind kind : {FaultKind::Open, FaultKind::Write, FaultKind::Sync, FaultKind::Rename}) {
      // Moves the failure one call further each time. Once n exceeds the number of such calls the
      // edit makes, it succeeds and the loop ends: with three writes, n = 1 to 3 fail and n = 4
      // breaks out.
      for (int n = 1;; ++n) {
        // Written before the fault is set, so that the fault strikes the edit and not this setup.
        vt::writeFile(dst, destination);
        varnel::platform::injectFault(kind, n);
        int got =
            op == 0 ? GSL_Merge(src.c_str(), dst.c_str()) : GSL_Split(src.c_str(), dst.c_str());
        // Cleared before the checks, whose own file access could otherwise meet a fault still
        // pending.
        varnel::platform::clearFaults();
        if (got != 0) break;
        ++faults;
        ASSERT_EQ(vt::readFile(dst), destination);
        // The lock file is expected to stay; a temporary file left by the failed edit would show
        // up as an extra name.
        ASSERT_EQ(dir.names(),
                  (std::vector<std::string>{"addon.gsl", "cfs2.gsl", "cfs2.gsl.lock"}));
        // Ends the test if an edit keeps failing however late the fault is set.
        ASSERT_LT(n, 50);
      }
    }
  }
  // Two operations times four kinds of fault: on average at least one failure for each pair.
  EXPECT_GE(faults, 8);
}

}  // namespace
