// text_exports_test.cpp - the exports of gob contents, layouts and missions:
// null arguments, work files, and the names other programs look up in
// libvarnel.so.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "operation.h"
#include "records.h"
#include "support/test_support.h"
#include "text_fixtures.h"
#include "varnel/varnel.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace {

using vt::TempDir;

// One row of the table of exports. Each `call` takes five C strings whatever its export needs and
// passes on only the leading ones, so a single loop can drive exports of two to five parameters.
struct NullCase {
  const char* what;
  std::function<int(const char*, const char*, const char*, const char*, const char*)> call;
  // Counts the leading arguments that must not be null, which can be fewer than `call` passes on:
  // the mission head export receives five but has 4 here.
  int argumentCount;
};

// Every export is first called with arguments that work, then once per required argument with just
// that one null. The first call shows that a later 0 comes from the null and not from a bad
// fixture.
TEST(TextExports, ANullArgumentGivesZeroAndWritesNothing) {
  TempDir dir;
  const std::string gob = dir.file("in.gob");
  const std::string lay = dir.file("in.lay");
  const std::string gsl = dir.file("a.gsl");
  const std::string out = dir.file("out");
  vt::writeFile(gob, textfx::gobOf("1da62c.gob", {{"hangar", 35.0, 139.0, 90}}));
  vt::writeText(lay, "V1.0,N35 0.0000,E139 0.0000\nhangar,0.0,0.0,90.0\n");
  // The archive's area carries the name that belongs to latitude 35, longitude 139, the same
  // position as in the layout, so the layout and the archive fit together.
  vt::writeFile(gsl, vt::buildArchive({{"1da62c.gob", textfx::areaOf({{"h", 35, 139, 0}})}}));
  // Keeps the archive's bytes to restore it after a successful call and to compare it after each
  // null call.
  const vt::Bytes archive = vt::readFile(gsl);
  const std::string area = "1da62c.gob";
  // Some exports take char* for their inputs, so the const of the shared table signature has to be
  // cast away for them.
  auto mut = [](const char* s) { return const_cast<char*>(s); };
  const NullCase cases[] = {
      {"GSL_Create_Empty_Gob",
       [](auto a, auto b, auto, auto, auto) { return GSL_Create_Empty_Gob(a, b); }, 2},
      {"GSL_Gob2Lay", [](auto a, auto b, auto, auto, auto) { return GSL_Gob2Lay(a, b); }, 2},
      {"GSL_Extract_Layout",
       [](auto a, auto b, auto c, auto, auto) { return GSL_Extract_Layout(a, b, c); }, 3},
      {"GSL_Lay2Gob", [](auto a, auto b, auto, auto, auto) { return GSL_Lay2Gob(a, b); }, 2},
      {"GSL_Lays2Gob", [](auto a, auto b, auto c, auto, auto) { return GSL_Lays2Gob(a, b, c); }, 3},
      {"GSL_Merge_Gobs",
       [&](auto a, auto b, auto c, auto, auto) { return GSL_Merge_Gobs(mut(a), mut(b), mut(c)); },
       3},
      {"GSL_Merge_Layouts",
       [](auto a, auto b, auto c, auto, auto) { return GSL_Merge_Layouts(a, b, c); }, 3},
      {"GSL_Insert_Layout",
       [](auto a, auto b, auto, auto, auto) { return GSL_Insert_Layout(a, b); }, 2},
      {"GSL_Lay2Mis",
       [&](auto a, auto b, auto c, auto, auto) { return GSL_Lay2Mis(mut(a), mut(b), mut(c)); }, 3},
      {"GSL_Extract_Mission",
       [](auto a, auto b, auto c, auto d, auto) { return GSL_Extract_Mission(a, b, c, d); }, 4},
      {"GSL_Extract_Mission_Head",
       [](auto a, auto b, auto c, auto d, auto e) {
         return GSL_Extract_Mission_Head(a, b, c, d, e);
       },
       4},  // the scenery layer may be null
  };
  // Arguments that would succeed, per export, in order.
  auto argumentsOf = [&](const std::string& what) -> std::vector<std::string> {
    if (what == "GSL_Create_Empty_Gob") return {area, out};
    if (what == "GSL_Gob2Lay") return {gob, out};
    if (what == "GSL_Extract_Layout") return {area, gsl, out};
    if (what == "GSL_Lay2Gob") return {lay, out};
    if (what == "GSL_Lays2Gob") return {lay, lay, out};
    // The output comes first for this export, ahead of its two inputs.
    if (what == "GSL_Merge_Gobs") return {out, gob, gob};
    if (what == "GSL_Merge_Layouts") return {lay, lay, out};
    if (what == "GSL_Insert_Layout") return {gsl, lay};
    if (what == "GSL_Lay2Mis") return {lay, out, "title"};
    if (what == "GSL_Extract_Mission") return {area, gsl, out, "title"};
    // Reached by the one name left in the table, GSL_Extract_Mission_Head. A new row needs its own
    // line above, or it gets these arguments.
    return {area, gsl, out, "title", "layer"};
  };
  for (const NullCase& c : cases) {
    const std::vector<std::string> args = argumentsOf(c.what);
    // -1 stands for the run with nothing nulled. An argumentCount of 2 gives the runs -1, 0 and 1.
    for (int nulled = -1; nulled < c.argumentCount; ++nulled) {
      const char* p[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
      // Slots beyond the export's own arguments stay null; its lambda ignores them.
      for (std::size_t i = 0; i < args.size(); ++i) p[i] = args[i].c_str();
      if (nulled >= 0) p[nulled] = nullptr;
      const int result = c.call(p[0], p[1], p[2], p[3], p[4]);
      if (nulled < 0) {
        EXPECT_EQ(result, 1) << c.what;  // the arguments do work
        // Without this the output of the working call would still be there, and the checks that a
        // null call writes no file would fail.
        std::remove(out.c_str());
        vt::writeFile(gsl, archive);
        continue;
      }
      EXPECT_EQ(result, 0) << c.what << " argument " << nulled;
      EXPECT_FALSE(vt::fileExists(out)) << c.what << " argument " << nulled;
      // GSL_Insert_Layout has no output path among its arguments, so for it this comparison is the
      // one that shows nothing was written.
      EXPECT_EQ(vt::readFile(gsl), archive) << c.what << " argument " << nulled;
    }
  }
  // A null scenery layer is no null argument: the head is written without it.
  EXPECT_EQ(GSL_Extract_Mission_Head(area.c_str(), gsl.c_str(), out.c_str(), "t", nullptr), 1);
  EXPECT_EQ(vt::readText(out).find("scenery_layer"), std::string::npos);
}

TEST(TextExports, CreateEmptyGobWritesTheEmptyAreaAndRemovesTheWorkFiles) {
  TempDir dir;
  ASSERT_EQ(GSL_Create_Empty_Gob("000000.gob", dir.file("empty.gob").c_str()), 1);
  // The area is 50 bytes long. It is wrapped by buildGob before the comparison, so the prologue of
  // the written gob is checked along with its content.
  const vt::Bytes area = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00,
                          'b',  'r',  'i',  'd',  'g',  'e',  0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0xF1, 0xD8, 0xFF, 0xFF, 0x00, 0x00};
  EXPECT_EQ(vt::readFile(dir.file("empty.gob")), vt::buildGob("000000.gob", area));
  {
    // Held, as an operation holds it: another test's operation, in another
    // process, has its own work files in the folder only while it holds it.
    const varnel::OperationLock held;
    // The lock is released at the end of this block, before the next export is called.
    ASSERT_TRUE(held.status().ok());
    for (varnel::WorkFile w : {varnel::kWork0, varnel::kWork1, varnel::kWork2, varnel::kStagingGsl,
                               varnel::kStagingBody}) {
      EXPECT_FALSE(vt::fileExists(varnel::workFilePath(w))) << w;
    }
  }
  // The folders do not exist in the fresh temporary directory, so the output cannot be created and
  // the export must report 0.
  EXPECT_EQ(GSL_Create_Empty_Gob("000000.gob", dir.file("no/such/folder.gob").c_str()), 0);
}

#if !defined(_WIN32)
// Other programs find the functions by name in the shared library: the
// plain names for C linkage, the decorated ones for the three typed exports.
TEST(TextExports, SharedLibraryExportsThemByName) {
  // RTLD_NOW resolves the library's undefined functions at once, so a missing dependency fails
  // here and not at a later call. RTLD_LOCAL keeps its symbols from serving libraries loaded
  // afterwards.
  void* handle = dlopen(VARNEL_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  // In a decorated name the number is the length of the function name, Pc means char* and each S_
  // repeats that type. Changing a parameter to const char* would therefore change the exported
  // name and break programs that look it up.
  for (const char* name :
       {"GSL_Create_Empty_Gob", "GSL_Gob2Lay", "GSL_Extract_Layout", "GSL_Lay2Gob", "GSL_Lays2Gob",
        "_Z14GSL_Merge_GobsPcS_S_", "GSL_Merge_Layouts", "GSL_Insert_Layout",
        "_Z11GSL_Lay2MisPcS_S_", "GSL_Extract_Mission", "GSL_Extract_Mission_Head"}) {
    EXPECT_NE(dlsym(handle, name), nullptr) << name;
  }

  // Called through the looked-up address, a typed export takes char*.
  TempDir dir;
  // These strings are not const, so data() yields the char* that the typed export takes.
  std::string lay = dir.file("in.lay");
  std::string mis = dir.file("out.mis");
  std::string title = "t";
  vt::writeText(lay, "V1.0,N35 0.0000,E139 0.0000\nhangar,0.0,0.0,90.0\n");
  using Lay2Mis = int (*)(char*, char*, char*);
  // The compiler cannot check this cast; the alias has to agree with the parameter types spelled
  // in the decorated name.
  auto lay2Mis = reinterpret_cast<Lay2Mis>(dlsym(handle, "_Z11GSL_Lay2MisPcS_S_"));
  ASSERT_NE(lay2Mis, nullptr);
  EXPECT_EQ(lay2Mis(lay.data(), mis.data(), title.data()), 1);
  EXPECT_NE(vt::readText(mis).find("name=hangar"), std::string::npos);
  // Comes after the last call through lay2Mis, since the address may be invalid once the library
  // is unloaded.
  dlclose(handle);
}
#endif

}  // namespace
