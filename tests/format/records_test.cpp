// records_test.cpp - object records read from gob files, object
// lists written as gob files, and the empty gob; fixtures are built here
// from bytes.
#include "records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "container.h"
#include "coordinates.h"
#include "support/test_support.h"
#include "text_fixtures.h"
#include "varnel/inspect.h"
#include "varnel/status.h"

namespace varnel {
namespace {

using textfx::object;
using vt::Bytes;
using vt::readFile;
using vt::TempDir;
using vt::writeFile;

bool exists(const std::string& path) {
  return vt::fileExists(path);
}

// Writes the low 16 bits, low byte first, whatever the host's byte order; 0x1234 becomes 34 12.
// Higher bits are dropped, so a name longer than 65535 bytes would get a wrapped length in
// record().
void append16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Low byte first, so 0xC0000000 becomes 00 00 00 C0. Signed fields are cast to unsigned by the
// caller, which keeps their two's complement bits.
void append32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void appendText(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
}

// One object record, field by field. The filler,
// altitude, pitch and bank can be given other values to show that readers
// skip them.
struct RecordFields {
  // Written in full with its size in front, without a terminator and without the 63 character
  // limit, so tests can build records that the writer itself would not produce.
  std::string name;
  std::uint16_t latFrac = 0;
  std::int32_t latInt = 0;
  std::uint16_t lonFrac = 0;
  std::int32_t lonInt = 0;
  // Uses the same integer code as a longitude but has no fraction; it is the last field of the
  // record.
  std::int32_t heading = 0;
  // The default must stay equal to what writeObjectGob puts in these gaps, because
  // OneRecordByteForByte compares a whole written file with record().
  std::uint8_t filler = 0xCD;
  std::uint16_t altitudeFrac = 0;
  std::int32_t altitude = 0;
  std::int32_t pitch = 0;
  std::int32_t bank = 0;
};

// Layout: a 2-byte name length, the name, three groups of 2 filler bytes, 2-byte fraction and
// 4-byte integer (latitude, longitude, altitude), then pitch, bank and heading at 4 bytes apiece.
// That is 2 + 24 + 12 = 38 bytes besides the name, the number the size checks below rely on.
Bytes record(const RecordFields& r) {
  Bytes b;
  append16(b, static_cast<std::uint32_t>(r.name.size()));
  appendText(b, r.name);
  b.insert(b.end(), {r.filler, r.filler});
  append16(b, r.latFrac);
  append32(b, static_cast<std::uint32_t>(r.latInt));
  b.insert(b.end(), {r.filler, r.filler});
  append16(b, r.lonFrac);
  append32(b, static_cast<std::uint32_t>(r.lonInt));
  b.insert(b.end(), {r.filler, r.filler});
  append16(b, r.altitudeFrac);
  append32(b, static_cast<std::uint32_t>(r.altitude));
  append32(b, static_cast<std::uint32_t>(r.pitch));
  append32(b, static_cast<std::uint32_t>(r.bank));
  append32(b, static_cast<std::uint32_t>(r.heading));
  return b;
}

// Uses the library's own coordinate codes, so records built here test the layout and not the
// conversion. Tests that need independent values compare with literal codes. The heading goes
// through LonCodeInt, so 270 becomes 0xC0000000, a negative number in the signed field.
RecordFields objectAt(const std::string& name, double lat, double lon, double heading) {
  RecordFields r;
  r.name = name;
  r.latFrac = LatCodeFrac(lat);
  r.latInt = LatCodeInt(lat);
  r.lonFrac = LonCodeFrac(lon);
  r.lonInt = LonCodeInt(lon);
  r.heading = LonCodeInt(heading);
  return r;
}

// A gob file around the given area data; dataSize may claim another length.
Bytes gob(const std::string& areaName, const Bytes& data, std::uint32_t dataSize) {
  // The header takes bytes 0 to 23 and the single directory entry bytes 24 to 55; the last 8 of
  // the 64 stay zero. dataSize goes into both templates, while data is appended whole, so the two
  // may disagree.
  Bytes b(64, 0);
  encodeHeader(gobHeaderTemplate(dataSize), b.data());
  encodeEntry(gobEntryTemplate(dataSize, areaName), b.data() + 24);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// The consistent case: the directory states exactly the bytes that follow it.
Bytes gob(const std::string& areaName, const Bytes& data) {
  return gob(areaName, data, static_cast<std::uint32_t>(data.size()));
}

// GoogleTest builds a new fixture object for every test, so each test gets its own TempDir member
// and file names can be reused between tests.
class Records : public ::testing::Test {
 protected:
  TempDir dir;
};

// ------------------------------------------------------------ empty gob

const Bytes kEmptyGob000000 = {
    // header
    0x42, 0x53, 0x47, 0x49, 0x41, 0x42, 0x33, 0x00, 0x64, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x72, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00,
    // entry: offset 64, both lengths 50, "000000.gob" and ten zero bytes
    0x40, 0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00, '0', '0', '0', '0', '0',
    '0', '.', 'g', 'o', 'b', 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // eight zero bytes
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // the empty area
    0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x62, 0x72,
    0x69, 0x64, 0x67, 0x65, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF1, 0xD8, 0xFF, 0xFF,
    0x00, 0x00};

// Compares against literal bytes instead of gob(), so a mistake shared by the encoders and the
// fixtures would still show. 64 bytes of header and directory plus the 50-byte area give 114, the
// 0x72 stored in the header. kEmptyArea must equal the part from offset 64 on.
TEST_F(Records, EmptyGobIsExactlyThe114BytesOfThePart) {
  ASSERT_EQ(kEmptyGob000000.size(), 114u);
  const std::string path = dir.file("000000.gob");
  EXPECT_EQ(createEmptyGob("000000.gob", path).value, 1);
  EXPECT_EQ(readFile(path), kEmptyGob000000);
  EXPECT_EQ(Bytes(kEmptyArea.begin(), kEmptyArea.end()),
            Bytes(kEmptyGob000000.begin() + 64, kEmptyGob000000.end()));
}

// The old file is longer than the new one on purpose: if it were overwritten without being
// truncated, 886 bytes of 0xAA would remain after the 114.
TEST_F(Records, EmptyGobReplacesAnExistingFile) {
  const std::string path = dir.file("out.gob");
  writeFile(path, Bytes(1000, 0xAA));
  EXPECT_EQ(createEmptyGob("000000.gob", path).value, 1);
  EXPECT_EQ(readFile(path), kEmptyGob000000);
}

// The name field of the entry is 20 bytes at file offsets 36 to 55, so 19 characters leave room
// for one closing zero, checked at offset 55. An empty name is accepted too and gives 20 zero
// bytes.
TEST_F(Records, EmptyGobCopiesAnyNameOfUpTo19Characters) {
  const std::string path = dir.file("out.gob");
  const std::string name19 = "abcdefghijklmnopqrs";
  ASSERT_EQ(createEmptyGob(name19, path).value, 1);
  Bytes bytes = readFile(path);
  ASSERT_EQ(bytes.size(), 114u);
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 55), name19);
  EXPECT_EQ(bytes[55], 0);

  ASSERT_EQ(createEmptyGob("", path).value, 1);
  bytes = readFile(path);
  EXPECT_EQ(Bytes(bytes.begin() + 36, bytes.begin() + 56), Bytes(20, 0));
}

// Twenty characters is the shortest length that leaves no room for the closing zero. Both writers
// must refuse it before they touch the disk, with BadArgument and not a creation error.
TEST_F(Records, NamesOf20CharactersOrMoreCreateNothing) {
  const std::string path = dir.file("out.gob");
  for (const std::string name : {"abcdefghijklmnopqrst", "abcdefghijklmnopqrstuvwxyz0123456789"}) {
    const Result empty = createEmptyGob(name, path);
    EXPECT_EQ(empty.value, 0) << name;
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(empty.status.failure, Failure::BadArgument);
    const Status written = writeObjectGob(path, name, {object("a", 1, 2, 3)});
    EXPECT_FALSE(written) << name;
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(written.failure, Failure::BadArgument);
  }
  // Looks at the whole folder, since a file left under some other name would escape the exists()
  // checks above.
  EXPECT_TRUE(dir.names().empty());
}

// The parent folder does not exist, so creation fails although the area name is valid. The two
// writers report it in the same way, and the empty object list does not turn the failure into a
// success.
TEST_F(Records, OutputThatCannotBeCreatedFails) {
  const std::string path = dir.file("missing-folder/out.gob");
  const Result empty = createEmptyGob("000000.gob", path);
  EXPECT_EQ(empty.value, 0);
  EXPECT_EQ(empty.status.failure, Failure::CannotCreate);
  const Status written = writeObjectGob(path, "000000.gob", {});
  EXPECT_FALSE(written);
  EXPECT_EQ(written.failure, Failure::CannotCreate);
  EXPECT_FALSE(exists(path));
}

TEST_F(Records, EmptyGobReadsBackAsOneObject) {
  // 02 00 is taken as a name length of 2, the next two zero bytes as the
  // name, and the zero name length 40 bytes in ends the reading.
  const std::string path = dir.file("empty.gob");
  // The record spans bytes 0 to 39 of the area. Its position and heading bytes are zero; the
  // nonzero bytes 28 to 35 fall in pitch and bank, which the reader skips. The two zero bytes of
  // the name are cut at the first NUL, hence the empty name below.
  ASSERT_EQ(createEmptyGob("1da62c.gob", path).value, 1);
  ObjectList objects;
  ASSERT_TRUE(readAreaObjects(path, objects));
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].name, "");
  EXPECT_EQ(objects[0].latitude, 0.0);
  EXPECT_EQ(objects[0].longitude, 0.0);
  EXPECT_EQ(objects[0].heading, 0.0);
}

// ------------------------------------------------------------- writing

TEST_F(Records, OneRecordByteForByte) {
  const std::string path = dir.file("one.gob");
  ASSERT_TRUE(writeObjectGob(path, "1da62c.gob", {object("abc", 35.0, 139.0, 270.0)}));
  const Bytes expectedRecord = record(objectAt("abc", 35.0, 139.0, 270.0));
  EXPECT_EQ(readFile(path), gob("1da62c.gob", expectedRecord));
  EXPECT_EQ(expectedRecord.size(), 41u);
  // The codes of the known positions, in place.
  const Bytes b = readFile(path);
  ASSERT_EQ(b.size(), 64u + 41u);
  // Offsets from the start of the area at 64: 2 length bytes, 3 name bytes and 2 filler bytes put
  // the fraction at 7 and the integer at 9. The heading is the last four bytes of the 41; 270/360
  // of 2^32 is 0xC0000000.
  EXPECT_EQ(getU16LE(&b[64 + 2 + 3 + 2]), 22806);                 // latitude fraction
  EXPECT_EQ(getU32LE(&b[64 + 2 + 3 + 4]), 3889569u);              // latitude integer
  EXPECT_EQ(getU32LE(&b[64 + 41 - 4]), 0xC0000000u);              // heading 270
  EXPECT_EQ(Bytes(&b[64 + 5], &b[64 + 7]), (Bytes{0xCD, 0xCD}));  // filler
}

// Records follow one another without padding, so each name length sits directly after the previous
// record: at 64, 105 and 148. The sizes add up to 124, and 64 + 124 = 188 is both the file length
// and dataEnd.
TEST_F(Records, RecordLengthsAreNameLengthPlus38) {
  const std::string path = dir.file("three.gob");
  ASSERT_TRUE(
      writeObjectGob(path, "000000.gob",
                     {object("abc", 1, 2, 3), object("defgh", 4, 5, 6), object("ij", 7, 8, 9)}));
  const Bytes b = readFile(path);
  ASSERT_EQ(b.size(), 188u);
  const GslHeader h = decodeHeader(b.data());
  const DirEntry e = decodeEntry(b.data() + 24);
  EXPECT_EQ(h.areaCount, 1u);
  EXPECT_EQ(h.dataEnd, 188u);
  EXPECT_EQ(h.reserved1, 100u);
  EXPECT_EQ(h.reserved2, 0x0A00u);
  EXPECT_EQ(e.dataOffset, 64u);
  EXPECT_EQ(e.dataSize, 124u);  // 41 + 43 + 40
  EXPECT_EQ(e.dataSize2, 124u);
  EXPECT_EQ(e.nameText(), "000000.gob");
  EXPECT_EQ(getU16LE(&b[64]), 3);
  EXPECT_EQ(getU16LE(&b[64 + 41]), 5);
  EXPECT_EQ(getU16LE(&b[64 + 41 + 43]), 2);
}

// An empty list is valid and differs from the empty gob: the area has zero bytes instead of 50, so
// it reads back as no objects and not as one.
TEST_F(Records, NoObjectsGiveA64ByteGob) {
  const std::string path = dir.file("none.gob");
  ASSERT_TRUE(writeObjectGob(path, "000000.gob", {}));
  const Bytes b = readFile(path);
  ASSERT_EQ(b.size(), 64u);
  EXPECT_EQ(decodeEntry(b.data() + 24).dataSize, 0u);
  EXPECT_EQ(decodeHeader(b.data()).dataEnd, 64u);
  // Starts with an entry so that the check fails if the reader appends to the caller's list
  // instead of replacing it.
  ObjectList objects = {object("left over", 0, 0, 0)};
  ASSERT_TRUE(readAreaObjects(path, objects));
  EXPECT_TRUE(objects.empty());
}

TEST_F(Records, WriterKeepsTheListLimits) {
  // Documented choice: more than 500 objects, or a name of more than 63
  // characters, cannot come from a list; the writer writes the first 500
  // and the first 63 characters.
  ObjectList many;
  // One object and seven characters over the limits. The expected size, 64 + 500 * 101 = 50564
  // bytes, holds only if both cuts were made and the stored length is the cut one, 63.
  for (int i = 0; i < 501; ++i) many.push_back(object(std::string(70, 'x'), 1, 2, 3));
  const std::string path = dir.file("many.gob");
  ASSERT_TRUE(writeObjectGob(path, "000000.gob", many));
  EXPECT_EQ(readFile(path).size(), 64u + 500u * (63u + 38u));
  ObjectList back;
  ASSERT_TRUE(readAreaObjects(path, back));
  ASSERT_EQ(back.size(), 500u);
  EXPECT_EQ(back[499].name, std::string(63, 'x'));
}

// The writer does not drop the unnamed object or stop at it: all three records are in the file, 39
// + 38 + 39 bytes. The reader takes the zero length as the end, so "c" is written but never read
// back.
TEST_F(Records, AnEmptyNameIsWrittenAsALengthOfZeroAndEndsTheArea) {
  const std::string path = dir.file("gap.gob");
  ASSERT_TRUE(writeObjectGob(path, "000000.gob",
                             {object("a", 1, 2, 3), object("", 4, 5, 6), object("c", 7, 8, 9)}));
  EXPECT_EQ(readFile(path).size(), 64u + 39u + 38u + 39u);
  ObjectList back;
  ASSERT_TRUE(readAreaObjects(path, back));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].name, "a");
}

TEST_F(Records, WrittenGobPassesTheDamageCheck) {
  const std::string path = dir.file("ok.gob");
  ASSERT_TRUE(writeObjectGob(path, "000000.gob", {object("abc", 1, 2, 3)}));
  Archive a;
  EXPECT_EQ(loadArchive(path, a), ArchiveProblem::None);
}

// ------------------------------------------------------------- reading

TEST_F(Records, ReaderTakesNamePositionAndHeadingAndSkipsTheRest) {
  RecordFields r = objectAt("bridge", -33.9, 151.2, 90.0);
  r.filler = 0x77;
  r.altitudeFrac = 0x1234;
  r.altitude = 12345;
  r.pitch = 0x10000000;
  r.bank = 0x20000000;
  const std::string path = dir.file("in.gob");
  writeFile(path, gob("e346b8.gob", record(r)));
  ObjectList objects;
  ASSERT_TRUE(readAreaObjects(path, objects));
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].name, "bridge");
  EXPECT_EQ(objects[0].latitude, LatFromCode(-3767325, 17045));
  // The result is about 4.3e-6 degrees, or half a metre, north of the -33.9 put in. This loss is
  // expected for southern latitudes, and latSlack in the round trip test allows for it.
  EXPECT_NEAR(objects[0].latitude, -33.8999957, 1e-7);
  EXPECT_EQ(objects[0].longitude, LonFromCode(LonCodeInt(151.2), LonCodeFrac(151.2)));
  // Exact equality is right here: 90 degrees is a quarter of 2^32, so the code holds it without
  // rounding.
  EXPECT_EQ(objects[0].heading, 90.0);
  // The record has no field for east and north; they come back as zero.
  EXPECT_EQ(objects[0].east, 0.0);
  EXPECT_EQ(objects[0].north, 0.0);
}

// The heading is a full circle in 32 bits read as a signed number, so results lie from -180 up to
// but not including 180. 270 is stored as 0xC0000000, which is -2^30 and reads as -90; 180 becomes
// 0x80000000 and reads as -180; 360 wraps to 0.
TEST_F(Records, HeadingsReadBackInTheHalfOpenCircle) {
  struct Case {
    double written;
    double read;
  };
  const Case cases[] = {
      {270.0, -90.0}, {90.0, 90.0}, {360.0, 0.0}, {180.0, -180.0}, {-90.0, -90.0}};
  ObjectList list;
  for (const auto& c : cases) list.push_back(object("h", 0, 0, c.written));
  const std::string path = dir.file("headings.gob");
  ASSERT_TRUE(writeObjectGob(path, "000000.gob", list));
  ObjectList back;
  ASSERT_TRUE(readAreaObjects(path, back));
  ASSERT_EQ(back.size(), std::size(cases));
  for (std::size_t i = 0; i < back.size(); ++i)
    EXPECT_EQ(back[i].heading, cases[i].read) << cases[i].written;
}

// The numbered names show which records survive: the first 500 in file order. The surplus is
// ignored and the read still succeeds.
TEST_F(Records, SixHundredRecordsGiveFiveHundredObjects) {
  Bytes data;
  for (int i = 0; i < 600; ++i) {
    const Bytes r = record(objectAt("o" + std::to_string(i), 0, 0, 0));
    data.insert(data.end(), r.begin(), r.end());
  }
  const std::string path = dir.file("600.gob");
  writeFile(path, gob("000000.gob", data));
  ObjectList objects;
  ASSERT_TRUE(readAreaObjects(path, objects));
  ASSERT_EQ(objects.size(), 500u);
  EXPECT_EQ(objects.front().name, "o0");
  EXPECT_EQ(objects.back().name, "o499");
}

TEST_F(Records, AZeroNameLengthEndsTheArea) {
  Bytes data = record(objectAt("first", 1, 2, 3));
  // A bare zero length with a complete record behind it. Finding just "first" shows that the
  // reader stops there and does not step over the gap.
  append16(data, 0);
  const Bytes after = record(objectAt("after", 4, 5, 6));
  data.insert(data.end(), after.begin(), after.end());
  const std::string path = dir.file("zero.gob");
  writeFile(path, gob("000000.gob", data));
  ObjectList objects;
  ASSERT_TRUE(readAreaObjects(path, objects));
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].name, "first");
}

// The name is cut in the object, but the reader must advance by the stored length. The second
// record starts at 200 + 38 = 238; moving on by 63 + 38 = 101 would land inside the name and lose
// "next".
TEST_F(Records, ALongNameIsCutTo63AndTheRecordStaysInPlace) {
  const std::string longName(200, 'n');
  Bytes data = record(objectAt(longName, 35.0, 139.0, 90.0));
  const Bytes next = record(objectAt("next", -33.9, 151.2, 270.0));
  data.insert(data.end(), next.begin(), next.end());
  const std::string path = dir.file("long.gob");
  writeFile(path, gob("1da62c.gob", data));
  ObjectList objects;
  ASSERT_TRUE(readAreaObjects(path, objects));
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].name, std::string(63, 'n'));
  EXPECT_EQ(objects[0].latitude, LatFromCode(3889569, 22806));
  EXPECT_EQ(objects[0].heading, 90.0);
  EXPECT_EQ(objects[1].name, "next");
  EXPECT_EQ(objects[1].heading, -90.0);
}

TEST_F(Records, ANameEndsAtItsFirstNulByte) {
  const std::string path = dir.file("nulname.gob");  // "nul.*" is a device on Windows
  // The explicit length 5 is needed, because the constructor from a plain literal would stop at
  // the NUL. The stored length is therefore 5 while the object's name becomes "ab".
  writeFile(path, gob("000000.gob", record(objectAt(std::string("ab\0cd", 5), 0, 0, 0))));
  ObjectList objects;
  ASSERT_TRUE(readAreaObjects(path, objects));
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].name, "ab");
}

TEST_F(Records, ARecordMayRunPastTheEndOfTheArea) {
  // The area ends one byte into the second record; it is read whole all the
  // same, and nothing after it is.
  Bytes data = record(objectAt("a", 1, 2, 3));
  // Record "a" takes 39 bytes, so the area length is 40. "b" starts at 39, inside the area, and is
  // read up to 78; "c" would start at 78, past the end. The start of a record decides, not its
  // end.
  const std::uint32_t areaLength = static_cast<std::uint32_t>(data.size()) + 1;
  for (const char* n : {"b", "c"}) {
    const Bytes r = record(objectAt(n, 4, 5, 6));
    data.insert(data.end(), r.begin(), r.end());
  }
  const std::string path = dir.file("past.gob");
  writeFile(path, gob("000000.gob", data, areaLength));
  ObjectList objects;
  ASSERT_TRUE(readAreaObjects(path, objects));
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[1].name, "b");

  // An area that ends exactly where a record ends stops there, whatever the
  // file holds after it.
  writeFile(path, gob("000000.gob", data, areaLength - 1));
  ASSERT_TRUE(readAreaObjects(path, objects));
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].name, "a");
}

// Unlike the test above, the missing bytes are not in the file at all, because it ends with the
// area. The incomplete record is dropped without an error and the one before it is kept.
TEST_F(Records, ARecordCutShortByTheEndOfTheAreaIsDropped) {
  Bytes data = record(objectAt("whole", 1, 2, 3));
  const Bytes second = record(objectAt("cut", 4, 5, 6));
  // Cuts at nothing, half a name length, a length without its name, the middle of the position
  // fields (10 bytes in) and one byte before the end of the heading.
  for (std::size_t keep :
       {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{10}, second.size() - 1}) {
    Bytes cut = data;
    cut.insert(cut.end(), second.begin(), second.begin() + static_cast<std::ptrdiff_t>(keep));
    const std::string path = dir.file("cut.gob");
    writeFile(path, gob("000000.gob", cut));
    ObjectList objects;
    ASSERT_TRUE(readAreaObjects(path, objects)) << keep;
    ASSERT_EQ(objects.size(), 1u) << keep;
    EXPECT_EQ(objects[0].name, "whole");
    // An area whose length claims bytes that the file does not hold lost
    // them: it is refused, not read with zeros in their place.
    const auto claimed = static_cast<std::uint32_t>(data.size() + second.size());
    writeFile(path, gob("000000.gob", cut, claimed));
    objects.clear();
    const Status refused = readAreaObjects(path, objects);
    EXPECT_EQ(refused.failure, Failure::Damaged) << keep;
  }
}

TEST_F(Records, OnlyTheFirstAreaOfAGslFileIsRead) {
  // Two areas; the first directory entry points at the second area in file
  // order.
  const Bytes first = record(objectAt("first", 1, 2, 3));
  const Bytes second = record(objectAt("second", 4, 5, 6));
  // The header and two entries need 24 + 2 * 32 = 88 bytes; the areas start at 128. Both are
  // padded to 64 bytes, which makes dataEnd 256.
  Bytes file(128, 0);
  GslHeader h;
  h.areaCount = 2;
  h.dataEnd = 128 + 64 + 64;
  encodeHeader(h, file.data());
  DirEntry a = gobEntryTemplate(static_cast<std::uint32_t>(first.size()), "000000.gob");
  // Replaces the template's offset, which fits a file with a single entry. "first" lies at 192,
  // behind "second" at 128, so a reader that went to the lowest offset instead of the first
  // directory entry would return the wrong object.
  a.dataOffset = 192;
  DirEntry b = gobEntryTemplate(static_cast<std::uint32_t>(second.size()), "000002.gob");
  b.dataOffset = 128;
  encodeEntry(a, file.data() + 24);
  encodeEntry(b, file.data() + 56);
  // Appended in file order, not directory order: the area at 128 has to come first for the offsets
  // above to be true. The zero padding lies outside the stated data sizes.
  Bytes area = second;
  area.resize(64, 0);
  file.insert(file.end(), area.begin(), area.end());
  area = first;
  area.resize(64, 0);
  file.insert(file.end(), area.begin(), area.end());
  const std::string path = dir.file("two.gsl");
  writeFile(path, file);
  ObjectList objects;
  ASSERT_TRUE(readAreaObjects(path, objects));
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].name, "first");
}

// The area count keeps its default of zero, so the 32 bytes hold a header and no entry. That is a
// success with an empty list, not damage.
TEST_F(Records, AnArchiveWithoutAreasHasNoObjects) {
  Bytes file(32, 0);
  GslHeader h;
  h.dataEnd = 32;
  encodeHeader(h, file.data());
  const std::string path = dir.file("none.gsl");
  writeFile(path, file);
  ObjectList objects = {object("left over", 0, 0, 0)};
  ASSERT_TRUE(readAreaObjects(path, objects));
  EXPECT_TRUE(objects.empty());
}

// A file that cannot be opened and one whose contents do not fit together give different failures,
// which callers can tell apart.
TEST_F(Records, MissingOrDamagedFilesFail) {
  ObjectList objects;
  const Status absent = readAreaObjects(dir.file("absent.gob"), objects);
  EXPECT_FALSE(absent);
  EXPECT_EQ(absent.failure, Failure::CannotOpen);

  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes manyAreas = gob("000000.gob", {});
  // Byte 12 is the area count. Five entries would need 24 + 5 * 32 = 184 bytes, but the file has
  // 64.
  putU32LE(&manyAreas[12], 5);  // a directory beyond the end of the file
  Bytes farArea = gob("000000.gob", record(objectAt("a", 0, 0, 0)));
  // Byte 24 is the first field of the directory entry, the data offset; byte 28, changed below, is
  // the data size.
  putU32LE(&farArea[24], 4096);  // data beyond the end
  Bytes longArea = gob("000000.gob", record(objectAt("a", 0, 0, 0)));
  putU32LE(&longArea[28], 39 + 32);  // 32 bytes more than the file holds
  const Case cases[] = {
      {"short header", Bytes(10, 0)},
      {"directory past the end", manyAreas},
      {"area past the end", farArea},
      {"area too long", longArea},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file("damaged.gob");
    writeFile(path, c.bytes);
    // Refilled for each case, so the last check proves that a failed read also empties the list.
    objects = {object("left over", 0, 0, 0)};
    const Status read = readAreaObjects(path, objects);
    EXPECT_FALSE(read) << c.what;
    EXPECT_EQ(read.failure, Failure::Damaged) << c.what;
    EXPECT_TRUE(objects.empty()) << c.what;
  }
}

// ----------------------------------------------------------- round trip

TEST_F(Records, RandomListsComeBackWithinTheCodesResolution) {
  // The fixed seed makes a failure repeatable with the same standard library.
  std::mt19937_64 rng(4);
  std::uniform_real_distribution<double> lats(-90.0, 90.0);
  std::uniform_real_distribution<double> lons(-180.0, 180.0);
  std::uniform_real_distribution<double> headings(0.0, 360.0);
  // Zero is left out because an empty name would end the area early. Lengths above 63 are included
  // to exercise the cut, and nameChar starts at 1 because a NUL would shorten the name on reading.
  std::uniform_int_distribution<int> nameLength(1, 80);
  std::uniform_int_distribution<int> nameChar(1, 255);
  std::uniform_int_distribution<int> listLength(0, 500);

  // Latitude may be off by one whole integer code. Headings have no fraction and are allowed half
  // a unit, as rounding to the nearest code gives. The 1e-12 covers floating-point error in the
  // comparison.
  const double latSlack = 1.0 / kMetresPerDegLatCodes + 1e-12;  // up to 1 m for the south
  const double lonSlack = 1.5 * kDegreesPerLonUnit + 1e-12;
  const double headingSlack = 0.5 * kDegreesPerLonUnit + 1e-12;
  const std::string path = dir.file("random.gob");

  for (int round = 0; round < 40; ++round) {
    // The first round is always a full list of 500; later ones have random lengths, which may be
    // zero.
    ObjectList list(static_cast<std::size_t>(round == 0 ? 500 : listLength(rng)));
    std::size_t area = 0;
    for (auto& o : list) {
      o.name.resize(static_cast<std::size_t>(nameLength(rng)));
      for (char& ch : o.name) ch = static_cast<char>(nameChar(rng));
      o.latitude = lats(rng);
      o.longitude = lons(rng);
      o.heading = headings(rng);
      o.east = 1e6;  // not written
      // Adds up the expected area size from the cut name lengths, to be compared with the file
      // size below.
      area += std::min<std::size_t>(o.name.size(), 63) + 38;
    }
    // The area is named after the first object's position; an empty list has no first object, so
    // 0, 0 stands in.
    const std::string areaName =
        AreaFileName(list.empty() ? 0 : list[0].latitude, list.empty() ? 0 : list[0].longitude);
    ASSERT_TRUE(writeObjectGob(path, areaName, list));
    const Bytes bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 64 + area);
    EXPECT_EQ(decodeEntry(bytes.data() + 24).nameText(), areaName);

    ObjectList back;
    ASSERT_TRUE(readAreaObjects(path, back));
    ASSERT_EQ(back.size(), list.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
      const LayoutObject& in = list[i];
      const LayoutObject& out = back[i];
      ASSERT_EQ(out.name, in.name.substr(0, 63)) << i;
      ASSERT_NEAR(out.latitude, in.latitude, latSlack) << i;
      if (in.latitude >= 0) {
        ASSERT_LE(out.latitude, in.latitude + 1e-12) << i;  // north: the fraction truncates
      }
      // Compares around the circle: 270 written and -90 read differ by 360, and remainder makes
      // that zero. A plain difference would fail for headings from 180 up.
      ASSERT_LE(std::fabs(std::remainder(out.longitude - in.longitude, 360.0)), lonSlack) << i;
      ASSERT_LE(std::fabs(std::remainder(out.heading - in.heading, 360.0)), headingSlack) << i;
      ASSERT_GE(out.heading, -180.0);
      ASSERT_LT(out.heading, 180.0);
      ASSERT_EQ(out.east, 0.0);
      // The code of what was read is the code that was written.
      ASSERT_EQ(LonCodeInt(out.heading), LonCodeInt(in.heading)) << i;
    }
  }
}

}  // namespace
}  // namespace varnel
