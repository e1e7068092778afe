// make_seeds.cpp - writes the seed corpora of the fuzz targets, each file
// made by the library itself: archives grown and shrunk by its edits, gobs
// and layouts from its conversions, lists of the fixed archive's areas,
// ledger folders and their manifests.
// Usage: make_seeds FOLDER (one sub-folder per target is written).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "fuzz_support.h"
#include "platform.h"
#include "platform_memory.h"
#include "varnel/coastlines.h"
#include "varnel/varnel.h"

namespace fs = std::filesystem;
namespace vmap = varnel::tilemap;

namespace {

using vf::Bytes;

std::string gOut;

void seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  fs::create_directories(gOut + "/" + target);
  // On disk, not on the in-memory platform of the library.
  std::ofstream out(gOut + "/" + target + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void seedText(const std::string& target, const std::string& name, const std::string& text) {
  seed(target, name, vt::bytesOf(text));
}

void need(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "make_seeds: %s failed\n", what);
  std::exit(1);
}

// A gob made from layout text by the layout conversion.
Bytes gobOfLayout(const std::string& layout) {
  const std::string lay = vf::file("seed.lay"), gob = vf::file("seed.gob");
  vf::writeText(lay, layout);
  need(GSL_Lay2Gob(lay.c_str(), gob.c_str()) == 1, "layout to gob");
  return vf::readFile(gob);
}

std::string layoutOfGob(const Bytes& gobBytes) {
  const std::string gob = vf::file("seed.gob"), lay = vf::file("seed.lay");
  vf::writeFile(gob, gobBytes);
  need(GSL_Gob2Lay(gob.c_str(), lay.c_str()) == 1, "gob to layout");
  return vf::readText(lay);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  gOut = argv[1];
  const vf::Run run;

  // Layouts as a user writes them: two objects near Tokyo, a southern and
  // western reference point with CR LF line ends and a blank line that ends
  // the objects, and one with long and odd names and extra fields.
  const std::string tokyo = "V1.0,N35 0.0300,E139 0.0600\nA,-91.2,-55.6,90.0\nB,91.2,55.6,-90.0\n";
  const std::string south =
      "V1.0,S33 54.0000,W157 48.0000\r\nhangar_big,100.0,-50.0,270\r\n"
      "tower,0.5,2e1,45.5,extra\r\n\r\nignored,1,1,1\r\n";
  const std::string odd =
      "V1.0, N35 60.0000,E139 0.0600\n"
      "a_name_that_is_longer_than_sixty_three_characters_of_the_object_field,1,2,3\n"
      "x,1.5e3,-.5,1e400\nbridge,0,0\n";
  for (const auto& [name, text] :
       {std::pair{"tokyo.lay", tokyo}, {"south.lay", south}, {"odd.lay", odd}})
    seedText("fuzz_layout", name, text);

  const Bytes tokyoGob = gobOfLayout(tokyo);
  const Bytes southGob = gobOfLayout(south);
  const std::string emptyGob = vf::file("empty.gob");
  need(GSL_Create_Empty_Gob("00a0b0.gob", emptyGob.c_str()) == 1, "empty gob");
  seed("fuzz_gob", "tokyo.gob", tokyoGob);
  seed("fuzz_gob", "south.gob", southGob);
  seed("fuzz_gob", "empty.gob", vf::readFile(emptyGob));
  seedText("fuzz_layout", "from-gob.lay", layoutOfGob(southGob));

  // Archives: a gob grown by two insertions, the same with its middle area
  // removed, an archive without areas, the fixed archive after a merge of
  // the grown one, and the grown one cut short (damaged).
  const std::string grown = vf::file("grown.gsl");
  vf::writeFile(grown, vf::readFile(emptyGob));
  vf::writeFile(vf::file("tokyo.gob"), tokyoGob);
  vf::writeFile(vf::file("south.gob"), southGob);
  need(GSL_AddGob(vf::file("tokyo.gob").c_str(), grown.c_str()) == 1, "insertion");
  need(GSL_AddGob(vf::file("south.gob").c_str(), grown.c_str()) == 1, "insertion");
  const Bytes three = vf::readFile(grown);
  seed("fuzz_archive", "three.gsl", three);
  seed("fuzz_archive", "gob.gsl", tokyoGob);

  const std::string shrunk = vf::file("shrunk.gsl");
  vf::writeFile(shrunk, three);
  const std::string middle = vf::firstAreaName(tokyoGob, "");
  need(GSL_RemGob(middle.c_str(), shrunk.c_str()) == 1, "removal");
  seed("fuzz_archive", "two.gsl", vf::readFile(shrunk));

  const std::string none = vf::file("none.gsl");
  vf::writeFile(none, vf::readFile(emptyGob));
  need(GSL_RemGob("00a0b0.gob", none.c_str()) == 1, "removal");
  seed("fuzz_archive", "no-areas.gsl", vf::readFile(none));

  const std::string merged = vf::file("merged.gsl");
  vf::writeFile(merged, vf::fixedArchive());
  need(GSL_Merge(grown.c_str(), merged.c_str()) > 0, "merge");
  seed("fuzz_archive", "merged.gsl", vf::readFile(merged));
  seed("fuzz_archive", "cut-short.gsl", Bytes(three.begin(), three.begin() + three.size() / 2));

  // Lists of the fixed archive's areas: plain, with CR LF and notes, with a
  // repeated name, and one whose first name the archive lacks.
  const auto& n = vf::fixedNames();
  seedText("fuzz_list", "plain.lst", n[0] + "\n" + n[2] + "\n" + n[3] + "\n");
  seedText("fuzz_list", "notes.lst",
           "areas of the bridge pack\r\n" + n[1] + "\r\n\r\n" + n[0] + "\r\n" + n[0] + " \r\n");
  seedText("fuzz_list", "repeated.lst", n[3] + "\n" + n[1] + "\n" + n[3] + "\n");
  seedText("fuzz_list", "missing-first.lst", "ffeffe.gob\n" + n[2]);

  // Ledger folders as the library leaves them, with the archive beside;
  // their manifests alone seed the manifest readers.
  namespace vl = vf::ledger;
  auto ledgerSeed = [](const std::string& name) {
    vl::Files files = vl::ledgerFiles();
    for (const auto& [file, bytes] : files)
      if (file == "ledger.json")
        seed("fuzz_manifest", name.substr(0, name.rfind('.')) + ".json", bytes);
    files.insert(files.begin(), {"@archive", vf::readFile(vl::archive())});
    const Bytes joined = vl::joinFiles(files);
    need(vl::splitFiles(joined) == files, "a ledger seed that reads back");
    seed("fuzz_ledger", name, joined);
  };
  vl::freshWorld();
  need(vl::run(true, {"a.gsl"}).empty(), "ledger install");
  ledgerSeed("one-addon.txt");
  need(vl::run(true, {"b.gsl", "c.gsl"}).empty(), "ledger install");
  ledgerSeed("three-addons.txt");
  need(vl::run(false, {"a.gsl"}).empty(), "ledger uninstall");
  ledgerSeed("one-uninstalled.txt");
  // An install cut short after its journal was written.
  namespace vp = varnel::platform;
  for (int n = 1; n < 10; ++n) {
    vl::freshWorld();
    need(vl::run(true, {"a.gsl", "b.gsl"}).empty(), "ledger install");
    vp::injectFault(vp::FaultKind::Rename, n);
    const bool failed = !vl::run(true, {"c.gsl"}).empty();
    vp::clearFaults();
    if (failed && vp::memory::exists(vl::ledgerDir() + "/journal.json")) {
      ledgerSeed("journal-left.txt");
      break;
    }
  }

  // Sequences of ledger steps: a layout byte, then three bytes a step (what
  // and which add-on, then two bytes of its content or of an outside edit).
  auto step = [](unsigned what, unsigned addon, unsigned x, unsigned y) {
    return Bytes{static_cast<std::uint8_t>(what + 16 * addon), static_cast<std::uint8_t>(x),
                 static_cast<std::uint8_t>(y)};
  };
  auto sequence = [](std::uint8_t layout, std::initializer_list<Bytes> steps) {
    Bytes out{layout};
    for (const Bytes& s : steps) out.insert(out.end(), s.begin(), s.end());
    return out;
  };
  seed("fuzz_install", "install-uninstall.bin",
       sequence(0, {step(1, 0, 0x2f, 3), step(1, 1, 0xc5, 9), step(2, 0, 0, 0), step(1, 2, 0x11, 4),
                    step(0, 0, 0, 0), step(2, 1, 0, 0)}));
  seed("fuzz_install", "outside-edits-adopted.bin",
       sequence(1, {step(1, 0, 0x0f, 1), step(4, 0, 3, 17), step(1, 1, 0xf0, 2), step(5, 0, 2, 0),
                    step(3, 0, 0, 0), step(2, 0, 0, 0), step(1, 0, 0x81, 6)}));
  seed("fuzz_install", "raised-and-repaired.bin",
       sequence(0, {step(1, 0, 0x0f, 1), step(1, 1, 0xf0, 2), step(6, 0, 0, 0), step(1, 2, 0x11, 4),
                    step(7, 0, 0, 0), step(2, 1, 0, 0), step(6, 1, 0, 0)}));
  seed("fuzz_install", "restored-from-a-copy.bin",
       sequence(0, {step(1, 0, 0x0f, 1), step(8, 0, 0x03, 2), step(1, 1, 0xf0, 2),
                    step(8, 0, 0x30, 5), step(2, 0, 0, 0), step(8, 0, 0x81, 3)}));

  // Coastline files written by the library: shores of two levels in
  // ten-degree bins, once whole and once as the body the target puts a
  // header on (its first byte picks ten-degree bins, the next eight give
  // the counts).
  vmap::CoastlineSet coast;
  coast.source = "seed shores";
  coast.binMinutes = 600;
  coast.bins.resize(36 * 18);
  coast.bins[5 * 36 + 13] = {{0x50, {{0, 30000}, {20000, 31000}, {65535, 29000}}},
                             {0x80, {{100, 100}, {200, 90}, {150, 300}, {100, 100}}}};
  coast.bins[12 * 36 + 2] = {{0x4c, {{65535, 12}, {0, 65535}}}};
  const std::string file = vmap::encodeCoastlines(coast);
  need(!file.empty(), "coastline file");
  seedText("fuzz_coastlines", "shores.vcl", file);
  std::string body = "\x02";
  for (std::uint32_t count : {3u, 9u})
    for (int i = 0; i < 4; ++i) body += static_cast<char>((count >> (8 * i)) & 0xff);
  seedText("fuzz_coastlines", "shores-body.bin", body + file.substr(60));

  std::printf("seeds written to %s\n", gOut.c_str());
  return 0;
}
