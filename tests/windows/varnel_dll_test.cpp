// varnel_dll_test.cpp - varnel.dll as an outside program uses it: loaded
// with LoadLibraryA, every function looked up by its exported name with
// GetProcAddress and called with Windows paths. This program does not link
// the library; varnel.dll lies beside it.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>

#include "support/test_support.h"

namespace {

using vt::Bytes;

using Fn2 = int (*)(const char*, const char*);
using Fn3 = int (*)(const char*, const char*, const char*);
using Fn4 = int (*)(const char*, const char*, const char*, const char*);
using Fn5 = int (*)(const char*, const char*, const char*, const char*, const char*);
using Typed2 = int (*)(char*, char*);
using Typed3 = int (*)(char*, char*, char*);

// The names other programs look up: fifteen plain, three with their
// parameter types (three or two char*).
const char* const kExportedNames[] = {
    "GSL_AddGob",
    "GSL_GetGob",
    "GSL_RemGob",
    "GSL_Merge",
    "GSL_Split",
    "_Z14GSL_Split_ListPcS_",
    "GSL_Extract_List",
    "GSL_Create_Empty_Gob",
    "GSL_Gob2Lay",
    "GSL_Extract_Layout",
    "GSL_Lay2Gob",
    "GSL_Lays2Gob",
    "_Z14GSL_Merge_GobsPcS_S_",
    "GSL_Merge_Layouts",
    "GSL_Insert_Layout",
    "_Z11GSL_Lay2MisPcS_S_",
    "GSL_Extract_Mission",
    "GSL_Extract_Mission_Head",
};

std::string backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

char* mut(const std::string& s) {
  return const_cast<char*>(s.c_str());
}

bool linesEndInCrLf(const std::string& text) {
  if (text.empty() || text.back() != '\n') return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  return true;
}

class VarnelDll : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { module_ = ::LoadLibraryA("varnel.dll"); }
  static void TearDownTestSuite() {
    if (module_ != nullptr) ::FreeLibrary(module_);
    module_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(module_, nullptr) << "LoadLibraryA: " << ::GetLastError(); }

  // GetProcAddress gives a generic function pointer; void (*)() converts
  // to any other function pointer type without a warning.
  template <class F>
  static F function(const char* name) {
    FARPROC p = ::GetProcAddress(module_, name);
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
  }

  std::string path(const std::string& name) const { return backslashed(dir.file(name)); }

  static HMODULE module_;
  vt::TempDir dir;
};

HMODULE VarnelDll::module_ = nullptr;

TEST_F(VarnelDll, ExportsEveryFunctionByItsNameAndNoOtherSpelling) {
  for (const char* name : kExportedNames) EXPECT_NE(function<Fn2>(name), nullptr) << name;
  for (const char* name :
       {"_GSL_Merge", "GSL_Split_List", "GSL_Merge_Gobs", "GSL_Lay2Mis", "gsl_merge"})
    EXPECT_EQ(function<Fn2>(name), nullptr) << name;
}

TEST_F(VarnelDll, EditsArchivesThroughTheExports) {
  const auto createEmptyGob = function<Fn2>("GSL_Create_Empty_Gob");
  const auto addGob = function<Fn2>("GSL_AddGob");
  const auto getGob = function<Fn3>("GSL_GetGob");
  const auto remGob = function<Fn2>("GSL_RemGob");
  const auto merge = function<Fn2>("GSL_Merge");
  const auto split = function<Fn2>("GSL_Split");
  const auto splitList = function<Typed2>("_Z14GSL_Split_ListPcS_");
  ASSERT_TRUE(createEmptyGob && addGob && getGob && remGob && merge && split && splitList);

  const std::string gsl = path("a.gsl"), gob = path("e.gob"), out = path("out.gob");
  const Bytes original = vt::buildArchive(
      {{"00a0b0.gob", vt::patternBytes(40, 1)}, {"00a0b2.gob", vt::patternBytes(7, 2)}});
  vt::writeFile(gsl, original);

  ASSERT_EQ(createEmptyGob("00a0b1.gob", gob.c_str()), 1);
  EXPECT_EQ(vt::readFile(gob).size(), 114u);
  ASSERT_EQ(addGob(gob.c_str(), gsl.c_str()), 1);
  vt::Parsed p = vt::parse(vt::readFile(gsl));
  ASSERT_EQ(p.entries.size(), 3u);
  EXPECT_EQ(p.entries[1].name, "00a0b1.gob");
  EXPECT_EQ(vt::invariantFault(vt::readFile(gsl)), "");
  EXPECT_EQ(addGob(gob.c_str(), gsl.c_str()), 0) << "the name is there already";

  ASSERT_EQ(getGob("00a0b1.gob", gsl.c_str(), out.c_str()), 1);
  EXPECT_EQ(vt::readFile(out), vt::readFile(gob));
  ASSERT_EQ(remGob("00a0b1.gob", gsl.c_str()), 1);
  EXPECT_EQ(vt::areasOf(vt::readFile(gsl)), vt::areasOf(original));

  const std::string addon = path("addon.gsl");
  const Bytes replacement = vt::patternBytes(33, 3);
  vt::writeFile(addon, vt::buildArchive(
                           {{"00a0b2.gob", replacement}, {"00a0b5.gob", vt::patternBytes(5, 4)}}));
  EXPECT_EQ(merge(addon.c_str(), gsl.c_str()), 2);
  auto areas = vt::areasOf(vt::readFile(gsl));
  EXPECT_EQ(areas.size(), 3u);
  EXPECT_EQ(areas["00a0b2.gob"], replacement);
  EXPECT_EQ(split(addon.c_str(), gsl.c_str()), 2);
  EXPECT_EQ(vt::areasOf(vt::readFile(gsl)).size(), 1u);

  const std::string list = path("names.txt");
  vt::writeText(list, "00a0b0.gob\r\n");
  EXPECT_EQ(splitList(mut(list), mut(gsl)), 0) << "its result is always 0";
  EXPECT_TRUE(vt::areasOf(vt::readFile(gsl)).empty());
  EXPECT_EQ(vt::invariantFault(vt::readFile(gsl)), "");
}

TEST_F(VarnelDll, WritesTextWithCrLfLineEnds) {
  const auto createEmptyGob = function<Fn2>("GSL_Create_Empty_Gob");
  const auto gob2Lay = function<Fn2>("GSL_Gob2Lay");
  const auto lay2Mis = function<Typed3>("_Z11GSL_Lay2MisPcS_S_");
  const auto mergeGobs = function<Typed3>("_Z14GSL_Merge_GobsPcS_S_");
  const auto missionHead = function<Fn5>("GSL_Extract_Mission_Head");
  const auto extractMission = function<Fn4>("GSL_Extract_Mission");
  ASSERT_TRUE(createEmptyGob && gob2Lay && lay2Mis && mergeGobs && missionHead && extractMission);

  const std::string gob = path("e.gob"), lay = path("e.lay");
  ASSERT_EQ(createEmptyGob("000000.gob", gob.c_str()), 1);
  ASSERT_EQ(gob2Lay(gob.c_str(), lay.c_str()), 1);
  EXPECT_EQ(vt::readText(lay), "V1.0,N0 0.0000,E0 0.0000\r\n,0.0,0.0,0.0\r\n");

  const std::string merged = path("merged.gob");
  ASSERT_EQ(mergeGobs(mut(merged), mut(gob), mut(gob)), 1);
  EXPECT_TRUE(vt::fileExists(merged));

  const std::string gsl = path("a.gsl");
  vt::writeFile(gsl, vt::readFile(gob));
  struct Case {
    const char* what;
    std::function<int(const std::string&)> write;
  } cases[] = {
      {"GSL_Lay2Mis",
       [&](const std::string& m) { return lay2Mis(mut(lay), mut(m), mut("Title")); }},
      {"GSL_Extract_Mission",
       [&](const std::string& m) {
         return extractMission("000000.gob", gsl.c_str(), m.c_str(), "Title");
       }},
      {"GSL_Extract_Mission_Head",
       [&](const std::string& m) {
         return missionHead("000000.gob", gsl.c_str(), m.c_str(), "Title", "Layer");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string mission = path(std::string(c.what) + ".mis");
    ASSERT_EQ(c.write(mission), 1);
    EXPECT_TRUE(linesEndInCrLf(vt::readText(mission)));
  }
}

TEST_F(VarnelDll, ANullArgumentGivesZero) {
  const auto merge = function<Fn2>("GSL_Merge");
  const auto getGob = function<Fn3>("GSL_GetGob");
  ASSERT_TRUE(merge && getGob);
  const std::string gsl = path("a.gsl");
  vt::writeFile(gsl, vt::buildArchive({{"a", {1}}}));
  EXPECT_EQ(merge(nullptr, gsl.c_str()), 0);
  EXPECT_EQ(merge(gsl.c_str(), nullptr), 0);
  EXPECT_EQ(getGob("a", gsl.c_str(), nullptr), 0);
  EXPECT_EQ(getGob("a", nullptr, path("out.gob").c_str()), 0);
}

}  // namespace
