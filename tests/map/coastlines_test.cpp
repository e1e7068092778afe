// coastlines_test.cpp - the coastline file: a file made byte by byte after
// docs/coastlines.md is read as written and written the same; maps get the
// sea and lake shores of the bins in view; every truncation, every changed
// byte and damage behind a valid checksum is refused with a message, and
// loading names the file and what is wrong with it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sha256.h"
#include "support/test_support.h"
#include "varnel/coastlines.h"

namespace {

namespace vmap = varnel::tilemap;

void varint(std::string& out, std::uint32_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

void u16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}

void u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// A file of 90-degree bins (four across, two down) around `body`, with the
// header's counts as given and the body's checksum.
std::string fileAround(const std::string& body, std::uint32_t segments, std::uint32_t points,
                       std::uint16_t version = 1) {
  std::string f = "VARNELCL";
  u16(f, version);
  u16(f, 5400);
  u16(f, 4);
  u16(f, 2);
  u32(f, segments);
  u32(f, points);
  u32(f, static_cast<std::uint32_t>(body.size()));
  varnel::Sha256 sha;
  sha.update(body.data(), body.size());
  const auto digest = sha.finish();
  f.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  return f + body;
}

// Shores as the source holds them: a sea shore across the first bin (0-90E,
// 0-90N) entering at the south side and leaving at the north; a lake shore
// and an island in that lake in the bin of 90W-0, north; an Antarctic
// grounding line and a one-point stub in the bin of 90-180E, south.
std::string handMadeBody() {
  std::string b;
  varint(b, 11);
  b += "test shores";
  for (std::uint32_t n : {1, 0, 0, 2, 0, 2, 0, 0}) varint(b, n);
  // sea shore: level 1, leaves north (2), enters south (0)
  varint(b, (1 << 6) | (2 << 3) | 0);
  varint(b, 3);
  varint(b, 0), varint(b, 0);
  varint(b, 21845 * 2), varint(b, 43690 * 2);  // +21845, +43690
  varint(b, 43690 * 2), varint(b, 21845 * 2);  // +43690, +21845
  // lake shore: level 2
  varint(b, 2 << 6);
  varint(b, 2);
  varint(b, 65535), varint(b, 32768);
  varint(b, 65535 * 2 - 1), varint(b, 1);  // -65535, -1
  // island in the lake: level 3
  varint(b, 3 << 6);
  varint(b, 2);
  varint(b, 1), varint(b, 1);
  varint(b, 2), varint(b, 2);
  // grounding line, the source's Antarctic flag set: level 6
  varint(b, (6 << 6) | 0x200);
  varint(b, 2);
  varint(b, 5), varint(b, 5);
  varint(b, 2), varint(b, 2);
  // a segment of one point
  varint(b, 1 << 6);
  varint(b, 1);
  varint(b, 7), varint(b, 7);
  return b;
}

std::string handMadeFile() {
  return fileAround(handMadeBody(), 5, 10);
}

vmap::CoastlineSet handMadeSet() {
  vmap::CoastlineSet set;
  set.source = "test shores";
  set.binMinutes = 5400;
  set.bins.resize(8);
  set.bins[0] = {{0x50, {{0, 0}, {21845, 43690}, {65535, 65535}}}};
  set.bins[3] = {{0x80, {{65535, 32768}, {0, 32767}}}, {0xc0, {{1, 1}, {2, 2}}}};
  set.bins[5] = {{0x380, {{5, 5}, {6, 6}}}, {0x40, {{7, 7}}}};
  return set;
}

TEST(CoastlineFile, AFileMadeAfterTheLayoutIsReadAndWrittenTheSame) {
  std::string why;
  const auto set = vmap::decodeCoastlines(handMadeFile(), why);
  ASSERT_TRUE(set) << why;
  EXPECT_EQ(*set, handMadeSet());
  EXPECT_EQ(set->binsAcross(), 4);
  EXPECT_EQ(set->binsDown(), 2);
  EXPECT_EQ(set->bins[5][0].level(), 6);
  EXPECT_EQ(vmap::encodeCoastlines(handMadeSet()), handMadeFile());
}

TEST(CoastlineFile, ASetThatDoesNotCoverTheGlobeIsNotWritten) {
  vmap::CoastlineSet set = handMadeSet();
  set.bins.pop_back();
  EXPECT_EQ(vmap::encodeCoastlines(set), "");
  set = handMadeSet();
  set.binMinutes = 7;  // 10800 is no multiple of it
  EXPECT_EQ(vmap::encodeCoastlines(set), "");
  vt::TempDir dir;
  EXPECT_FALSE(vmap::writeCoastlineFile(dir.file("c.vcl"), set));
  EXPECT_FALSE(vt::fileExists(dir.file("c.vcl")));
}

TEST(CoastlineFile, MapsGetTheSeaAndLakeShoresOfTheBinsInTheirRegion) {
  const vmap::Polyline sea = {{0, 0}, {30, 60}, {90, 90}};
  const vmap::Polyline lake = {{0, 90 * 32768 / 65535.0}, {-90, 90 * 32767 / 65535.0}};
  struct Case {
    vmap::Region region;
    std::vector<vmap::Polyline> lines;
  } cases[] = {
      {{}, {sea, lake}},               // the globe
      {{10, 10, 20, 20}, {sea}},       // inside the first bin
      {{10, -100, 20, -80}, {lake}},   // the bin of 90W-0, moved a turn west
      {{-60, 100, -10, 170}, {}},      // no shore a map draws there
      {{-90, -180, -1, 180}, {}},      // the south
      {{0, 0, 90, 180}, {sea, lake}},  // edges meet: the lake's bin ends at 0 degrees
  };
  const vmap::CoastlineSet set = handMadeSet();
  for (const Case& c : cases) {
    const auto lines = vmap::coastlinesIn(set, c.region);
    ASSERT_EQ(lines.size(), c.lines.size()) << c.region.south << "," << c.region.west;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      ASSERT_EQ(lines[i].size(), c.lines[i].size());
      for (std::size_t k = 0; k < lines[i].size(); ++k) {
        EXPECT_DOUBLE_EQ(lines[i][k].lon, c.lines[i][k].lon);
        EXPECT_DOUBLE_EQ(lines[i][k].lat, c.lines[i][k].lat);
      }
    }
  }
}

std::string whyNot(const std::string& bytes) {
  std::string why;
  return vmap::decodeCoastlines(bytes, why) ? "read" : why;
}

TEST(CoastlineFile, EveryTruncationIsReportedAsSuch) {
  const std::string file = handMadeFile();
  EXPECT_EQ(whyNot(""), "is empty");
  for (std::size_t n = 1; n < file.size(); ++n)
    EXPECT_NE(whyNot(file.substr(0, n)).find("is truncated: " + std::to_string(n)),
              std::string::npos)
        << n;
}

TEST(CoastlineFile, EveryChangedByteIsRefused) {
  const std::string file = handMadeFile();
  for (std::size_t i = 0; i < file.size(); ++i) {
    for (unsigned char flip : {0x01, 0x80, 0xff}) {
      std::string bad = file;
      bad[i] = static_cast<char>(bad[i] ^ flip);
      EXPECT_NE(whyNot(bad), "read") << "byte " << i << " ^ " << int{flip};
    }
  }
}

TEST(CoastlineFile, FilesOfOthersAndOfOtherVersionsAreNamedSo) {
  struct Case {
    std::string bytes, why;
  } cases[] = {
      {std::string("\x89HDF\r\n\x1a\n", 8) + std::string(600, '\0'),
       "is no coastline file (it does not begin with VARNELCL)"},
      {"CDF\x01" + std::string(600, '\0'),
       "is no coastline file (it does not begin with VARNELCL)"},
      {fileAround(handMadeBody(), 5, 10, 2),
       "is a coastline file of version 2; this program reads version 1"},
      {handMadeFile() + "x", "is damaged: 1 byte follows its end"},
      {handMadeFile() + "xy", "is damaged: 2 bytes follow its end"},
  };
  for (const Case& c : cases) EXPECT_EQ(whyNot(c.bytes), c.why);
}

// Damage a checksum cannot show: the body changed and its checksum made
// anew, or a header that disagrees with itself.
TEST(CoastlineFile, DamageBehindAValidChecksumIsRefused) {
  const std::string body = handMadeBody();
  const std::size_t bins = 1 + 11;  // the note
  const std::size_t firstSegment = bins + 8;
  std::string overlong = body.substr(0, bins);
  for (int i = 0; i < 5; ++i) overlong += '\x80';  // a number of more than 32 bits
  overlong += '\x01';
  struct Case {
    std::string name, file, why;
  } cases[] = {
      {"more segments in the bins", fileAround(body, 4, 10), "its bins hold more segments"},
      {"fewer segments in the bins", fileAround(body, 6, 10), "its bins hold fewer segments"},
      {"more points", fileAround(body, 5, 9), "its segments hold more points"},
      {"fewer points", fileAround(body, 5, 11), "its segments hold fewer points"},
      {"counts beyond the size", fileAround(body, 5, 1000000), "its counts exceed its size"},
      {"a note past the end", fileAround("\x7f" + body.substr(1, 20), 0, 0),
       "its source note runs past its end"},
      {"an overlong number", fileAround(overlong, 0, 0), "a bin's segment count cannot be read"},
      {"points past the end", fileAround(body.substr(0, body.size() - 2), 5, 10),
       "a segment's points run past its end"},
      {"bytes after the last segment", fileAround(body + '\0', 5, 10),
       "1 byte follows its last segment"},
      {"a step out of the bin",
       fileAround(body.substr(0, firstSegment + 2) + '\x01' + body.substr(firstSegment + 3), 5, 10),
       "a point lies outside its bin"},
      {"flags beyond ten bits",
       fileAround(body.substr(0, firstSegment) + "\x80\x08" + body.substr(firstSegment + 1), 5, 10),
       "a segment's flags or length cannot be read"},
  };
  for (const Case& c : cases)
    EXPECT_NE(whyNot(c.file).find(c.why), std::string::npos) << c.name << ": " << whyNot(c.file);

  // The header's own fields.
  std::string minutes = handMadeFile();
  minutes[10] = 7, minutes[11] = 0;
  EXPECT_EQ(whyNot(minutes), "is damaged: bins of 7 minutes do not tile the globe");
  std::string across = handMadeFile();
  across[12] = 5;
  EXPECT_EQ(whyNot(across), "is damaged: its bin counts do not match the bins' size");
  std::string huge = handMadeFile();
  huge[27] = 0x7f;
  EXPECT_NE(whyNot(huge).find("is damaged: its header claims "), std::string::npos);
}

TEST(CoastlineFile, LoadingNamesTheFileAndWhatIsWrong) {
  vt::TempDir dir;
  const std::string good = dir.file("good.vcl"), cut = dir.file("cut.vcl");
  vt::writeText(good, handMadeFile());
  vt::writeText(cut, handMadeFile().substr(0, 100));
  const vmap::CoastlineResult r = vmap::loadCoastlines({10, 10, 20, 20}, good);
  EXPECT_TRUE(r.ok) << r.why;
  EXPECT_EQ(r.lines.size(), 1u);

  struct Case {
    std::string path, why;
  } cases[] = {
      {dir.file("missing.vcl"), "no coastline data at " + dir.file("missing.vcl")},
      {dir.path(), "no coastline data at " + dir.path()},
      {cut, cut + " is truncated: 100 of " + std::to_string(handMadeFile().size()) + " bytes"},
  };
  for (const Case& c : cases) {
    const vmap::CoastlineResult bad = vmap::loadCoastlines({}, c.path);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.why, c.why);
    EXPECT_TRUE(bad.lines.empty());
  }
}

TEST(CoastlineFile, WrittenFilesReadBackWhole) {
  vt::TempDir dir;
  ASSERT_TRUE(vmap::writeCoastlineFile(dir.file("c.vcl"), handMadeSet()));
  const vt::Bytes bytes = vt::readFile(dir.file("c.vcl"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), handMadeFile());
  EXPECT_EQ(dir.names(), std::vector<std::string>{"c.vcl"});  // no part file is left
}

}  // namespace
