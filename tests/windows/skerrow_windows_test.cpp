// skerrow_windows_test.cpp - skerrow.exe run as a Windows program, with
// Windows paths: its whole standard output (CR LF line ends, compared
// after the CRs are taken out) and its exit status. skerrow.exe lies
// beside this program.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/skerrow_reports.h"
#include "support/test_support.h"
#include "windows/program_run.h"

namespace {

using vt::backslashed;
using vt::Bytes;
using vt::Outcome;
using vt::runBeside;

using skerrowfx::kSep;
using skerrowfx::refusal;

// Every line of the report ends in CR LF, none in LF alone.
bool crLfLines(const std::string& raw) {
  if (raw.empty() || raw.back() != '\n') return false;
  for (std::size_t i = 0; i < raw.size(); ++i)
    if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r')) return false;
  return true;
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  return names;
}

class SkerrowExe : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir.file("temp"));
    std::filesystem::create_directory(dir.file("gsl"));
  }
  // The work files are gone after every run, whatever its outcome.
  void TearDown() override {
    for (const auto& name : namesIn(dir.file("temp")))
      EXPECT_EQ(name, "varnel.lock") << "left in the temporary folder";
  }
  Outcome run(const std::string& args) { return runBeside("skerrow.exe", folder(), args, temp()); }
  std::string folder() const { return backslashed(dir.file("gsl")); }
  std::string temp() const { return backslashed(dir.file("temp")); }
  std::string file(const std::string& name) const { return folder() + "\\" + name; }

  vt::TempDir dir;
};

TEST_F(SkerrowExe, Usage) {
  Outcome r = run("");
  EXPECT_EQ(r.out, "Varnel\nYou must at least specify a source GSL File\n");
  EXPECT_TRUE(crLfLines(r.raw)) << r.raw;
  EXPECT_EQ(r.status, 0u);
}

TEST_F(SkerrowExe, RefusesTheDefaultArchiveAsSource) {
  const Bytes archive = vt::buildArchive({{"a", {1}}});
  vt::writeFile(file("cfs2.gsl"), archive);
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\CFS2\\GSL\\CFS2.GSL", "CFS2.GSL"},
      {"\\cfs2.gsl", "cfs2.gsl"},
      {"sub\\Cfs2.Gsl", "Cfs2.Gsl"},
      {"cfs2.gsl", "cfs2.gsl"},
  };
  for (const auto& [source, name] : cases) {
    Outcome r = run(" \"" + source + "\"");
    EXPECT_EQ(r.out, refusal(source, name));
    EXPECT_TRUE(crLfLines(r.raw)) << r.raw;
    EXPECT_EQ(r.status, 0u);
  }
  EXPECT_EQ(vt::readFile(file("cfs2.gsl")), archive);
}

// The default archive is found in any letter case, as Windows opens
// "cfs2.gsl"; the report names it as the program opened it. The add-on was
// merged into it before there was a ledger: the first run finds it
// installed and uninstalls it.
TEST_F(SkerrowExe, RemovesWithTheAssumedDestination) {
  for (const std::string onDisk : {"cfs2.gsl", "CFS2.GSL"}) {
    SCOPED_TRACE(onDisk);
    vt::writeFile(file(onDisk), vt::buildArchive({{"00a0b0.gob", {1}},
                                                  {"00a0b1.gob", vt::patternBytes(9, 2)},
                                                  {"00a0b2.gob", {2}}}));
    vt::writeFile(file("addon.gsl"), vt::buildArchive({{"00a0b0.gob", {1}}, {"00a0b2.gob", {2}}}));
    const std::string source = file("addon.gsl");
    Outcome r = run(" " + source);
    EXPECT_EQ(r.out,
              kSep + "No destination specified - Assuming \"CFS2.GSL\"\nSource data file - " +
                  source + "\nDestination file - cfs2.gsl\nRemoving Data...........\n" + source +
                  " removed Successfully\n2 Gob areas removed\n2 of them with nothing to put back "
                  "(the stock content there was never known): 00a0b0.gob, 00a0b2.gob\n" +
                  kSep);
    EXPECT_TRUE(crLfLines(r.raw)) << r.raw;
    EXPECT_EQ(r.status, 2u);
    auto left = vt::areasOf(vt::readFile(file(onDisk)));
    EXPECT_EQ(left.size(), 1u);
    EXPECT_EQ(left.count("00a0b1.gob"), 1u);
    std::filesystem::remove(file(onDisk));
    std::filesystem::remove_all(file(onDisk + ".ledger"));
  }
}

TEST_F(SkerrowExe, ExplicitDestinationAndProblems) {
  vt::writeFile(file("dest.gsl"), vt::buildArchive({{"a", {1}}, {"b", {2}}}));
  vt::writeFile(file("add.gsl"), vt::buildArchive({{"b", {7}}}));
  vt::writeFile(file("other.gsl"), vt::buildArchive({{"z", {7}}}));
  const std::string dest = file("dest.gsl"), missing = file("missing.gsl");
  const std::string longName(70, 'x');
  auto problem = [&](const std::string& src, const std::string& detail) {
    return skerrowfx::problem(src, dest, detail);
  };
  struct Case {
    const char* what;
    std::string args, out;
    DWORD status;
  } cases[] = {
      {"relative source, full destination", " add.gsl \"" + dest + "\"",
       kSep + "Source data file - add.gsl\nDestination file - " + dest +
           "\nRemoving Data...........\nadd.gsl removed Successfully\n1 Gob areas removed\n" + kSep,
       1},
      {"areas no longer there", " add.gsl \"" + dest + "\"", problem("add.gsl", ""), 0},
      {"unrelated source", " .\\other.gsl " + dest, problem(".\\other.gsl", ""), 0},
      {"unreadable source", " \"" + missing + "\" " + dest,
       problem(missing, "cannot open '" + missing + "': no such file or directory\n"), 0},
      {"a long name without a backslash is not refused", " " + longName + " " + dest,
       problem(longName, "cannot open '" + longName + "': no such file or directory\n"), 0},
      {"a third argument changes nothing", " \"" + missing + "\" " + dest + " cfs2.gsl",
       problem(missing, "cannot open '" + missing + "': no such file or directory\n"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome r = run(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(crLfLines(r.raw)) << r.raw;
    EXPECT_EQ(r.status, c.status);
  }
  EXPECT_EQ(vt::areasOf(vt::readFile(dest)).size(), 1u);
}

}  // namespace
