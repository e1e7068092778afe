// file_checks_test.cpp - what our programs ask about files: their kind,
// file identity through links, staged outputs, and the folder scan that
// never lists the default archive under another name.
#include "varnel/file_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "support/test_support.h"
#include "varnel/folders.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using vt::Bytes;

TEST(FileKind, FromTheFirstBytesOrTheWholeText) {
  vt::TempDir dir;
  const Bytes archive = vt::buildArchive({{"00a0b0.gob", {1, 2, 3}}});
  Bytes lateNul = vt::bytesOf(std::string(40000, 'x'));
  lateNul.push_back(0);
  struct Case {
    const char* name;
    Bytes bytes;
    FileKind kind;
  } cases[] = {
      {"a.gsl", archive, FileKind::Archive},
      {"empty.gsl", vt::buildArchive({}), FileKind::Archive},
      {"a.lay", vt::bytesOf("V1.0,N35 0.0000,E139 0.0000\nhut,0.0,0.0,0.0\n"), FileKind::Text},
      {"zero", {}, FileKind::Text},
      {"short", vt::bytesOf("BSGIAB3"), FileKind::Text},
      {"with-nul.lay", vt::bytesOf(std::string("V1.0,N35\0", 9)), FileKind::Binary},
      {"late.lay", lateNul, FileKind::Binary},
      {"magic-no-nul", vt::bytesOf("BSGIAB3x and more"), FileKind::Text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vt::writeFile(dir.file(c.name), c.bytes);
    EXPECT_EQ(fileKind(dir.file(c.name)), c.kind);
  }
  EXPECT_EQ(fileKind(dir.file("missing")), FileKind::Missing);
  EXPECT_EQ(fileKind(dir.path()), FileKind::Folder);

  EXPECT_TRUE(isLayoutText(dir.file("a.lay")));
  EXPECT_FALSE(isLayoutText(dir.file("with-nul.lay")));
  EXPECT_FALSE(isLayoutText(dir.file("zero")));
  EXPECT_FALSE(isLayoutText(dir.file("a.gsl")));
}

TEST(IsSameFile, SamePathLinksAndCopies) {
  vt::TempDir dir;
  vt::writeFile(dir.file("cfs2.gsl"), vt::buildArchive({}));
  vt::writeFile(dir.file("copy.gsl"), vt::buildArchive({}));
  EXPECT_TRUE(isSameFile(dir.file("cfs2.gsl"), dir.file("cfs2.gsl")));
  EXPECT_TRUE(isSameFile(dir.file("cfs2.gsl"), dir.path() + "/./cfs2.gsl"));
  EXPECT_FALSE(isSameFile(dir.file("cfs2.gsl"), dir.file("copy.gsl")));
  EXPECT_FALSE(isSameFile(dir.file("cfs2.gsl"), dir.file("missing.gsl")));
  EXPECT_FALSE(isSameFile(dir.file("missing.gsl"), dir.file("missing.gsl")));
  fs::create_hard_link(dir.file("cfs2.gsl"), dir.file("hard.gsl"));
  EXPECT_TRUE(isSameFile(dir.file("hard.gsl"), dir.file("cfs2.gsl")));
#if !defined(_WIN32)  // symbolic links need rights that a Windows user may lack
  fs::create_symlink("cfs2.gsl", dir.file("link.gsl"));
  fs::create_symlink("link.gsl", dir.file("link2.gsl"));
  EXPECT_TRUE(isSameFile(dir.file("link.gsl"), dir.file("cfs2.gsl")));
  EXPECT_TRUE(isSameFile(dir.file("link2.gsl"), dir.file("hard.gsl")));
#endif
}

TEST(StagedOutput, TheTargetChangesOnlyOnCommit) {
  vt::TempDir dir;
  const std::string target = dir.file("out.gob");
  vt::writeFile(target, vt::bytesOf("old"));
  {
    StagedOutput staged(target);
    EXPECT_EQ(staged.target(), target);
    EXPECT_EQ(fs::path(staged.path()).parent_path(), fs::path(target).parent_path());
    vt::writeFile(staged.path(), vt::bytesOf("new"));
    EXPECT_EQ(vt::readText(target), "old");
  }  // not committed: the staged file goes, the target stays
  EXPECT_EQ(vt::readText(target), "old");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"out.gob"});
  {
    StagedOutput staged(target);
    EXPECT_FALSE(staged.commit());  // nothing was written
    vt::writeFile(staged.path(), vt::bytesOf("new"));
    EXPECT_TRUE(staged.commit());
    EXPECT_FALSE(staged.commit());
  }
  EXPECT_EQ(vt::readText(target), "new");
  {
    StagedOutput staged(dir.file("fresh.lay"));
    vt::writeFile(staged.path(), vt::bytesOf("text"));
    EXPECT_TRUE(staged.commit());
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"fresh.lay", "out.gob"}));
#if !defined(_WIN32)  // Windows keeps no permission bits on files
  // The replaced file keeps its permissions.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  {
    StagedOutput staged(target);
    vt::writeFile(staged.path(), vt::bytesOf("newer"));
    fs::permissions(staged.path(), fs::perms::all);
    EXPECT_TRUE(staged.commit());
  }
  EXPECT_EQ(vt::readText(target), "newer");
  EXPECT_EQ(fs::status(target).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
}

#if !defined(_WIN32)  // fork: POSIX only
// A staged file whose process died before it committed or cleaned up is a
// part file like the library's own: the next clearing of its folder takes
// it away, while a live process's staged file stays.
TEST(StagedOutput, OneLeftByADeadProcessIsCleared) {
  vt::TempDir dir;
  const std::string target = dir.file("out.gob");
  vt::writeFile(target, vt::bytesOf("old"));
  const pid_t pid = ::fork();
  if (pid == 0) {
    StagedOutput staged(target);
    vt::writeFile(staged.path(), vt::bytesOf("new"));
    ::_exit(0);  // dies without its destructor
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_EQ(dir.names().size(), 2u);
  StagedOutput live(target);
  vt::writeFile(live.path(), vt::bytesOf("mine"));
  clearStaleParts(dir.path() + "/");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.gob", fs::path(live.path()).filename()}));
  EXPECT_EQ(vt::readText(target), "old");
}
#endif

TEST(CustomArchives, TheDefaultArchiveUnderAnotherNameIsNotListed) {
  vt::TempDir dir;
  vt::writeFile(dir.file("cfs2.gsl"), vt::buildArchive({{"00a0b0.gob", {1}}}));
  vt::writeFile(dir.file("addon.gsl"), vt::buildArchive({{"00a0b1.gob", {2}}}));
  // A copy is another file, and is listed.
  vt::writeFile(dir.file("copy.gsl"), vt::buildArchive({{"00a0b0.gob", {1}}}));
  fs::create_hard_link(dir.file("cfs2.gsl"), dir.file("backup.gsl"));
#if !defined(_WIN32)
  fs::create_symlink("cfs2.gsl", dir.file("Link.GSL"));
  fs::create_symlink("addon.gsl", dir.file("second.gsl"));
#endif
  std::vector<std::string> expected = {"addon.gsl", "copy.gsl"};
#if !defined(_WIN32)
  expected.push_back("second.gsl");  // a link to an add-on is that add-on
#endif
  EXPECT_EQ(customArchives(dir.path() + "/"), expected);
}

}  // namespace
}  // namespace varnel
