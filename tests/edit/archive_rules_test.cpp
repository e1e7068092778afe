// Archive rules that the edits keep: a removal leaves a dataEnd that covers
// what it kept, results that the 32-bit fields cannot express are refused,
// bytes that a file does not hold are never read as zeros, a gob is judged
// by what insertion reads, a name is inserted only once, and a layout that
// an edit would destroy is refused before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "container.h"
#include "support/test_support.h"
#include "varnel/status.h"
#include "varnel/varnel.h"

namespace {

using vt::Bytes;

class ArchiveRules : public ::testing::Test {
 protected:
  vt::PrivateWorkFolder work;  // its composite exports run beside other tests
  vt::TempDir dir;
  const std::string gsl = dir.file("a.gsl");
  const std::string gob = dir.file("in.gob");
  const std::string src = dir.file("addon.gsl");

  static bool accepted(const std::string& path) {
    varnel::Archive a;
    return varnel::loadArchive(path, a) == varnel::ArchiveProblem::None;
  }
};

// The last area in file order followed by `padding` of its alignment bytes.
Bytes withPadding(std::vector<vt::Area> areas, std::size_t padding) {
  Bytes b = vt::buildArchive(areas, true);
  b.resize(b.size() + padding, 0);
  vt::setU32At(b, 16, static_cast<std::uint32_t>(b.size()));
  return b;
}

// Removing the last area while only part of its alignment bytes follow it:
// the result is still accepted, dataEnd is its length, and every other area
// keeps its bytes; through each export that removes.
TEST_F(ArchiveRules, RemovalAfterPartialPaddingLeavesAnArchiveThatIsAccepted) {
  const Bytes first = vt::patternBytes(64, 1);  // no alignment bytes of its own
  const Bytes last = vt::patternBytes(37, 2);   // 27 alignment bytes
  const std::string list = dir.file("names.txt");
  vt::writeText(list, "00a0b1.gob\n");
  const std::vector<std::pair<const char*, std::function<void()>>> removals = {
      {"GSL_RemGob", [&] { GSL_RemGob("00a0b1.gob", gsl.c_str()); }},
      {"GSL_Split",
       [&] {
         vt::writeFile(src, vt::buildArchive({{"00a0b1.gob", {1}}}));
         GSL_Split(src.c_str(), gsl.c_str());
       }},
      {"GSL_Split_List",
       [&] {
         std::string l = list, g = gsl;
         GSL_Split_List(l.data(), g.data());
       }},
  };
  for (const auto& [what, remove] : removals) {
    for (std::size_t padding = 0; padding <= 27; ++padding) {
      SCOPED_TRACE(std::string(what) + ", padding " + std::to_string(padding));
      vt::writeFile(gsl, withPadding({{"00a0b0.gob", first}, {"00a0b1.gob", last}}, padding));
      ASSERT_TRUE(accepted(gsl));
      remove();
      const Bytes after = vt::readFile(gsl);
      EXPECT_EQ(vt::invariantFault(after), "");
      EXPECT_EQ(vt::u32At(after, 16), after.size());
      EXPECT_EQ(vt::areasOf(after), (std::map<std::string, Bytes>{{"00a0b0.gob", first}}));
      EXPECT_TRUE(accepted(gsl));
      // Later edits take it.
      vt::writeFile(gob, vt::buildGob("00a0b2.gob", {7, 8}));
      EXPECT_EQ(GSL_AddGob(gob.c_str(), gsl.c_str()), 1);
    }
  }
}

// An archive that ends just below 4 GiB (sparse on disk): an insertion
// would put its area past what dataEnd and dataOffset can hold. Every edit
// that inserts refuses and leaves the archive as it was.
TEST_F(ArchiveRules, ResultsPastTheFormatsOffsetsAreRefused) {
  const std::uint32_t big = 0xFFFFFF00u - 64;
  Bytes front = vt::buildArchive({{"00a0b0.gob", {}}});
  vt::setU32At(front, 28, big);
  vt::setU32At(front, 32, big);
  vt::setU32At(front, 16, 64 + big);
  vt::writeFile(gsl, front);
  std::filesystem::resize_file(gsl, std::uint64_t{64} + big);
  ASSERT_TRUE(accepted(gsl));
  auto unchanged = [&] {
    EXPECT_EQ(std::filesystem::file_size(gsl), std::uint64_t{64} + big);
    Bytes head(64);
    std::FILE* f = std::fopen(gsl.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fread(head.data(), 1, head.size(), f), head.size());
    std::fclose(f);
    EXPECT_EQ(head, front);
  };
  vt::writeFile(gob, vt::buildGob("00a0b1.gob", vt::patternBytes(300, 3)));
  EXPECT_EQ(GSL_AddGob(gob.c_str(), gsl.c_str()), 0);
  EXPECT_EQ(varnel::lastStatus().failure, varnel::Failure::TooLarge);
  unchanged();
  // A merge that would lose the area it replaces, or gain one that no
  // offset can reach, writes nothing.
  vt::writeFile(src, vt::buildArchive({{"00a0b1.gob", vt::patternBytes(300, 4)}}));
  EXPECT_EQ(GSL_Merge(src.c_str(), gsl.c_str()), 0);
  EXPECT_EQ(varnel::lastStatus().failure, varnel::Failure::TooLarge);
  unchanged();
  std::filesystem::remove(gsl);
}

// An add-on cut short inside an area's data lost those bytes: it is
// refused, never inserted with zeros in their place. Only the alignment
// bytes after the last area may be missing.
TEST_F(ArchiveRules, TruncatedInputIsRefused) {
  const Bytes data = vt::patternBytes(90, 6);
  const Bytes whole = vt::buildArchive({{"00a0b1.gob", {1, 2, 3}}, {"00a0b2.gob", data}}, true);
  const Bytes target = vt::buildArchive({{"00a0b0.gob", {9}}});
  struct Case {
    const char* what;
    std::size_t cut;  // bytes cut off the end
    bool refused;
  } cases[] = {{"whole, without alignment bytes", 0, false},
               {"one byte short", 1, true},
               {"twenty bytes short", 20, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes addon = whole;
    addon.resize(addon.size() - c.cut);
    vt::setU32At(addon, 16, static_cast<std::uint32_t>(addon.size()));
    vt::writeFile(src, addon);
    vt::writeFile(gsl, target);
    EXPECT_EQ(GSL_Merge(src.c_str(), gsl.c_str()), c.refused ? 0 : 2);
    if (c.refused) {
      EXPECT_EQ(varnel::lastStatus().failure, varnel::Failure::Damaged);
      EXPECT_EQ(vt::readFile(gsl), target);
    } else {
      EXPECT_EQ(vt::areasOf(vt::readFile(gsl)).at("00a0b2.gob"), data);
    }
    // The same area as a gob file, cut short.
    Bytes g = vt::buildGob("00a0b2.gob", data);
    g.resize(g.size() - c.cut);
    vt::writeFile(gob, g);
    vt::writeFile(gsl, target);
    EXPECT_EQ(GSL_AddGob(gob.c_str(), gsl.c_str()), c.refused ? 0 : 1);
    if (c.refused) {
      EXPECT_EQ(vt::readFile(gsl), target);
    }
  }
}

// Insertion reads a gob's header and first entry and takes the area from
// offset 64: what dataOffset says does not matter. A file of several areas
// is no gob.
TEST_F(ArchiveRules, AGobIsJudgedByWhatInsertionReads) {
  const Bytes data = vt::patternBytes(50, 7);
  const Bytes target = vt::buildArchive({{"00a0b0.gob", {9}}});
  for (std::uint32_t dataOffset : {0u, 63u, 200u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(dataOffset);
    Bytes g = vt::buildGob("00a0b1.gob", data);
    vt::setU32At(g, 24, dataOffset);
    vt::writeFile(gob, g);
    vt::writeFile(gsl, target);
    ASSERT_EQ(GSL_AddGob(gob.c_str(), gsl.c_str()), 1);
    EXPECT_EQ(vt::areasOf(vt::readFile(gsl)).at("00a0b1.gob"), data);
  }
  const Bytes two =
      vt::buildArchive({{"00a0b1.gob", data}, {"00a0b2.gob", vt::patternBytes(20, 8)}});
  vt::writeFile(gob, two);
  vt::writeFile(gsl, target);
  EXPECT_EQ(GSL_AddGob(gob.c_str(), gsl.c_str()), 0);
  EXPECT_EQ(varnel::lastStatus().failure, varnel::Failure::NotAGob);
  EXPECT_EQ(vt::readFile(gsl), target);
}

// A directory out of name order: the name is refused wherever it stands.
TEST_F(ArchiveRules, ANameHeldAnywhereIsNotInsertedAgain) {
  Bytes unsorted = vt::buildArchive({{"aaaaaa.gob", {1, 2}}, {"bbbbbb.gob", {3}}});
  for (int i = 0; i < 32; ++i) std::swap(unsorted[24 + i], unsorted[56 + i]);
  vt::writeFile(gsl, unsorted);
  ASSERT_TRUE(accepted(gsl));
  vt::writeFile(gob, vt::buildGob("aaaaaa.gob", {4, 5, 6}));
  EXPECT_EQ(GSL_AddGob(gob.c_str(), gsl.c_str()), 0);
  EXPECT_EQ(varnel::lastStatus().failure, varnel::Failure::AreaExists);
  EXPECT_EQ(vt::readFile(gsl), unsorted);
  // A merge replaces it: the archive holds it once, with the new bytes.
  vt::writeFile(src, vt::buildArchive({{"aaaaaa.gob", {4, 5, 6}}}));
  EXPECT_EQ(GSL_Merge(src.c_str(), gsl.c_str()), 1);
  const vt::Parsed p = vt::parse(vt::readFile(gsl));
  int held = 0;
  for (const auto& e : p.entries) held += e.name == "aaaaaa.gob";
  EXPECT_EQ(held, 1);
  EXPECT_EQ(vt::areasOf(vt::readFile(gsl)).at("aaaaaa.gob"), (Bytes{4, 5, 6}));
}

// Layouts that an edit would destroy are refused by every edit, before
// anything is written.
TEST_F(ArchiveRules, LayoutsThatEditsWouldDestroyAreRefused) {
  // 00a0b0.gob: 40 bytes at 96; 00a0b1.gob: 7 bytes at 160; 192 bytes.
  const Bytes good =
      vt::buildArchive({{"00a0b0.gob", vt::patternBytes(40, 1)}, {"00a0b1.gob", {1, 2, 3, 4}}});
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"overlapping areas", [](Bytes& b) { vt::setU32At(b, 56, 128); }},
      {"an unaligned area", [](Bytes& b) { vt::setU32At(b, 56, 164); }},
      {"an empty area at offset 0",
       [](Bytes& b) {
         vt::setU32At(b, 56, 0);
         vt::setU32At(b, 60, 0);
         vt::setU32At(b, 64, 0);
       }},
  };
  const std::string list = dir.file("names.txt");
  vt::writeText(list, "00a0b0.gob\n00a0b1.gob\n");
  vt::writeFile(src, vt::buildArchive({{"00a0b0.gob", {5}}, {"00a0b1.gob", {6}}}));
  vt::writeFile(gob, vt::buildGob("00a0b2.gob", {7}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    c.damage(bad);
    vt::writeFile(gsl, bad);
    EXPECT_EQ(GSL_RemGob("00a0b0.gob", gsl.c_str()), 0);
    EXPECT_EQ(varnel::lastStatus().failure, varnel::Failure::Damaged);
    EXPECT_EQ(GSL_AddGob(gob.c_str(), gsl.c_str()), 0);
    EXPECT_EQ(GSL_Merge(src.c_str(), gsl.c_str()), 0);
    EXPECT_EQ(GSL_Split(src.c_str(), gsl.c_str()), 0);
    std::string l = list, g = gsl;
    GSL_Split_List(l.data(), g.data());
    EXPECT_EQ(vt::readFile(gsl), bad);
  }
}

}  // namespace
