// Container layout, name order, streams, read primitives and the damage check.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>

#include "container.h"
#include "streams.h"
#include "support/test_support.h"
#include "varnel/inspect.h"
#include "virtual_file.h"

namespace {

using varnel::align32;
using varnel::compareNames;

// Values go up to the next multiple of 32, and multiples stay as they are. The last case is the
// largest multiple that 32 bits can hold, so it must come back without wrapping to 0.
TEST(Container, Align32) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 0},   {1, 32},  {31, 32},   {32, 32},
      {33, 64}, {50, 64}, {114, 128}, {0xFFFFFFE0u, 0xFFFFFFE0u}};
  for (auto [in, want] : cases) EXPECT_EQ(align32(in), want) << in;
}

// Upper case sorts before lower case because 'A' is 0x41 and 'a' is 0x61; no case folding takes
// place.
TEST(Container, NameOrderIsBytewiseWithPrefixFirst) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"00a0b0.gob", "00a0b1.gob", -1},
      {"00A0B0.gob", "00a0b0.gob", -1},
      {"abc", "abcd", -1},
      {"abc", "abc", 0},
      {"\xff", "a", 1},  // unsigned bytes
  };
  for (const auto& c : cases) {
    int got = compareNames(c.a, c.b);
    // Only the sign of the result counts, so it is reduced to -1, 0 or 1 before the comparison.
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    int back = compareNames(c.b, c.a);
    // Swapping the names must flip the sign, which a sorted directory relies on.
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
  }
}

TEST(Container, GobPrologueOfFiftyByteArea) {
  vt::TempDir dir;
  vt::Bytes gob = vt::buildGob("00a0b0.gob", vt::patternBytes(50, 1));
  // The header takes 24 bytes and one entry 32, together 56, which is aligned to 64. The 50 bytes
  // of the area follow without padding: 64 + 50 = 114.
  EXPECT_EQ(gob.size(), 114u);
  // The templates give the same prologue as the hand-built gob.
  std::uint8_t prologue[64] = {};
  varnel::encodeHeader(varnel::gobHeaderTemplate(50), prologue);
  // The entry starts right after the 24-byte header and ends at 56. The last 8 bytes of the buffer
  // keep their initial zeros, which must equal the gob's alignment bytes.
  varnel::encodeEntry(varnel::gobEntryTemplate(50, "00a0b0.gob"), prologue + 24);
  EXPECT_TRUE(std::equal(prologue, prologue + 64, gob.begin()));
}

TEST(Container, ThreeAreaLayout) {
  vt::Bytes a =
      vt::buildArchive({{"c", vt::patternBytes(5, 1)}, {"a", {}}, {"b", vt::patternBytes(40, 2)}});
  vt::Parsed p = vt::parse(a);
  ASSERT_EQ(p.areaCount, 3u);
  // The directory of three entries ends at 24 + 3 x 32 = 120, and the first area starts at the
  // next multiple of 32, so bytes 120 to 127 are padding.
  for (int i = 120; i < 128; ++i) EXPECT_EQ(a[i], 0);
  // The directory is sorted by name while the data keeps the order in which the areas were given:
  // "c" is the last entry but has the first data.
  EXPECT_EQ(p.entries[2].name, "c");
  EXPECT_EQ(p.entries[2].dataOffset, 128u);  // first in file order
  EXPECT_EQ(vt::invariantFault(a), "");
}

TEST(Container, ReadPrimitives) {
  vt::TempDir dir;
  const std::string path = dir.file("x.gsl");
  vt::writeFile(path, vt::buildArchive({{"00a0b0.gob", {1}}, {"ABCDEFGHIJKLMNOPQRST", {2}}}));
  EXPECT_EQ(varnel::gslAreaCount(path), 2u);
  std::string name = "untouched";
  // Area indexes start at 0 and follow the directory, where '0' (0x30) sorts before 'A' (0x41), so
  // index 1 is the long name.
  varnel::gslAreaName(1, path, name);
  EXPECT_EQ(name, "ABCDEFGHIJKLMNOPQRST") << "a 20-byte name without NUL is read whole";
  varnel::gslFirstAreaName(path, name);
  EXPECT_EQ(name, "00a0b0.gob");

  EXPECT_EQ(varnel::gslAreaCount(dir.file("missing.gsl")), 0u);
  // A missing file leaves the caller's string as it was. It is set again here because the calls
  // above have overwritten it.
  name = "untouched";
  varnel::gslAreaName(0, dir.file("missing.gsl"), name);
  EXPECT_EQ(name, "untouched");
}

TEST(Container, LittleEndianStreamsAndTextLines) {
  vt::TempDir dir;
  const std::string path = dir.file("le.bin");
  {
    // The block destroys the output stream before the file is read back.
    auto out = varnel::OutStream::create(path);
    ASSERT_TRUE(out);
    varnel::writeU16LE(*out, 0x1234);
    varnel::writeU32LE(*out, 0xF1D8FFFFu);
    ASSERT_TRUE(out->finish(false));
  }
  EXPECT_EQ(vt::readFile(path), (vt::Bytes{0x34, 0x12, 0xFF, 0xFF, 0xD8, 0xF1}));
  auto in = varnel::InStream::open(path);
  ASSERT_TRUE(in);
  EXPECT_EQ(varnel::readU16LE(*in), 0x1234);
  EXPECT_EQ(varnel::readU32LE(*in), 0xF1D8FFFFu);
  // Six bytes were written and six read, yet eof stays false until a read goes past the end.
  EXPECT_FALSE(in->eof());
  EXPECT_EQ(varnel::readU16LE(*in), 0) << "past the end reads zero";
  EXPECT_TRUE(in->eof());

  vt::writeText(path, "ab\r\ncd\nx\ry\n" + std::string(300, 'z'));
  in = varnel::InStream::open(path);
  // CR LF is returned as a single LF. The limit of 254 characters splits the run of 300 z into
  // pieces of 254 and 46, and the unfinished last line is still delivered.
  std::string line;
  std::vector<std::string> lines;
  while (varnel::readTextLine(*in, line, 254)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "ab\n");
  EXPECT_EQ(lines[1], "cd\n");
  EXPECT_EQ(lines[2], "x\ry\n") << "a lone CR stays";
  EXPECT_EQ(lines[3].size(), 254u);
  EXPECT_EQ(lines[4].size(), 46u);
}

// Large ranges of a file are copied in steps, each handed to the disk as it
// is written: every step must land where it belongs.
TEST(Container, ARangeLongerThanOneWriteStepIsCopiedWhole) {
  vt::TempDir dir;
  const std::string source = dir.file("source.bin");
  // From offset 5 the range holds 17,826,786 bytes: two full steps of 8,388,608 and a rest of
  // 1,049,570, so both full and partial steps occur.
  const vt::Bytes sourceBytes = vt::patternBytes((17u << 20) + 999, 3);  // three steps of 8 MiB
  vt::writeFile(source, sourceBytes);
  varnel::FileSet files;
  const std::optional<int> opened = files.open(source);
  ASSERT_TRUE(opened.has_value());
  const int index = *opened;
  varnel::VirtualFile content;
  content.appendBytes(std::make_shared<const std::vector<std::uint8_t>>(vt::patternBytes(40, 1)));
  // The 40 bytes in front and the start at 5 make source and target positions differ: source byte
  // 5 lands at 40. Mixing up the two offsets in any step would show in the comparison.
  content.appendFile(index, 5, sourceBytes.size() - 5);
  const std::string written = dir.file("written.bin");
  {
    auto out = varnel::OutStream::create(written);
    ASSERT_TRUE(out);
    varnel::writeVirtual(*out, content, files);
    ASSERT_TRUE(out->finish(true));
  }
  vt::Bytes expected = vt::patternBytes(40, 1);
  expected.insert(expected.end(), sourceBytes.begin() + 5, sourceBytes.end());
  EXPECT_TRUE(vt::readFile(written) == expected);
}

// Composite operations read the files they make from memory: a stream over
// a virtual file must give the bytes that writing it would give, across
// every kind of piece and every piece boundary, with zeros past the end.
TEST(Container, ReadsAheadGiveTheFilesBytesWhateverTheOrderOfReads) {
  // Runs of reads that follow one another (an archive's areas hashed in
  // file order) are served from a window read ahead; skips, jumps back,
  // reads across the window's end and past the end of the file, another
  // file between, and views of the window must all give the file's bytes.
  vt::TempDir dir;
  const vt::Bytes a = vt::patternBytes(3 * 1024 * 1024 + 77, 3), b = vt::patternBytes(5000, 4);
  vt::writeFile(dir.file("a.bin"), a);
  vt::writeFile(dir.file("b.bin"), b);
  varnel::FileSet files;
  const int fa = files.open(dir.file("a.bin")).value(), fb = files.open(dir.file("b.bin")).value();
  // A fixed seed repeats the same steps on every run, so a failing step number can be reproduced.
  std::mt19937 rng(28);
  // Where the last read of the large file ended; the next read normally continues from here.
  std::uint64_t at = 0;
  for (int step = 0; step < 4000; ++step) {
    // About one read in 50 goes to the small file. It leaves `at` alone, so the run over the large
    // file resumes where it was interrupted.
    const bool other = rng() % 50 == 0;
    const vt::Bytes& bytes = other ? b : a;
    const int index = other ? fb : fa;
    const unsigned kind = rng() % 10;
    std::uint64_t offset = at;
    if (other || kind == 0)
      offset = rng() % (bytes.size() + 100);  // anywhere, past the end too
    else if (kind == 1)
      offset = at + rng() % 100000;  // a skip, short or long
    // One kind in ten asks for up to 400,000 bytes, the others for up to 9,000, which mixes long
    // reads with short ones.
    const std::size_t n = kind == 2 ? 1 + rng() % 400000 : 1 + rng() % 9000;
    SCOPED_TRACE("step " + std::to_string(step) + ": " + std::to_string(n) + " bytes at " +
                 std::to_string(offset));
    // The bytes that really exist from this offset. In the 5000-byte file, 100 bytes at 4990 give
    // 10. The test against the size comes first because the unsigned subtraction would wrap for an
    // offset past the end.
    const std::size_t expected =
        offset >= bytes.size() ? 0 : std::min<std::size_t>(n, bytes.size() - offset);
    if (rng() % 2 == 0) {
      // A null view is no error: the step then falls through to readAt, which has to deliver the
      // same bytes.
      if (const std::uint8_t* view = files.view(index, offset, n)) {
        // A view is all or nothing. If one is given, all n bytes must lie within the file.
        ASSERT_EQ(expected, n);
        ASSERT_TRUE(
            std::equal(view, view + n, bytes.begin() + static_cast<std::ptrdiff_t>(offset)));
        if (!other) at = offset + n;
        continue;
      }
    }
    vt::Bytes got(n);
    const long long r = files.readAt(index, offset, got.data(), n);
    // Short only at the end of the file.
    ASSERT_EQ(r, static_cast<long long>(expected));
    // The offset is capped at the file size because an iterator beyond the end is invalid even
    // when r is 0 and nothing is compared.
    ASSERT_TRUE(std::equal(got.begin(), got.begin() + r,
                           bytes.begin() + static_cast<std::ptrdiff_t>(
                                               std::min<std::uint64_t>(offset, bytes.size()))));
    // Advances by what was read, not by what was asked for. Once `at` has reached the end, reads
    // of this file give 0 bytes until a random offset leads back.
    if (!other) at = offset + static_cast<std::uint64_t>(r);
  }
}

TEST(Container, StreamOverAVirtualFileReadsWhatWritingItWrites) {
  vt::TempDir dir;
  const std::string source = dir.file("source.bin");
  const vt::Bytes sourceBytes = vt::patternBytes(200000, 7);  // past one read buffer
  vt::writeFile(source, sourceBytes);
  varnel::FileSet files;
  const std::optional<int> opened = files.open(source);
  ASSERT_TRUE(opened.has_value());
  const int index = *opened;
  varnel::VirtualFile content;
  // The pieces start at 0, 70000, 70005 and 70014 in the virtual file, which is 120014 bytes long.
  // The last piece ends exactly at the end of the source, 150000 + 50000 = 200000.
  content.appendFile(index, 3, 70000);
  content.appendZeros(5);
  content.appendBytes(std::make_shared<const std::vector<std::uint8_t>>(vt::patternBytes(9, 1)));
  content.appendFile(index, 150000, 50000);

  const std::string written = dir.file("written.bin");
  {
    auto out = varnel::OutStream::create(written);
    ASSERT_TRUE(out);
    varnel::writeVirtual(*out, content, files);
    ASSERT_TRUE(out->finish(false));
  }
  const vt::Bytes expected = vt::readFile(written);
  ASSERT_EQ(expected.size(), content.size());

  varnel::InStream in = varnel::readVirtual(content, files);
  EXPECT_EQ(in.size(), content.size());
  vt::Bytes read;
  // The first four steps read 69640 bytes. The fifth asks for 99999, crosses all three piece
  // boundaries and gets the remaining 50374, which ends the loop.
  for (std::size_t step : {1u, 7u, 4096u, 65536u, 99999u}) {  // odd steps cross every boundary
    vt::Bytes chunk(step);
    const std::size_t got = in.read(chunk.data(), step);
    read.insert(read.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    if (got < step) break;
  }
  // Collects whatever is left and ends at the first short read, where the unfilled part of the
  // buffer must be zero.
  while (true) {
    vt::Bytes chunk(1000);
    const std::size_t got = in.read(chunk.data(), chunk.size());
    read.insert(read.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    if (got < chunk.size()) {
      EXPECT_TRUE(std::all_of(chunk.begin() + static_cast<std::ptrdiff_t>(got), chunk.end(),
                              [](std::uint8_t b) { return b == 0; }))
          << "past the end reads zero";
      break;
    }
  }
  EXPECT_TRUE(in.eof());
  // Running into the end sets eof but does not count as a failure of the stream.
  EXPECT_FALSE(in.failed());
  EXPECT_EQ(read, expected);

  // Seeking back must work after eof was reached. The first piece starts at source byte 3, so
  // position 69999 is source byte 70002.
  in.seek(69999);  // the last byte of the first range, then the zeros
  EXPECT_EQ(in.getByte(), sourceBytes[70002]);
  EXPECT_EQ(in.getByte(), 0);
}

TEST(Container, DamageCheck) {
  // Both entries are 32 bytes, "a" at 24 and "b" at 56, each with its offset, dataSize and
  // dataSize2 at +0, +4 and +8. The areas lie at 96 to 136 and 160 to 167, padded to 192;
  // areaCount is at 12 and dataEnd at 16. The edits below use these positions. For instance, a
  // second length of 64 for "a" ends exactly at 160 and passes, while 65 reaches into "b".
  vt::Bytes good =
      vt::buildArchive({{"a", vt::patternBytes(40, 1)}, {"b", vt::patternBytes(7, 2)}});
  struct Case {
    const char* what;
    std::function<void(vt::Bytes&)> damage;
    bool damaged;
  } cases[] = {
      {"well-formed", [](vt::Bytes&) {}, false},
      {"last area's padding missing",
       [](vt::Bytes& b) {
         // 192 - 25 = 167, the exact end of the 7 bytes of "b"; dataEnd is lowered to match.
         b.resize(b.size() - 25);
         vt::setU32At(b, 16, static_cast<std::uint32_t>(b.size()));
       },
       false},
      {"huge areaCount", [](vt::Bytes& b) { vt::setU32At(b, 12, 4000000000u); }, true},
      {"directory past the end", [](vt::Bytes& b) { vt::setU32At(b, 12, 4); }, true},
      {"dataEnd 32 past the end",
       [](vt::Bytes& b) { vt::setU32At(b, 16, static_cast<std::uint32_t>(b.size() + 32)); }, true},
      // Only the zero bytes that align the last area may be missing, never
      // bytes that dataEnd or an area's lengths claim.
      {"dataEnd 1 past the end",
       [](vt::Bytes& b) { vt::setU32At(b, 16, static_cast<std::uint32_t>(b.size() + 1)); }, true},
      {"last area cut short by 1 byte",
       [](vt::Bytes& b) {
         // 166 bytes are left although "b" claims bytes up to 160 + 7 = 167.
         b.resize(b.size() - 26);
         vt::setU32At(b, 16, static_cast<std::uint32_t>(b.size()));
       },
       true},
      {"dataSize2 1 byte past the end",
       [](vt::Bytes& b) {
         b.resize(b.size() - 25);
         vt::setU32At(b, 16, static_cast<std::uint32_t>(b.size()));
         // The file ends at 167 again, but a second length of 8 claims bytes up to 168.
         vt::setU32At(b, 56 + 8, 8);
       },
       true},
      {"area starts past the end",
       [](vt::Bytes& b) {
         // Both lengths become 0 so that the start alone, one byte beyond the file, is what must
         // be caught.
         vt::setU32At(b, 24, static_cast<std::uint32_t>(b.size() + 1));
         vt::setU32At(b, 28, 0);
         vt::setU32At(b, 32, 0);
       },
       true},
      {"dataSize of 4 GiB", [](vt::Bytes& b) { vt::setU32At(b, 28, 0xFFFFFFFFu); }, true},
      {"dataSize2 of 4 GiB", [](vt::Bytes& b) { vt::setU32At(b, 32, 0xFFFFFFFFu); }, true},
      {"shorter than a header", [](vt::Bytes& b) { b.resize(20); }, true},
      {"area running past dataEnd",
       [](vt::Bytes& b) { vt::setU32At(b, 16, vt::u32At(b, 16) - 40); }, true},
      {"dataEnd beyond the file", [](vt::Bytes& b) { vt::setU32At(b, 16, vt::u32At(b, 16) + 8); },
       true},
      {"dataEnd short of the file but past the areas",
       [](vt::Bytes& b) { vt::setU32At(b, 16, vt::u32At(b, 16) - 16); }, false},
      {"bytes between the directory and the first area",
       [](vt::Bytes& b) {
         // 64 is a multiple of 32, so the areas stay aligned at 160 and 224. Their offsets and
         // dataEnd have to move along, or the archive would be damaged for another reason.
         b.insert(b.begin() + 96, 64, 0x5A);
         vt::setU32At(b, 24, vt::u32At(b, 24) + 64);
         vt::setU32At(b, 56, vt::u32At(b, 56) + 64);
         vt::setU32At(b, 16, static_cast<std::uint32_t>(b.size()));
       },
       false},
      {"dataEnd inside the directory of an archive without areas",
       [](vt::Bytes& b) {
         // Without areas there is no entry to reject; dataEnd is 0, which is less than the 24
         // bytes of the header.
         b = vt::buildArchive({});
         b.resize(54, 0);
         vt::setU32At(b, 16, 0);
       },
       true},
      {"unsorted directory",
       [](vt::Bytes& b) {
         // Whole entries change places, each keeping the offset of its own data, so only the name
         // order is broken.
         for (int i = 0; i < 32; ++i) std::swap(b[24 + i], b[56 + i]);
       },
       false},
      {"second length into the alignment bytes", [](vt::Bytes& b) { vt::setU32At(b, 24 + 8, 64); },
       false},
      // Layouts that the edits would destroy.
      {"second length past the alignment bytes", [](vt::Bytes& b) { vt::setU32At(b, 24 + 8, 65); },
       true},
      {"overlapping areas", [](vt::Bytes& b) { vt::setU32At(b, 56, 96); }, true},
      {"an area starting inside another", [](vt::Bytes& b) { vt::setU32At(b, 56, 128); }, true},
      {"an unaligned area",
       [](vt::Bytes& b) {
         // 168 is inside the file but no multiple of 32. The zero lengths rule out an overlap as
         // the cause.
         vt::setU32s(b, {{56, 168}, {60, 0}, {64, 0}});
       },
       true},
      {"an empty area at offset 0",
       [](vt::Bytes& b) {
         vt::setU32s(b, {{56, 0}, {60, 0}, {64, 0}});
       },
       true},
      {"an empty area inside another",
       [](vt::Bytes& b) {
         // 128 is aligned but lies within "a", which covers 96 to 136. Having no bytes of its own
         // does not excuse the position.
         vt::setU32s(b, {{56, 128}, {60, 0}, {64, 0}});
       },
       true},
      {"an empty area at the start of another",
       [](vt::Bytes& b) {
         // Sharing the start of "a" is accepted, since an empty area there neither covers nor
         // splits any bytes.
         vt::setU32s(b, {{56, 96}, {60, 0}, {64, 0}});
       },
       false},
      {"empty area inside the header",
       [](vt::Bytes& b) {
         vt::setU32s(b, {{24, 16}, {28, 0}, {32, 0}});
       },
       true},
  };
  vt::TempDir dir;
  for (const auto& c : cases) {
    // Each case edits a fresh copy, so no damage carries over to the next one.
    vt::Bytes b = good;
    c.damage(b);
    vt::writeFile(dir.file("t.gsl"), b);
    varnel::Archive a;
    auto problem = varnel::loadArchive(dir.file("t.gsl"), a);
    // A row marked false only demands that the result is not Damaged.
    EXPECT_EQ(problem == varnel::ArchiveProblem::Damaged, c.damaged) << c.what;
  }
  varnel::Archive a;
  // A file that cannot be opened is reported apart from a damaged one.
  EXPECT_EQ(varnel::loadArchive(dir.file("none.gsl"), a), varnel::ArchiveProblem::CannotOpen);
}

}  // namespace
