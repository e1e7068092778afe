// Long random sequences of every export that edits an archive, on random
// archives of every shape the edits accept: the last area followed by any
// part of its alignment bytes, bytes between the directory and the first
// area, data stored out of name order, empty areas. After every step the
// archive is still accepted, keeps every invariant it had, and holds exactly
// the areas a model of the sequence says, byte for byte.
//
// VARNEL_EDIT_SEED picks another seed (the failure message names the one in
// use); VARNEL_EDIT_ARCHIVES runs more archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive_image.h"
#include "container.h"
#include "coordinates.h"
#include "support/reference_editing.h"
#include "support/test_support.h"
#include "text_fixtures.h"
#include "varnel/inspect.h"
#include "varnel/varnel.h"

namespace {

using vt::Bytes;
using Areas = std::map<std::string, Bytes>;

unsigned fromEnvironment(const char* name, unsigned fallback) {
  const char* text = std::getenv(name);
  return text && *text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : fallback;
}

// Two positions whose layouts name areas that the archives may hold too.
const textfx::Placed kPlaces[] = {{"hut", 35.01, 139.02, 90}, {"tower", -33.9, 151.2, 45}};

std::vector<std::string> namePool() {
  std::vector<std::string> names;
  for (char c : std::string("012345")) names.push_back(std::string("00a0b") + c + ".gob");
  for (const auto& p : kPlaces) names.push_back(varnel::AreaFileName(p.latitude, p.longitude));
  return names;
}

// What an archive holds, and the bytes between its directory and its first
// area (the eight zero bytes, and whatever lies after them), which every
// edit carries.
struct Model {
  Areas areas;
  Bytes lead;
};

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}
  unsigned below(unsigned n) { return static_cast<unsigned>(rng_() % n); }
  bool chance(unsigned percent) { return below(100) < percent; }
  const std::string& name() { return pool_[below(static_cast<unsigned>(pool_.size()))]; }
  Bytes data() {
    // Empty areas, areas of whole blocks, and every remainder.
    const unsigned kind = below(10);
    const std::size_t n = kind == 0 ? 0 : kind == 1 ? 32 * (1 + below(3)) : below(150);
    return vt::patternBytes(n, static_cast<unsigned>(rng_()));
  }

  // A random archive the edits accept, with its model.
  Bytes archive(Model& model) {
    model = Model{};
    const unsigned count = below(7);
    std::vector<std::string> order;
    while (order.size() < count) {
      const std::string& n = name();
      if (model.areas.emplace(n, data()).second) order.push_back(n);
    }
    std::shuffle(order.begin(), order.end(), rng_);  // data out of name order
    model.lead.assign(8, 0);
    if (chance(30)) {
      model.lead.resize(8 + 32 * (1 + below(2)));
      for (std::size_t i = chance(50) ? 8 : 0; i < model.lead.size(); ++i)
        model.lead[i] = static_cast<std::uint8_t>(rng_());
    }
    const std::size_t n = model.areas.size();
    Bytes out(24 + 32 * n, 0);
    out.insert(out.end(), model.lead.begin(), model.lead.end());
    std::map<std::string, std::uint32_t> offsets;
    for (std::size_t i = 0; i < order.size(); ++i) {
      const Bytes& d = model.areas[order[i]];
      offsets[order[i]] = static_cast<std::uint32_t>(out.size());
      out.insert(out.end(), d.begin(), d.end());
      const std::size_t room = (d.size() + 31) & ~std::size_t{31};
      // The last area may be followed by any part of its alignment bytes.
      const std::size_t padding = i + 1 < order.size()
                                      ? room - d.size()
                                      : below(static_cast<unsigned>(room - d.size() + 1));
      out.resize(out.size() + padding, 0);
    }
    std::memcpy(out.data(), "BSGIAB3", 8);
    vt::setU32At(out, 8, 100);
    vt::setU32At(out, 12, static_cast<std::uint32_t>(n));
    vt::setU32At(out, 16, static_cast<std::uint32_t>(out.size()));
    vt::setU32At(out, 20, 0x0A00);
    std::size_t e = 24;
    for (const auto& [areaName, d] : model.areas) {  // sorted by name
      vt::setU32At(out, e, offsets[areaName]);
      vt::setU32At(out, e + 4, static_cast<std::uint32_t>(d.size()));
      vt::setU32At(out, e + 8, static_cast<std::uint32_t>(d.size()));
      std::memcpy(out.data() + e + 12, areaName.data(), areaName.size());
      e += 32;
    }
    return out;
  }

  std::vector<std::string> list() {
    std::vector<std::string> names;
    for (unsigned i = 1 + below(4); i > 0; --i) names.push_back(name());
    return names;
  }

  std::mt19937& rng() { return rng_; }

 private:
  std::mt19937 rng_;
  std::vector<std::string> pool_ = namePool();
};

// "" when the archive is what the model says: accepted by the damage rule,
// the model's lead bytes after the directory, and, with them set aside,
// every invariant of an archive the library writes (sorted unique names,
// packed aligned areas, dataEnd the length) and exactly the model's areas.
std::string fault(const Bytes& archive, const Model& model, const std::string& path) {
  varnel::Archive loaded;
  if (varnel::loadArchive(path, loaded) != varnel::ArchiveProblem::None) {
    std::string why = "refused by the damage rule:";
    if (const auto inspection = varnel::inspectArchive(path))
      for (const auto& f : inspection->findings) why += " [" + f.text + "]";
    return why;
  }
  if (vt::areasOf(archive) != model.areas) return "the areas differ from the model";
  const vt::Parsed p = vt::parse(archive);
  const std::size_t dirEnd = 24 + 32 * std::size_t{p.areaCount};
  if (archive.size() < dirEnd + model.lead.size()) return "shorter than its lead bytes";
  if (!std::equal(model.lead.begin(), model.lead.end(), archive.begin() + dirEnd))
    return "the bytes after the directory changed";
  // Cut the lead bytes beyond the first eight out and zero those eight.
  const std::uint32_t extra = static_cast<std::uint32_t>(model.lead.size() - 8);
  Bytes plain = archive;
  plain.erase(plain.begin() + dirEnd + 8, plain.begin() + dirEnd + 8 + extra);
  std::fill(plain.begin() + dirEnd, plain.begin() + dirEnd + 8, 0);
  vt::setU32At(plain, 16, p.dataEnd - extra);
  for (std::size_t i = 0; i < p.areaCount; ++i)
    vt::setU32At(plain, 24 + 32 * i, p.entries[i].dataOffset - extra);
  return vt::invariantFault(plain);
}

class EditSequences : public ::testing::Test {
 protected:
  vt::PrivateWorkFolder work;  // its composite exports run beside other tests
  vt::TempDir dir;
  const std::string gsl = dir.file("a.gsl"), src = dir.file("src.gsl"), gob = dir.file("g.gob"),
                    out = dir.file("out.gsl"), list = dir.file("names.txt"),
                    layout = dir.file("in.lay"), expected = dir.file("expected.gob");
};

TEST_F(EditSequences, EveryEditKeepsTheArchiveAcceptedAndItsAreasWhole) {
  const unsigned seed = fromEnvironment("VARNEL_EDIT_SEED", 20261215);
  const unsigned archives = fromEnvironment("VARNEL_EDIT_ARCHIVES", 20);
  constexpr int kSteps = 30;
  SCOPED_TRACE("VARNEL_EDIT_SEED=" + std::to_string(seed));
  Generator gen(seed);
  std::map<std::string, int> done;  // successful steps by export

  for (unsigned round = 0; round < archives; ++round) {
    Model model;
    vt::writeFile(gsl, gen.archive(model));
    ASSERT_EQ(fault(vt::readFile(gsl), model, gsl), "") << "round " << round << " as built";
    for (int step = 0; step < kSteps; ++step) {
      std::string what;
      int result = 0;
      switch (gen.below(9)) {
        case 0: {  // GSL_AddGob, sometimes of a name the archive holds
          const std::string n = gen.name();
          const Bytes d = gen.data();
          vt::writeFile(gob, vt::buildGob(n, d));
          what = "GSL_AddGob " + n;
          result = GSL_AddGob(gob.c_str(), gsl.c_str());
          ASSERT_EQ(result, model.areas.count(n) ? 0 : 1) << what;
          model.areas.emplace(n, d);
          break;
        }
        case 1: {
          const std::string n = gen.name();
          what = "GSL_RemGob " + n;
          result = GSL_RemGob(n.c_str(), gsl.c_str());
          ASSERT_EQ(result, static_cast<int>(model.areas.erase(n))) << what;
          break;
        }
        case 2: {  // GSL_Merge of another archive of the same shapes
          Model source;
          const Bytes sourceBytes = gen.archive(source);
          vt::writeFile(src, sourceBytes);
          what = "GSL_Merge of " + std::to_string(source.areas.size()) + " areas";
          result = GSL_Merge(src.c_str(), gsl.c_str());
          ASSERT_EQ(result, static_cast<int>(source.areas.size())) << what;
          for (const auto& [n, d] : source.areas) model.areas[n] = d;
          ASSERT_EQ(vt::readFile(src), sourceBytes) << what << ": the source changed";
          break;
        }
        case 3: {
          Model source;
          vt::writeFile(src, gen.archive(source));
          what = "GSL_Split";
          result = GSL_Split(src.c_str(), gsl.c_str());
          int removed = 0;
          for (const auto& [n, d] : source.areas) removed += model.areas.erase(n);
          ASSERT_EQ(result, removed) << what;
          break;
        }
        case 4: {
          std::string text;
          for (const auto& n : gen.list()) {
            text += n + (gen.chance(50) ? "\r\n" : "\n");
            model.areas.erase(n);
          }
          vt::writeText(list, text + "not a name\n");
          what = "GSL_Split_List";
          std::string l = list, g = gsl;
          GSL_Split_List(l.data(), g.data());
          break;
        }
        case 5: {  // GSL_Extract_List; the sequence goes on with its output
          const std::vector<std::string> names = gen.list();
          std::string text;
          for (const auto& n : names) text += n + "\n";
          vt::writeText(list, text);
          what = "GSL_Extract_List";
          result = GSL_Extract_List(list.c_str(), gsl.c_str(), out.c_str());
          Model extracted{{}, Bytes(8, 0)};
          int expect = 1;
          for (const auto& n : names) {
            if (!model.areas.count(n) || extracted.areas.count(n)) {
              expect = 0;
              break;
            }
            extracted.areas[n] = model.areas[n];
          }
          ASSERT_EQ(result, expect) << what;
          if (extracted.areas.empty()) {
            ASSERT_TRUE(vt::readFile(out).empty()) << what;
            break;
          }
          ASSERT_EQ(fault(vt::readFile(out), extracted, out), "") << what;
          if (gen.chance(30)) {
            vt::writeFile(gsl, vt::readFile(out));
            model = extracted;
          }
          break;
        }
        case 6: {  // GSL_Insert_Layout, replacing the area of its name
          textfx::Placed place = kPlaces[gen.below(2)];
          place.heading = gen.below(360);
          std::vector<textfx::Placed> objects(1 + gen.below(3), place);
          for (std::size_t i = 1; i < objects.size(); ++i) objects[i].latitude += 0.0001 * i;
          const std::string n = varnel::AreaFileName(place.latitude, place.longitude);
          vt::writeFile(gob, vt::buildGob(n, textfx::areaOf(objects)));
          ASSERT_EQ(GSL_Gob2Lay(gob.c_str(), layout.c_str()), 1);
          ASSERT_EQ(GSL_Lay2Gob(layout.c_str(), expected.c_str()), 1);
          what = "GSL_Insert_Layout " + n;
          result = GSL_Insert_Layout(gsl.c_str(), layout.c_str());
          ASSERT_EQ(result, 1) << what;
          const Bytes made = vt::readFile(expected);
          model.areas[n] = Bytes(made.begin() + 64, made.end());
          break;
        }
        case 7: {  // GSL_GetGob and GSL_Extract_Layout only read
          const std::string n = gen.name();
          what = "GSL_GetGob " + n;
          result = GSL_GetGob(n.c_str(), gsl.c_str(), gob.c_str());
          ASSERT_EQ(result, model.areas.count(n) ? 1 : 0) << what;
          if (result) {
            ASSERT_EQ(vt::readFile(gob), vt::buildGob(n, model.areas[n])) << what;
          }
          break;
        }
        default: {  // GSL_AddGob of an area just extracted from another archive
          Model source;
          vt::writeFile(src, gen.archive(source));
          if (source.areas.empty()) continue;
          const std::string n = source.areas.begin()->first;
          ASSERT_EQ(GSL_GetGob(n.c_str(), src.c_str(), gob.c_str()), 1);
          what = "GSL_AddGob extracted " + n;
          result = GSL_AddGob(gob.c_str(), gsl.c_str());
          ASSERT_EQ(result, model.areas.count(n) ? 0 : 1) << what;
          model.areas.emplace(n, source.areas.begin()->second);
          break;
        }
      }
      ASSERT_EQ(fault(vt::readFile(gsl), model, gsl), "")
          << "round " << round << " step " << step << " after " << what;
      if (result) ++done[what.substr(0, what.find(' '))];
    }
  }
  // Each export did real work, many times over.
  for (const char* name : {"GSL_AddGob", "GSL_RemGob", "GSL_Merge", "GSL_Split", "GSL_Extract_List",
                           "GSL_Insert_Layout", "GSL_GetGob"})
    EXPECT_GE(done[name], static_cast<int>(archives) / 4) << name;
}

// Many areas inserted at once (as the ledger fills its store) give the file
// that inserting them one after another by the step-by-step procedure
// gives, on archives of every shape; a name the archive or the batch
// already holds refuses the whole batch and changes nothing.
TEST_F(EditSequences, InsertingManyGobsAtOnceGivesTheFileOfOneByOne) {
  const unsigned seed = fromEnvironment("VARNEL_EDIT_SEED", 20261216);
  Generator g(seed);
  const auto fileOf = [](const varnel::ArchiveImage& image, varnel::FileSet& files) {
    const varnel::VirtualFile whole = varnel::archiveBytes(image);
    Bytes bytes(static_cast<std::size_t>(whole.size()));
    EXPECT_EQ(whole.readAt(files, 0, bytes.data(), bytes.size()),
              static_cast<long long>(bytes.size()));
    return bytes;
  };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
    Model model;
    Bytes archive = g.archive(model);
    if (round % 4 == 3 && model.areas.size() >= 2) {
      // A directory out of name order: each area then goes before the first
      // entry that sorts after it.
      std::swap_ranges(archive.begin() + 24, archive.begin() + 56, archive.begin() + 56);
    }
    vt::writeFile(gsl, archive);
    // New names, some areas whose second length reaches into their
    // alignment bytes, and gobs whose files hold more than the area.
    std::vector<std::string> gobPaths;
    for (unsigned i = 0, n = 1 + g.below(12); i < n; ++i) {
      const std::string name = "0" + std::to_string(100 + round) + std::to_string(10 + i) + ".gob";
      Bytes gobFile = vt::buildGob(name, g.data());
      const std::uint32_t size = vt::parse(gobFile).entries[0].dataSize;
      if (g.chance(30) && size % 32 != 0)
        vt::setU32At(gobFile, 24 + 8, size + g.below(32 - size % 32));
      if (g.chance(20)) gobFile.resize(gobFile.size() + 1 + g.below(40), 7);
      gobPaths.push_back(dir.file("g" + std::to_string(i) + ".gob"));
      vt::writeFile(gobPaths.back(), gobFile);
    }
    std::shuffle(gobPaths.begin(), gobPaths.end(), g.rng());

    // Every round against insertion one gob at a time; every fourth also
    // against the step-by-step procedure (slow where files are, under Wine).
    const bool stepByStep = round % 4 == 0;
    if (stepByStep) {
      vt::writeFile(expected, archive);
      for (const std::string& path : gobPaths)
        ASSERT_EQ(ref::addGob(path, expected, dir.path() + "/"), 1);
    }

    varnel::FileSet files;
    varnel::ArchiveImage image;
    ASSERT_TRUE(varnel::loadArchiveImage(gsl, files, image).ok());
    std::vector<varnel::GobImage> gobs(gobPaths.size());
    for (std::size_t i = 0; i < gobs.size(); ++i)
      ASSERT_TRUE(varnel::loadGobImage(gobPaths[i], files, gobs[i]).ok());
    varnel::ArchiveImage refused = image;

    varnel::ArchiveImage oneByOne = image;
    for (const varnel::GobImage& gob : gobs)
      ASSERT_EQ(varnel::insertGob(oneByOne, gob), varnel::Insertion::Done);
    ASSERT_EQ(varnel::insertGobs(image, gobs), varnel::Insertion::Done);
    const Bytes batch = fileOf(image, files);
    EXPECT_EQ(batch, fileOf(oneByOne, files));
    if (stepByStep) {
      EXPECT_EQ(batch, vt::readFile(expected));
    }

    // A name held by the archive, or twice in the batch.
    std::vector<varnel::GobImage> again = gobs;
    if (!model.areas.empty() && round % 2 == 0) {
      again.back().entry.setName(model.areas.begin()->first);
    } else {
      again.push_back(gobs.front());
    }
    const Bytes before = fileOf(refused, files);
    EXPECT_EQ(varnel::insertGobs(refused, again), varnel::Insertion::NameHeld);
    EXPECT_EQ(fileOf(refused, files), before);
  }
}

}  // namespace
