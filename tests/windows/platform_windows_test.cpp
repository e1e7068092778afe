// platform_windows_test.cpp - the Windows half of the platform layer, run
// under Wine or Windows: the work folder from %temp% / %tmp% / C:, the work
// files in it, folder parts of Windows paths, replacement, listings, file
// identity, process liveness and the lock between processes.
//
// Started as "platform_windows_test --insert-areas ARCHIVE WRITER COUNT" the
// program is a child of the lock test instead: it inserts COUNT areas as
// writer 0 or 1.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "operation.h"
#include "platform.h"
#include "support/test_support.h"
#include "varnel/folders.h"
#include "varnel/status.h"
#include "varnel/varnel.h"

namespace {

namespace platform = varnel::platform;
using vt::Bytes;

std::string backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::optional<std::string> environmentValue(const char* name) {
  char value[32768];
  DWORD n = ::GetEnvironmentVariableA(name, value, sizeof value);
  if (n == 0 || n >= sizeof value) return std::nullopt;
  return std::string(value, n);
}

void setEnvironmentValue(const char* name, const std::optional<std::string>& value) {
  ::SetEnvironmentVariableA(name, value ? value->c_str() : nullptr);
}

// Sets TEMP and TMP of this process for one scope (nullopt: undefined).
class TemporaryFolderVariables {
 public:
  TemporaryFolderVariables(std::optional<std::string> temp, std::optional<std::string> tmp)
      : savedTemp_(environmentValue("TEMP")), savedTmp_(environmentValue("TMP")) {
    setEnvironmentValue("TEMP", temp);
    setEnvironmentValue("TMP", tmp);
  }
  ~TemporaryFolderVariables() {
    setEnvironmentValue("TEMP", savedTemp_);
    setEnvironmentValue("TMP", savedTmp_);
  }

 private:
  std::optional<std::string> savedTemp_, savedTmp_;
};

std::string thisProgram() {
  char path[MAX_PATH];
  DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, n);
}

// Starts this program with the arguments; the process handle, or null.
HANDLE startChild(const std::string& arguments) {
  std::string commandLine = "\"" + thisProgram() + "\" " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
    return nullptr;
  ::CloseHandle(process.hThread);
  return process.hProcess;
}

DWORD waitForExit(HANDLE process) {
  ::WaitForSingleObject(process, INFINITE);
  DWORD code = 1;
  ::GetExitCodeProcess(process, &code);
  return code;
}

// ------------------------------------------------------------ work folder

TEST(WorkFolder, FollowsTempThenTmpThenDriveC) {
  const std::string longFolder = "C:\\" + std::string(296, 'x');
  struct Case {
    const char* what;
    std::optional<std::string> temp, tmp;
    std::string folder;
  } cases[] = {
      {"TEMP first", "C:\\Users\\me\\Temp", "D:\\tmp", "C:\\Users\\me\\Temp\\"},
      {"a backslash is not doubled", "C:\\Users\\me\\Temp\\", std::nullopt,
       "C:\\Users\\me\\Temp\\"},
      {"TMP without TEMP", std::nullopt, "D:\\tmp", "D:\\tmp\\"},
      {"neither: the root of drive C", std::nullopt, std::nullopt, "C:\\"},
      {"a folder given as %tmp% in any case counts as none", "%TmP%", "D:\\tmp", "C:\\"},
      {"only %tmp% is compared after the second step", std::nullopt, "%TEMP%", "%TEMP%\\"},
      {"a folder longer than the 255-character buffer is refused", longFolder, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryFolderVariables scope(c.temp, c.tmp);
    EXPECT_EQ(platform::workFolder(), c.folder);
  }
}

TEST(WorkFolder, WorkFilesHaveFixedNamesInIt) {
  vt::TempDir dir;
  const std::string folder = backslashed(dir.path());
  TemporaryFolderVariables scope(folder, std::nullopt);
  ASSERT_TRUE(varnel::setupWorkFiles());
  const std::pair<varnel::WorkFile, const char*> expected[] = {
      {varnel::kWork0, "tarnix0.tmp"},       {varnel::kWork1, "tarnix1.tmp"},
      {varnel::kWork2, "tarnix2.tmp"},       {varnel::kStagingGsl, "tarnix0.gsl"},
      {varnel::kStagingBody, "tarnix0.hed"},
  };
  for (const auto& [which, name] : expected)
    EXPECT_EQ(varnel::workFilePath(which), folder + "\\" + name);

  // A composite operation runs in that folder and clears its work files.
  vt::writeFile(dir.file("src.gsl"), vt::buildArchive({{"00a0b1.gob", vt::patternBytes(9, 1)}}));
  vt::writeFile(dir.file("dst.gsl"), vt::buildArchive({{"00a0b0.gob", vt::patternBytes(7, 2)}}));
  EXPECT_EQ(
      GSL_Merge(backslashed(dir.file("src.gsl")).c_str(), backslashed(dir.file("dst.gsl")).c_str()),
      1);
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{"dst.gsl", "dst.gsl.lock", "src.gsl", "varnel.lock"}));
}

// ------------------------------------------------------------------ paths

TEST(Paths, FolderPartEndsAtTheLastBackslashSlashOrColon) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\CFS2\\GSL\\cfs2.gsl", "C:\\CFS2\\GSL\\"},
      {"C:cfs2.gsl", "C:"},
      {"C:\\", "C:\\"},
      {"\\cfs2.gsl", "\\"},
      {"gsl/sub\\addon.gsl", "gsl/sub\\"},
      {"gsl\\sub/addon.gsl", "gsl\\sub/"},
      {"addon.gsl", ""},
  };
  for (const auto& [path, folder] : cases) EXPECT_EQ(platform::folderOf(path), folder) << path;
  EXPECT_EQ(platform::pathDelimiter(), '\\');
  EXPECT_STREQ(platform::newline(), "\r\n");
}

TEST(Paths, SameFileIgnoresLetterCaseAndDelimiter) {
  vt::TempDir dir;
  vt::writeText(dir.file("a.gsl"), "a");
  vt::writeText(dir.file("b.gsl"), "b");
  const std::string a = backslashed(dir.file("a.gsl"));
  EXPECT_TRUE(platform::sameFile(a, dir.path() + "/A.GSL"));
  EXPECT_TRUE(platform::sameFile(backslashed(dir.path()), dir.path()));
  EXPECT_FALSE(platform::sameFile(a, backslashed(dir.file("b.gsl"))));
  EXPECT_FALSE(platform::sameFile(a, backslashed(dir.file("absent.gsl"))));
  // A hard link is the same file under another name.
  ASSERT_NE(::CreateHardLinkA(backslashed(dir.file("link.gsl")).c_str(), a.c_str(), nullptr), 0);
  EXPECT_TRUE(platform::sameFile(backslashed(dir.file("link.gsl")), a));
  EXPECT_FALSE(
      platform::sameFile(backslashed(dir.file("link.gsl")), backslashed(dir.file("b.gsl"))));
}

// ------------------------------------------------------------------ files

TEST(Files, PositionedReadsLeaveThePositionAlone) {
  vt::TempDir dir;
  vt::writeText(dir.file("f"), "0123456789abcdef");
  auto f = platform::File::openRead(backslashed(dir.file("f")));
  ASSERT_TRUE(f);
  char buffer[8] = {};
  ASSERT_EQ(f->read(buffer, 2), 2);
  ASSERT_EQ(f->readAt(10, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  ASSERT_EQ(f->read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "23");
  EXPECT_EQ(f->readAt(14, buffer, 8), 2) << "a read at the end is short";
  EXPECT_EQ(f->readAt(16, buffer, 8), 0);
  EXPECT_EQ(f->size(), 16u);
}

TEST(Files, OpeningRules) {
  vt::TempDir dir;
  vt::writeText(dir.file("there"), "x");
  EXPECT_FALSE(platform::File::openRead(backslashed(dir.path()))) << "a folder is not read";
  EXPECT_FALSE(platform::File::openRead(backslashed(dir.file("absent"))));
  EXPECT_FALSE(platform::File::createNew(backslashed(dir.file("there")), 0600));
  auto created = platform::File::createNew(backslashed(dir.file("new")), 0600);
  ASSERT_TRUE(created);
  EXPECT_TRUE(created->writeAll("abc", 3));
  EXPECT_TRUE(created->sync());
  EXPECT_TRUE(created->close());
  EXPECT_EQ(vt::readText(dir.file("new")), "abc");
  EXPECT_TRUE(platform::isRegularFile(backslashed(dir.file("new"))));
  EXPECT_FALSE(platform::isRegularFile(backslashed(dir.path())));
  EXPECT_TRUE(platform::isDirectory(backslashed(dir.path())));
}

TEST(Files, ReplacementTakesThePlaceOfTheTarget) {
  vt::TempDir dir;
  const std::string target = backslashed(dir.file("a.gsl"));
  const std::string part = backslashed(dir.file("a.gsl.1-1.varnel-part"));
  struct Case {
    const char* what;
    bool targetExists;
  } cases[] = {{"over an existing file", true}, {"where none was", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.targetExists) vt::writeText(target, "the old archive, longer than the new");
    vt::writeText(part, "new");
    ASSERT_TRUE(platform::replaceFile(part, target));
    EXPECT_EQ(vt::readText(target), "new");
    EXPECT_FALSE(vt::fileExists(part));
    ASSERT_TRUE(platform::removeFile(target));
  }
  // A read-only target stays, and so does the new file.
  vt::writeText(target, "old");
  vt::writeText(part, "new");
  ASSERT_TRUE(::SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(platform::replaceFile(part, target));
  EXPECT_EQ(vt::readText(target), "old");
  EXPECT_EQ(vt::readText(part), "new");
  ASSERT_TRUE(::SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL));
  ASSERT_TRUE(platform::removeFile(target));
  // So does a folder in the target's place.
  std::filesystem::create_directory(target);
  EXPECT_FALSE(platform::replaceFile(part, target));
  EXPECT_TRUE(platform::isDirectory(target));
  EXPECT_EQ(vt::readText(part), "new");
}

TEST(Files, AReadOnlyArchiveIsLeftAsItWas) {
  vt::TempDir dir;
  const std::string gsl = backslashed(dir.file("cfs2.gsl"));
  const std::string addon = backslashed(dir.file("addon.gsl"));
  const Bytes before = vt::buildArchive({{"00a0b0.gob", vt::patternBytes(30, 1)}});
  vt::writeFile(gsl, before);
  vt::writeFile(addon, vt::buildArchive({{"00a0b1.gob", vt::patternBytes(9, 2)}}));
  ASSERT_TRUE(::SetFileAttributesA(gsl.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GSL_Merge(addon.c_str(), gsl.c_str()), 0);
  EXPECT_EQ(varnel::lastStatus().failure, varnel::Failure::ReadOnly);
  EXPECT_EQ(varnel::describe(varnel::lastStatus()),
            "'" + gsl + "' is read-only; it was left unchanged");
  ::SetFileAttributesA(gsl.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(vt::readFile(gsl), before);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"addon.gsl", "cfs2.gsl"}))
      << "no new file left beside it";
}

TEST(Files, ReplacementKeepsTheTargetHidden) {
  vt::TempDir dir;
  const std::string target = backslashed(dir.file("a.gsl"));
  const std::string part = backslashed(dir.file("part"));
  vt::writeText(target, "old");
  vt::writeText(part, "new");
  ASSERT_TRUE(::SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_HIDDEN) &&
              (::GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_HIDDEN))
      << "this file system keeps no hidden attribute";
  ASSERT_TRUE(platform::replaceFile(part, target));
  EXPECT_EQ(vt::readText(target), "new");
  EXPECT_TRUE(::GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

TEST(Files, ListingAndCustomArchives) {
  vt::TempDir dir;
  for (const char* name : {"b.gsl", "A.GSL", "cfs2.gsl", "notes.txt", "c.gsl.bak"})
    vt::writeText(dir.file(name), name);
  std::filesystem::create_directory(dir.file("folder.gsl"));
  std::vector<std::string> names;
  for (const auto& e : platform::listFolder(backslashed(dir.path()))) {
    names.push_back(e.name + (e.isDirectory ? "/" : ""));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.GSL", "b.gsl", "c.gsl.bak", "cfs2.gsl",
                                             "folder.gsl/", "notes.txt"}));
  names.clear();
  for (const auto& e : platform::listFolderEnding(backslashed(dir.path()), ".gsl"))
    names.push_back(e.name + (e.isDirectory ? "/" : ""));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b.gsl", "cfs2.gsl", "folder.gsl/"}));
  EXPECT_EQ(varnel::customArchives(backslashed(dir.path()) + "\\"),
            (std::vector<std::string>{"A.GSL", "b.gsl"}));
  EXPECT_TRUE(platform::listFolder(backslashed(dir.file("absent"))).empty());
}

// -------------------------------------------------------------- processes

TEST(Processes, AliveUntilTheyEnd) {
  EXPECT_TRUE(platform::processAlive(platform::processId()));
  EXPECT_EQ(platform::processId(), static_cast<long>(::GetCurrentProcessId()));
  EXPECT_FALSE(platform::processAlive(0));
  EXPECT_FALSE(platform::processAlive(0x7ffffffc)) << "no process has that id";
  HANDLE child = startChild("--insert-areas none 0 0");
  ASSERT_NE(child, nullptr);
  const long pid = static_cast<long>(::GetProcessId(child));
  EXPECT_EQ(waitForExit(child), 0u);
  // The open handle keeps the id from being reused.
  EXPECT_FALSE(platform::processAlive(pid));
  ::CloseHandle(child);
}

// A second handle on a lock file, as another process would hold it.
class OtherHandle {
 public:
  explicit OtherHandle(const std::string& path)
      : h_(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~OtherHandle() {
    if (opened()) ::CloseHandle(h_);
  }
  OtherHandle(const OtherHandle&) = delete;
  OtherHandle& operator=(const OtherHandle&) = delete;
  bool opened() const { return h_ != INVALID_HANDLE_VALUE; }
  // True when the file could be locked through it now; lets go at once.
  bool canLock() {
    OVERLAPPED whole{};
    const bool got =
        ::LockFileEx(h_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole) != 0;
    if (got) ::UnlockFileEx(h_, 0, 1, 0, &whole);
    return got;
  }

 private:
  HANDLE h_;
};

TEST(Lock, HeldUntilUnlocked) {
  vt::TempDir dir;
  const std::string path = backslashed(dir.file("varnel.lock"));
  platform::InterProcessLock lock;
  ASSERT_TRUE(lock.lock(path));
  OtherHandle other(path);
  ASSERT_TRUE(other.opened());
  EXPECT_FALSE(other.canLock());
  lock.unlock();
  EXPECT_TRUE(other.canLock());
}

// A lock held through another handle is tried again until the deadline or
// the caller's word, and taken once it is let go.
TEST(Lock, AHeldLockIsWaitedForAsTheCallerSays) {
  vt::TempDir dir;
  const std::string path = backslashed(dir.file("varnel.lock"));
  platform::InterProcessLock first, second;
  ASSERT_TRUE(first.lock(path));
  EXPECT_EQ(second.tryLock(path), platform::LockAttempt::Busy);
  int calls = 0;
  platform::LockWait wait;
  wait.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
  wait.waiting = [&] { return ++calls > 0; };
  EXPECT_EQ(second.lock(path, {}, wait), platform::LockAttempt::Busy);
  EXPECT_GE(calls, 1);
  wait.deadline.reset();
  wait.waiting = [] { return false; };
  EXPECT_EQ(second.lock(path, {}, wait), platform::LockAttempt::Busy);
  first.unlock();
  EXPECT_EQ(second.tryLock(path), platform::LockAttempt::Locked);
  second.unlock();
}

// Two processes insert areas into one archive at the same time, sharing
// one TEMP (and so one work folder) or each with its own: the lock beside
// the archive serialises them either way, so every area lands.
TEST(Lock, TwoProcessesEditOneArchive) {
  for (bool ownTemp : {false, true}) {
    SCOPED_TRACE(ownTemp ? "a TEMP each" : "one TEMP");
    vt::TempDir dir;
    const std::string gsl = backslashed(dir.file("shared.gsl"));
    vt::writeFile(gsl, vt::buildArchive({{"zzz", vt::patternBytes(10, 1)}}));
    const int perChild = 30;
    std::vector<HANDLE> children;
    for (int c = 0; c < 2; ++c) {
      const std::string temp = backslashed(dir.file("temp" + std::to_string(c)));
      std::filesystem::create_directory(temp);
      std::optional<TemporaryFolderVariables> scope;
      if (ownTemp) scope.emplace(temp, std::nullopt);  // the child inherits it
      HANDLE child = startChild("--insert-areas \"" + gsl + "\" " + std::to_string(c) + " " +
                                std::to_string(perChild));
      ASSERT_NE(child, nullptr);
      children.push_back(child);
    }
    for (HANDLE child : children) {
      EXPECT_EQ(waitForExit(child), 0u);
      ::CloseHandle(child);
    }
    EXPECT_EQ(vt::twoWritersFault(vt::readFile(gsl), perChild), "");
    EXPECT_TRUE(vt::fileExists(gsl + ".lock"));
  }
}

// The archive's lock is LockFileEx on the file named like it plus ".lock":
// another handle cannot take it while it is held; it nests within the
// process (an export on the held archive still runs); a read-only archive
// is not locked at all.
TEST(Lock, ArchiveLockBesideTheArchive) {
  vt::TempDir dir;
  const std::string gsl = backslashed(dir.file("cfs2.gsl"));
  const std::string gob = backslashed(dir.file("in.gob"));
  vt::writeFile(gsl, vt::buildArchive({{"00a0b0.gob", vt::patternBytes(30, 1)}}));
  vt::writeFile(gob, vt::buildGob("00a0b1.gob", vt::patternBytes(9, 2)));
  platform::ArchiveLock held;
  ASSERT_EQ(held.lock(gsl), platform::ArchiveLock::Result::Locked);
  EXPECT_EQ(held.lockFile(), gsl + ".lock");
  OtherHandle other(held.lockFile());
  ASSERT_TRUE(other.opened());
  EXPECT_FALSE(other.canLock());
  EXPECT_EQ(GSL_AddGob(gob.c_str(), gsl.c_str()), 1);
  EXPECT_FALSE(other.canLock()) << "the nested lock let go of the outer one";
  held.unlock();
  EXPECT_TRUE(other.canLock());
  ASSERT_TRUE(::SetFileAttributesA(gsl.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(held.lock(gsl), platform::ArchiveLock::Result::ReadOnly);
  ::SetFileAttributesA(gsl.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(held.lock(backslashed(dir.file("none.gsl"))), platform::ArchiveLock::Result::NoArchive);
}

// A part file whose writer is gone is cleared when the archive is next
// opened or its folder listed; a running writer's stays.
TEST(Files, StalePartFilesAreCleared) {
  vt::TempDir dir;
  const std::string gsl = backslashed(dir.file("cfs2.gsl"));
  vt::writeFile(gsl, vt::buildArchive({{"00a0b0.gob", vt::patternBytes(30, 1)}}));
  const std::string dead = "cfs2.gsl.2147483000-1.varnel-part";
  const std::string running =
      "cfs2.gsl." + std::to_string(platform::processId()) + "-999.varnel-part";
  vt::writeText(dir.file(running), "being written");
  vt::writeText(dir.file(dead), "half written");
  EXPECT_EQ(GSL_GetGob("00a0b0.gob", gsl.c_str(), backslashed(dir.file("out.gob")).c_str()), 1);
  EXPECT_FALSE(vt::fileExists(dir.file(dead)));
  vt::writeText(dir.file(dead), "half written");
  varnel::clearStaleParts(backslashed(dir.path()));
  EXPECT_FALSE(vt::fileExists(dir.file(dead)));
  EXPECT_TRUE(vt::fileExists(dir.file(running)));
}

// The child of TwoProcessesEditOneArchive; its exit code is 0 when every
// insertion succeeded.
int insertAreas(const std::string& gsl, int writer, int count) {
  vt::TempDir dir;
  int ok = 0;
  for (int i = 0; i < count; ++i) {
    const vt::Area area = vt::writerArea(writer, i);
    const std::string gob = backslashed(dir.file(area.name + ".gob"));
    vt::writeFile(gob, vt::buildGob(area.name, area.data));
    ok += GSL_AddGob(gob.c_str(), gsl.c_str());
  }
  return ok == count ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--insert-areas") == 0)
    return insertAreas(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
